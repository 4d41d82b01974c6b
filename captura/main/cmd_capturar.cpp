// The `capturar` command: one capture now, from the screen or an image file, with its summary
// for a person or its result as one JSON line for another program.
#include "captura/agente.h"
#include "captura/atajo.h"
#include "captura/config.h"
#include "captura/main.h"
#include "captura/util/interrupcion.h"
#include "captura/util/json.h"
#include "captura/util/notificacion.h"

#include <iostream>

namespace captura::main {

namespace {

// The line that another program reads: the pipeline result, keys in this order.
util::Json como_json(const agente::Resultado& r) {
  return util::Json{{"uuid", r.uuid},       {"tipo", r.tipo},           {"confianza", r.confianza},
                    {"resumen", r.resumen}, {"datos", r.datos},         {"app", r.app},
                    {"origen", r.origen},   {"motor_ocr", r.motor_ocr}, {"caracteres", r.caracteres}};
}

}  // namespace

int cmd_capturar(const Argumentos& a) {
  // Standard input is read to its end before the screen is taken.
  std::optional<std::string> comentario = detalle::_texto_o_entrada(a.comentario);
  // Run by the desktop's shortcut, nobody watches a terminal: the result shows on the desktop too.
  const bool con_notificacion = a.avisar && config::AVISOS;
  // A DTE envelope gives one capture, and so one line, per document.
  std::vector<agente::Resultado> resultados;
  try {
    resultados = agente::procesar_documentos(
        {.permitir_ia = !a.sin_ia, .verboso = !a.json, .imagen = a.imagen, .comentario = std::move(comentario)});
  } catch (const util::Interrupcion&) {
    throw;
  } catch (...) {
    if (con_notificacion) util::notificar(atajo::detalle::_notificacion_de_fallo(std::current_exception()));
    throw;
  }
  for (const auto& r : resultados) {
    if (con_notificacion) util::notificar(agente::notificacion_de_captura(r));
    if (a.json) std::cout << util::json_linea(como_json(r)) << "\n" << std::flush;
  }
  return 0;
}

}  // namespace captura::main
