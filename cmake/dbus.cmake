# Desktop notifications: libdbus is opened at run time, so the agent needs only its headers.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  pkg_check_modules(DBUS REQUIRED IMPORTED_TARGET dbus-1)
  target_include_directories(captura_modulos PRIVATE ${DBUS_INCLUDE_DIRS})
endif()
