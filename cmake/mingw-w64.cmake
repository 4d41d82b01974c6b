# Toolchain for building the Windows agent on Linux with MinGW-w64 (posix threads), its tests run
# under Wine: cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
#   -DCAPTURA_PREFIJO_WINDOWS=<the prefix of scripts/bibliotecas-windows.sh>
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(_triplete x86_64-w64-mingw32)

# The posix variant: std::thread and std::mutex need its threads.
find_program(CMAKE_C_COMPILER NAMES ${_triplete}-gcc-posix ${_triplete}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${_triplete}-g++-posix ${_triplete}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${_triplete}-windres)

# CAPTURA_PREFIJO_WINDOWS: the Windows builds of SQLite, ICU, PCRE2 and libcurl that
# scripts/bibliotecas-windows.sh makes; without it only the agent's objects are compiled.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES CAPTURA_PREFIJO_WINDOWS)
set(CMAKE_FIND_ROOT_PATH /usr/${_triplete} ${CAPTURA_PREFIJO_WINDOWS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config must never hand the build machine's Linux libraries to the Windows link.
set(ENV{PKG_CONFIG_LIBDIR} /usr/${_triplete}/lib/pkgconfig)
if(CAPTURA_PREFIJO_WINDOWS)
  set(ENV{PKG_CONFIG_LIBDIR} "$ENV{PKG_CONFIG_LIBDIR}:${CAPTURA_PREFIJO_WINDOWS}/lib/pkgconfig")
endif()
set(ENV{PKG_CONFIG_PATH} "")

# One self-contained executable: no MinGW runtime DLLs to carry beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Windows programs built here run under Wine: CTest and test discovery go through it.
find_program(CAPTURA_WINE NAMES wine64 wine PATHS /usr/lib/wine)
if(CAPTURA_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CAPTURA_WINE})
endif()
