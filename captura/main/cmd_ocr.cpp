// The `ocr` command: reads an image file with the chosen engine and shows what the local rules
// make of it, without storing, uploading or asking the AI.
#include "captura/clasificador.h"
#include "captura/ia.h"
#include "captura/main.h"
#include "captura/ocr.h"
#include "captura/timbre.h"
#include "captura/util/json.h"
#include "captura/util/texto.h"

#include <filesystem>
#include <iostream>
#include <string_view>
#include <system_error>

namespace captura::main {

namespace {

#ifdef _WIN32
constexpr std::string_view SEPARADORES = "/\\";
constexpr char SEPARADOR = '\\';
#else
constexpr std::string_view SEPARADORES = "/";
constexpr char SEPARADOR = '/';
#endif

// The path as given, with repeated separators and "." components dropped; ".." stays, since
// it cannot be resolved without the file system.
std::string ruta_mostrada(const std::string& ruta) {
  std::string s;
  if (!ruta.empty() && SEPARADORES.find(ruta[0]) != std::string_view::npos) s += SEPARADOR;
  std::size_t ini = 0;
  bool primero = true;
  while (ini <= ruta.size()) {
    std::size_t fin = ruta.find_first_of(SEPARADORES, ini);
    if (fin == std::string::npos) fin = ruta.size();
    const std::string parte = ruta.substr(ini, fin - ini);
    if (!parte.empty() && parte != ".") {
      if (!primero) s += SEPARADOR;
      s += parte;
      primero = false;
    }
    ini = fin + 1;
  }
  return s.empty() ? "." : s;
}

}  // namespace

int cmd_ocr(const Argumentos& a) {
  const std::string imagen = a.imagen.value_or("");
  std::error_code ec;
  if (!std::filesystem::exists(imagen, ec)) {
    std::cout << "No existe: " << ruta_mostrada(imagen) << "\n";
    return 1;
  }
  const ocr::Lectura lectura = ocr::leer_archivo(imagen);
  const std::string& texto = lectura.texto;
  util::Json clasificacion = clasificador::clasificar(texto);
  const std::string& motor = lectura.motor;
  // What the capture would store: an accepted stamp decides the kind and the data.
  if (const auto sello = timbre::buscar(lectura, imagen).timbre) {
    std::string tipo = clasificacion["tipo"];
    double confianza = clasificacion["confianza"];
    timbre::aplicar(*sello, tipo, confianza, clasificacion["datos"]);
    clasificacion["tipo"] = tipo;
    clasificacion["confianza"] = confianza;
    clasificacion["necesita_ia"] = false;
  }
  const auto caracteres = static_cast<long long>(util::contar_caracteres(texto));

  if (a.json) {
    util::Json linea = util::Json::object();
    linea["tipo"] = clasificacion["tipo"];
    linea["confianza"] = clasificacion["confianza"];
    linea["datos"] = clasificacion["datos"];
    linea["resumen"] = clasificador::resumen_local(texto);
    linea["caracteres"] = caracteres;
    linea["motor"] = motor;
    std::cout << util::json_linea(linea) << "\n";
    return 0;
  }
  std::cout << "--- texto (" << caracteres << " caracteres, motor " << motor << ") ---\n"
            << util::cortar_caracteres(texto, 2000) << "\n"
            << "--- clasificación ---\n"
            << util::json_indentado(clasificacion) << "\n"
            << "--- si esto fuera a la IA costaría ---\n"
            << "  $" << util::formatear_pesos(ia::costo_estimado(caracteres), 2) << " pesos\n";
  return 0;
}

}  // namespace captura::main
