// The `ocr` command: reads an image file with the chosen engine and shows what the local rules
// make of it, without storing, uploading or asking the AI.
#include "captura/clasificador.h"
#include "captura/ia.h"
#include "captura/main.h"
#include "captura/ocr.h"
#include "captura/timbre.h"
#include "captura/util/consola.h"
#include "captura/util/json.h"
#include "captura/util/ruta.h"
#include "captura/util/texto.h"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <string_view>
#include <system_error>
#include <vector>

namespace captura::main {

namespace {

// The classification as the trial shows it, indented: every field in its order.
util::Json como_json(const clasificador::Clasificacion& c) {
  return util::Json{{"tipo", c.tipo},
                    {"confianza", c.confianza},
                    {"puntaje", c.puntaje},
                    {"datos", c.datos},
                    {"necesita_ia", c.necesita_ia}};
}

// The trial's output for one text: one JSON line, or the text, the classification and the cost.
void mostrar(const Argumentos& a, const std::string& texto, const std::string& motor,
             const clasificador::Clasificacion& clasificacion) {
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
    return;
  }
  // OCR text is outside text: on a terminal it must not be able to drive it.
  std::cout << util::para_terminal("--- texto (" + std::to_string(caracteres) + " caracteres, motor " + motor +
                                   ") ---\n" + util::cortar_caracteres(texto, 2000) + "\n" + "--- clasificación ---\n" +
                                   util::json_indentado(como_json(clasificacion)) + "\n" +
                                   "--- si esto fuera a la IA costaría ---\n" + "  $" +
                                   util::formatear_pesos(ia::costo_estimado(caracteres), 2) + " pesos\n");
}

// A DTE in XML: each document of the file as the capture would store it, read exactly.
int ocr_de_xml(const Argumentos& a, const std::string& archivo) {
  std::vector<std::string> avisos;
  std::vector<timbre::CapturaDte> capturas;
  for (const auto& d : timbre::leer_xml(archivo)) capturas.push_back(timbre::como_captura(d, avisos));
  for (const auto& aviso : avisos) util::advertir(aviso);
  for (auto& c : capturas) {
    clasificador::Clasificacion clasificacion = clasificador::clasificar(c.texto);
    clasificacion.tipo = c.tipo;
    clasificacion.confianza = 1.0;
    clasificacion.datos = std::move(c.datos);
    clasificacion.necesita_ia = false;
    mostrar(a, c.texto, "xml", clasificacion);
  }
  return 0;
}

}  // namespace

int cmd_ocr(const Argumentos& a) {
  const std::string imagen = a.imagen.value_or("");
  std::error_code ec;
  if (!std::filesystem::exists(imagen, ec)) {
    std::cout << util::para_terminal("No existe: " + util::limpiar_ruta(imagen)) << "\n";
    return 1;
  }
  if (timbre::es_xml(imagen)) return ocr_de_xml(a, imagen);
  const ocr::Lectura lectura = ocr::leer_archivo(imagen);
  const std::string& texto = lectura.texto;
  clasificador::Clasificacion clasificacion = clasificador::clasificar(texto);
  // A kind found in a weak reading is no surer than the reading itself.
  clasificacion.confianza = std::min(clasificacion.confianza, lectura.fiabilidad);
  const std::string& motor = lectura.motor;
  // What the capture would store: an accepted stamp decides the kind and the data.
  if (const auto sello = timbre::buscar(lectura, imagen).timbre) {
    for (const auto& aviso :
         timbre::aplicar(*sello, clasificacion.tipo, clasificacion.confianza, clasificacion.datos, motor == "pdf"))
      util::advertir(aviso);
    clasificacion.necesita_ia = false;
  }
  mostrar(a, texto, motor, clasificacion);
  return 0;
}

}  // namespace captura::main
