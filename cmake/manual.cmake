# The manual page and the bash and zsh completions, written at build time by a small program linked
# to the command line, from its table and from README.md, so they can never drift from --help.
add_executable(generar_manual paquete/generar_manual.cpp)
target_link_libraries(generar_manual PRIVATE captura_modulos)

set(MANUAL ${CMAKE_BINARY_DIR}/manual)
add_custom_command(
  OUTPUT ${MANUAL}/captura.1 ${MANUAL}/captura.1.gz ${MANUAL}/captura.bash ${MANUAL}/_captura
  COMMAND ${CMAKE_COMMAND} -E make_directory ${MANUAL}
  COMMAND generar_manual ${PROJECT_SOURCE_DIR}/README.md ${MANUAL}
  COMMAND gzip -9nkf ${MANUAL}/captura.1
  DEPENDS generar_manual ${PROJECT_SOURCE_DIR}/README.md
  COMMENT "Escribiendo el manual y las terminaciones"
  VERBATIM)
add_custom_target(manual ALL DEPENDS ${MANUAL}/captura.1.gz ${MANUAL}/captura.bash ${MANUAL}/_captura)

install(FILES ${MANUAL}/captura.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${MANUAL}/captura.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME captura)
install(FILES ${MANUAL}/_captura DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
