// The `estado` command: this computer, its OCR engines, where captures are kept and uploaded,
// and the AI spending of the day, as a text report or as the menu-bar application's object.
#include "captura/main.h"

#include "captura/almacen.h"
#include "captura/config.h"
#include "captura/ocr.h"
#include "captura/subida.h"
#include "captura/timbre.h"
#include "captura/util/json.h"
#include "captura/util/secretos.h"
#include "captura/util/sistema.h"
#include "captura/util/texto.h"

#include <iostream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace captura::main {

namespace {

using subida::Destino;

#define CAPTURA_CADENA_(x) #x
#define CAPTURA_CADENA(x) CAPTURA_CADENA_(x)

// The compiler and the C++ library that built this binary: the runtime that runs the agent.
std::string version_runtime() {
  std::string v;
#if defined(__clang__)
  v = "Clang " CAPTURA_CADENA(__clang_major__) "." CAPTURA_CADENA(__clang_minor__) "." CAPTURA_CADENA(
      __clang_patchlevel__);
#elif defined(__GNUC__)
  v = "GCC " __VERSION__;
#elif defined(_MSC_VER)
  v = "MSVC " CAPTURA_CADENA(_MSC_FULL_VER);
#else
  v = "compilador desconocido";
#endif
#if defined(_LIBCPP_VERSION)
  v += ", libc++ " CAPTURA_CADENA(_LIBCPP_VERSION);
#elif defined(__GLIBCXX__)
  v += ", libstdc++ " CAPTURA_CADENA(__GLIBCXX__);
#elif defined(_MSVC_STL_VERSION)
  v += ", MSVC STL " CAPTURA_CADENA(_MSVC_STL_VERSION);
#endif
  return v;
}

std::string nombre_tipo(const std::optional<std::string>& tipo) { return tipo ? *tipo : detalle::SIN_TIPO; }

// The components of tax documents beyond the stamp reader: nothing when present, else why not.
std::vector<std::pair<std::string, std::optional<std::string>>> componentes_dte() {
  return {{"xml", timbre::falta_de_xml()}, {"firma", timbre::falta_de_firma()}};
}

util::Json _estado_datos() {
  almacen::preparar();
  const almacen::GastoDelDia dia = almacen::gasto_del_dia();
  const Destino d = subida::destino();
  // An address may carry the device token (in its path, or as user:token@); it is shown hidden.
  const std::string url = util::ocultar_secretos(config::NUCLEO_URL.value_or(""));

  util::Json estado = util::Json::object();
  estado["equipo"] = config::EQUIPO;
  estado["usuario"] = config::USUARIO;
  estado["ocr"] = ocr::elegir_motor();
  estado["destino"] = d == Destino::nucleo ? "zorvi" : d == Destino::postgres ? "postgres" : "local";
  estado["destinoDetalle"] = d == Destino::nucleo     ? url + " · " + config::NUCLEO_TENANT
                             : d == Destino::postgres ? "directo, sin pasar por Zorvi"
                                                      : "todo queda en este computador";
  estado["subeComo"] = config::NUCLEO_IDENTIDAD.value_or("");
  estado["pendientes"] = almacen::pendientes_de_sincronia();
  util::Json por_tipo = util::Json::array();
  long long total = 0;
  for (const auto& [tipo, cuenta] : almacen::conteo_por_tipo()) {
    por_tipo.push_back({{"tipo", tipo ? util::Json(*tipo) : util::Json(nullptr)}, {"cuenta", cuenta}});
    total += cuenta;
  }
  estado["porTipo"] = std::move(por_tipo);
  estado["total"] = total;
  estado["iaHabilitada"] = config::IA_HABILITADA;
  estado["iaModelo"] = config::IA_MODELO;
  estado["topeDiario"] = config::TOPE_DIARIO_CLP;
  estado["gastado"] = dia.clp;
  estado["llamadas"] = dia.llamadas;
  // The tax documents' XML reader and the stamp's signature check, each with why it is missing.
  util::Json componentes = util::Json::object();
  for (const auto& [nombre, falta] : componentes_dte()) {
    util::Json c = {{"disponible", !falta}};
    if (falta) c["motivo"] = *falta;
    componentes[nombre] = std::move(c);
  }
  estado["componentes"] = std::move(componentes);
  return estado;
}

}  // namespace

int cmd_estado(const Argumentos& a) {
  if (a.json) {
    const std::string linea = util::json_linea(_estado_datos());
    std::cout << linea << "\n";
    return 0;
  }

  almacen::preparar();
  const almacen::GastoDelDia dia = almacen::gasto_del_dia();
  // Names and addresses come from outside: on a terminal they must not be able to drive it.
  const auto mostrar = [](const std::string& texto) { std::cout << util::para_terminal(texto); };
  // Each section goes out as soon as it is known: a later failure leaves the earlier ones shown.
  mostrar(
      "EQUIPO\n"
      "  sistema:  " +
      util::nombre_sistema() + " " + util::version_sistema() + "\n" + "  C++:      " + version_runtime() + "\n" +
      "  equipo:   " + config::EQUIPO + " / " + config::USUARIO + "\n");

  std::string motores = "\nOCR\n  elegido:  " + ocr::elegir_motor() + "\n";
  for (const ocr::Motor& motor : ocr::MOTORES)
    motores += std::string("  ") + (motor.disponible() ? "✓" : "·") + " " + std::string(motor.nombre) + "\n";
  // Beside the engines: PDF files through poppler-utils, and our reader of the electronic stamp.
  motores += std::string("  ") + (ocr::pdf_disponible() ? "✓" : "·") + " pdf\n" + "  " +
             (timbre::lector_disponible() ? "✓" : "·") + " timbre\n";
  for (const auto& [nombre, falta] : componentes_dte())
    motores += std::string("  ") + (falta ? "· " + nombre + " (" + *falta + ")" : "✓ " + nombre) + "\n";
  mostrar(motores);

  std::string guardado = "\nGUARDADO\n  local:    " + config::BD_LOCAL.string() + "\n";
  switch (subida::destino()) {
    case Destino::nucleo:
      guardado += "  destino:  Zorvi (" + util::ocultar_secretos(*config::NUCLEO_URL) + " · empresa " +
                  config::NUCLEO_TENANT + ")\n";
      if (config::NUCLEO_IDENTIDAD) {
        guardado += "  sube como: " + *config::NUCLEO_IDENTIDAD + "\n";
      } else {
        guardado += "  sube como: sin identificar (pon ZORVI_IDENTIDAD para que sepa de quién es)\n";
      }
      break;
    case Destino::postgres:
      guardado += "  destino:  Postgres directo (sin pasar por Zorvi)\n";
      break;
    case Destino::ninguno:
      guardado += "  destino:  SIN CONFIGURAR (todo queda local)\n";
      break;
  }
  mostrar(guardado);
  std::string pendientes = "  pendientes de subir: " + std::to_string(almacen::pendientes_de_sincronia()) + "\n";
  for (const auto& [tipo, cuenta] : almacen::conteo_por_tipo())
    pendientes += "    " + util::rellenar(nombre_tipo(tipo), 14) + " " + std::to_string(cuenta) + "\n";
  mostrar(pendientes);

  mostrar(std::string("\nIA\n") +
          "  habilitada: " + (config::IA_HABILITADA ? "SÍ, gasta créditos" : "no (apagada, costo cero)") + "\n" +
          "  modelo:     " + config::IA_MODELO + "\n" + "  tope hoy:   $" +
          util::formatear_pesos(config::TOPE_DIARIO_CLP, 0) + "\n" + "  gastado:    $" +
          util::formatear_pesos(dia.clp, 2) + " en " + std::to_string(dia.llamadas) + " llamadas\n");
  return 0;
}

}  // namespace captura::main
