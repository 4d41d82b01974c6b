# The stamp reader captura-lector-timbre, our own small program over zxing-cpp and leptonica,
# built beside the agent and installed beside it; without zxing-cpp it is left out.
pkg_check_modules(ZXING IMPORTED_TARGET zxing)
pkg_check_modules(LEPT IMPORTED_TARGET lept)
if(ZXING_FOUND AND LEPT_FOUND)
  add_executable(captura-lector-timbre lector_timbre/lector_timbre.cpp)
  target_compile_options(captura-lector-timbre PRIVATE -Wall -Wextra)
  target_link_libraries(captura-lector-timbre PRIVATE PkgConfig::ZXING PkgConfig::LEPT)
  install(TARGETS captura-lector-timbre RUNTIME DESTINATION ${CMAKE_INSTALL_LIBDIR}/captura)
  add_dependencies(captura captura-lector-timbre)
else()
  message(STATUS "Sin zxing-cpp o leptonica: no se construye captura-lector-timbre (sudo apt install libzxing-dev libleptonica-dev)")
endif()
