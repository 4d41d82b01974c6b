# The manual page, the bash and zsh completions and the sample settings file, written at build time
# by a small program linked to the modules, from the parser table, the settings table and GUIA.md,
# so they can never drift from --help or from the settings the program reads.
add_executable(generar_manual paquete/generar_manual.cpp)
target_link_libraries(generar_manual PRIVATE captura_modulos)

set(MANUAL ${CMAKE_BINARY_DIR}/manual)
add_custom_command(
  OUTPUT ${MANUAL}/captura.1 ${MANUAL}/captura.1.gz ${MANUAL}/captura.bash ${MANUAL}/_captura ${MANUAL}/.env.ejemplo
  COMMAND ${CMAKE_COMMAND} -E make_directory ${MANUAL}
  COMMAND generar_manual ${PROJECT_SOURCE_DIR}/GUIA.md ${MANUAL}
  COMMAND gzip -9nkf ${MANUAL}/captura.1
  DEPENDS generar_manual ${PROJECT_SOURCE_DIR}/GUIA.md
  COMMENT "Escribiendo el manual y las terminaciones"
  VERBATIM)
add_custom_target(manual ALL DEPENDS ${MANUAL}/captura.1.gz ${MANUAL}/captura.bash ${MANUAL}/_captura
                  ${MANUAL}/.env.ejemplo)

install(FILES ${MANUAL}/captura.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${MANUAL}/captura.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME captura)
install(FILES ${MANUAL}/_captura DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
install(FILES ${MANUAL}/.env.ejemplo DESTINATION ${CMAKE_INSTALL_DATADIR}/captura RENAME env.ejemplo)
