// The daemon's desktop notification at each capture: what it found (kind, summary, RUT, total)
// or why it failed, for a person who pressed the hotkey with no terminal in sight.
#include "captura/atajo.h"

#include "captura/config.h"
#include "captura/util/interrupcion.h"
#include "captura/util/texto.h"

#include <cmath>

namespace captura::atajo::detalle {

namespace {

// A total as the person reads it: pesos with dots, or the AI's other currency after the figure.
std::string _total_legible(const util::Json& total, const util::Json& moneda) {
  const std::string divisa = moneda.is_string() ? util::recortar(moneda.get<std::string>()) : "";
  const bool pesos = divisa.empty() || util::minusculas(divisa) == "clp";
  std::string cifra;
  if (total.is_number_integer()) {
    cifra = util::formatear_pesos(total.get<double>(), 0);
  } else if (total.is_number()) {
    const double v = total.get<double>();
    cifra = util::formatear_pesos(v, std::floor(v) == v ? 0 : 2);
  } else if (total.is_string()) {
    cifra = total.get<std::string>();
  } else {
    return "";
  }
  return pesos ? "$" + cifra : cifra + " " + divisa;
}

}  // namespace

util::Aviso _aviso_de_captura(const util::Json& resultado) {
  util::Aviso aviso;
  aviso.titulo = "Captura guardada: " + resultado.value("tipo", std::string("otro"));
  std::vector<std::string> lineas;
  if (const std::string resumen = util::recortar(resultado.value("resumen", std::string())); !resumen.empty())
    lineas.push_back(resumen);
  const util::Json datos = resultado.value("datos", util::Json::object());
  std::string principales;
  if (datos.contains("rut") && datos["rut"].is_string()) principales = "RUT " + datos["rut"].get<std::string>();
  if (datos.contains("total")) {
    const std::string total = _total_legible(datos["total"], datos.value("moneda", util::Json()));
    if (!total.empty()) principales += (principales.empty() ? "total " : " · total ") + total;
  }
  if (!principales.empty()) lineas.push_back(principales);
  if (lineas.empty())
    lineas.push_back(resultado.value("caracteres", 0) == 0 ? "La captura salió sin texto." : "Sin datos reconocidos.");
  for (const auto& l : lineas) aviso.cuerpo += (aviso.cuerpo.empty() ? "" : "\n") + l;
  return aviso;
}

util::Aviso _aviso_de_fallo(std::exception_ptr error) {
  util::Aviso aviso{"La captura falló", "error desconocido", true};
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    aviso.cuerpo = e.what();
  } catch (...) {
  }
  return aviso;
}

void _capturar_y_avisar(const std::function<util::Json()>& captura) {
  util::Json resultado;
  try {
    resultado = captura();
  } catch (const util::Interrupcion&) {
    throw;  // the process is ending: nothing to tell
  } catch (...) {
    if (config::AVISOS) util::avisar(_aviso_de_fallo(std::current_exception()));
    throw;
  }
  if (config::AVISOS) util::avisar(_aviso_de_captura(resultado));
}

}  // namespace captura::atajo::detalle
