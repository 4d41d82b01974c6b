# The stamp reader captura-lector-timbre: our own small program over zxing-cpp, libpng and leptonica,
# built and installed beside the agent; left out when zxing-cpp is missing.
if(PKG_CONFIG_FOUND)
  pkg_check_modules(ZXING IMPORTED_TARGET zxing)
  pkg_check_modules(LEPT IMPORTED_TARGET lept)
  pkg_check_modules(PNG_LECTOR IMPORTED_TARGET libpng)
endif()
if(ZXING_FOUND AND LEPT_FOUND AND PNG_LECTOR_FOUND)
  add_executable(captura-lector-timbre lector_timbre/lector_timbre.cpp)
  target_link_libraries(captura-lector-timbre PRIVATE PkgConfig::ZXING PkgConfig::LEPT PkgConfig::PNG_LECTOR
  Threads::Threads)
  install(TARGETS captura-lector-timbre RUNTIME DESTINATION ${CMAKE_INSTALL_LIBDIR}/captura)
  add_dependencies(captura captura-lector-timbre)
else()
  message(STATUS "Sin zxing-cpp o leptonica: no se construye captura-lector-timbre (sudo apt install libzxing-dev libleptonica-dev)")
endif()
