// The `ocr` command: reads an image file with the chosen engine and shows what the local rules
// make of it, without storing, uploading or asking the AI.
#include "captura/clasificador.h"
#include "captura/ia.h"
#include "captura/main.h"
#include "captura/ocr.h"
#include "captura/timbre.h"
#include "captura/util/json.h"
#include "captura/util/ruta.h"
#include "captura/util/texto.h"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <string_view>
#include <system_error>

namespace captura::main {

namespace {

// The classification as the trial shows it, indented: every field in its order.
util::Json como_json(const clasificador::Clasificacion& c) {
  return util::Json{{"tipo", c.tipo}, {"confianza", c.confianza}, {"puntaje", c.puntaje}, {"datos", c.datos},
                    {"necesita_ia", c.necesita_ia}};
}

}  // namespace

int cmd_ocr(const Argumentos& a) {
  const std::string imagen = a.imagen.value_or("");
  std::error_code ec;
  if (!std::filesystem::exists(imagen, ec)) {
    std::cout << util::para_terminal("No existe: " + util::limpiar_ruta(imagen)) << "\n";
    return 1;
  }
  const ocr::Lectura lectura = ocr::leer_archivo(imagen);
  const std::string& texto = lectura.texto;
  clasificador::Clasificacion clasificacion = clasificador::clasificar(texto);
  // A kind found in a weak reading is no surer than the reading itself.
  clasificacion.confianza = std::min(clasificacion.confianza, lectura.fiabilidad);
  const std::string& motor = lectura.motor;
  // What the capture would store: an accepted stamp decides the kind and the data.
  if (const auto sello = timbre::buscar(lectura, imagen).timbre) {
    timbre::aplicar(*sello, clasificacion.tipo, clasificacion.confianza, clasificacion.datos);
    clasificacion.necesita_ia = false;
  }
  const auto caracteres = static_cast<long long>(util::contar_caracteres(texto));

  if (a.json) {
    util::Json linea = util::Json::object();
    linea["tipo"] = clasificacion.tipo;
    linea["confianza"] = clasificacion.confianza;
    linea["datos"] = clasificacion.datos;
    linea["resumen"] = clasificador::resumen_local(texto);
    linea["caracteres"] = caracteres;
    linea["motor"] = motor;
    std::cout << util::json_linea(linea) << "\n";
    return 0;
  }
  // OCR text is outside text: on a terminal it must not be able to drive it.
  std::cout << util::para_terminal("--- texto (" + std::to_string(caracteres) + " caracteres, motor " + motor +
                                   ") ---\n" + util::cortar_caracteres(texto, 2000) + "\n" +
                                   "--- clasificación ---\n" + util::json_indentado(como_json(clasificacion)) +
                                   "\n" + "--- si esto fuera a la IA costaría ---\n" + "  $" +
                                   util::formatear_pesos(ia::costo_estimado(caracteres), 2) + " pesos\n");
  return 0;
}

}  // namespace captura::main
