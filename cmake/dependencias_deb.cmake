# Read by cpack for each package it makes: the Debian Depends of the agent's own executable
# (CAPTURA_AGENTE), as dpkg-shlibdeps finds them, and nothing its optional helpers link.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(carpeta "${CPACK_PACKAGE_DIRECTORY}/_dependencias")
  # dpkg-shlibdeps runs inside a source tree: an empty debian/control is enough.
  file(MAKE_DIRECTORY "${carpeta}/debian")
  file(TOUCH "${carpeta}/debian/control")
  execute_process(COMMAND dpkg-shlibdeps -O "-e${CAPTURA_AGENTE}" WORKING_DIRECTORY "${carpeta}"
                  OUTPUT_VARIABLE salida ERROR_VARIABLE error RESULT_VARIABLE r)
  file(REMOVE_RECURSE "${carpeta}")
  if(NOT r EQUAL 0 OR NOT salida MATCHES "shlibs:Depends=([^\n]*)")
    message(FATAL_ERROR "dpkg-shlibdeps no dio las dependencias del agente: ${error}")
  endif()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CMAKE_MATCH_1}")
endif()
