# Debian's usual hardening for every program built here on Linux: checked string and memory
# functions, stack protection, relocations read-only after start-up, and position-independent
# executables, so that a flaw in parsing a hostile file is harder to turn into running code.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  include(CheckPIESupported)
  check_pie_supported()
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  # The checked functions need the optimizer; a debug build would only warn that they are off.
  add_compile_options($<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2> -fstack-protector-strong)
  add_link_options(-Wl,-z,relro,-z,now)
endif()
