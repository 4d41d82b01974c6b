// The `estado` command: this computer, its OCR engines, where captures are kept and uploaded,
// and the AI spending of the day, as a text report or as the menu-bar application's object.
#include "captura/main.h"

#include "captura/almacen.h"
#include "captura/config.h"
#include "captura/main/informes.h"
#include "captura/ocr.h"
#include "captura/timbre.h"
#include "captura/util/json.h"
#include "captura/util/sistema.h"
#include "captura/util/texto.h"

#include <iostream>
#include <string>

namespace captura::main {

namespace {

// The engines in the order in which the report lists them.
constexpr const char* MOTORES[] = {"apple", "windows", "tesseract", "universal"};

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

enum class Destino { nucleo, postgres, local };

// The same decision as the uploads: the core when both its address and token are set.
Destino destino() {
  if (config::NUCLEO_URL && config::NUCLEO_TOKEN) return Destino::nucleo;
  if (config::DATABASE_URL) return Destino::postgres;
  return Destino::local;
}

std::string nombre_tipo(const std::optional<std::string>& tipo) { return tipo ? *tipo : SIN_TIPO; }

std::string a_la_izquierda(std::string texto, std::size_t ancho) {
  const std::size_t n = util::contar_caracteres(texto);
  if (n < ancho) texto.append(ancho - n, ' ');
  return texto;
}

double clp_de(const util::Json& dia) { return dia.at("clp").is_number() ? dia.at("clp").get<double>() : 0.0; }

long long llamadas_de(const util::Json& dia) {
  return dia.at("llamadas").is_number() ? dia.at("llamadas").get<long long>() : 0;
}

}  // namespace

util::Json _estado_datos() {
  almacen::preparar();
  const util::Json dia = almacen::gasto_del_dia();
  const Destino d = destino();
  const std::string url = config::NUCLEO_URL.value_or("");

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
  estado["gastado"] = clp_de(dia);
  estado["llamadas"] = llamadas_de(dia);
  return estado;
}

int cmd_estado(const Argumentos& a) {
  if (a.json) {
    const std::string linea = util::json_linea(_estado_datos());
    std::cout << linea << "\n";
    return 0;
  }

  almacen::preparar();
  const util::Json dia = almacen::gasto_del_dia();
  // Each section goes out as soon as it is known: a later failure leaves the earlier ones shown.
  std::cout << "EQUIPO\n"
            << "  sistema:  " << util::nombre_sistema() << " " << util::version_sistema() << "\n"
            << "  C++:      " << version_runtime() << "\n"
            << "  equipo:   " << config::EQUIPO << " / " << config::USUARIO << "\n";

  std::cout << "\nOCR\n"
            << "  elegido:  " << ocr::elegir_motor() << "\n";
  for (const char* motor : MOTORES) std::cout << "  " << (ocr::motor_disponible(motor) ? "✓" : "·") << " " << motor << "\n";
  // Beside the engines: PDF files through poppler-utils, and our reader of the electronic stamp.
  std::cout << "  " << (ocr::pdf_disponible() ? "✓" : "·") << " pdf\n"
            << "  " << (timbre::lector_disponible() ? "✓" : "·") << " timbre\n";

  std::cout << "\nGUARDADO\n"
            << "  local:    " << config::BD_LOCAL.string() << "\n";
  switch (destino()) {
    case Destino::nucleo:
      std::cout << "  destino:  Zorvi (" << *config::NUCLEO_URL << " · empresa " << config::NUCLEO_TENANT << ")\n";
      if (config::NUCLEO_IDENTIDAD) {
        std::cout << "  sube como: " << *config::NUCLEO_IDENTIDAD << "\n";
      } else {
        std::cout << "  sube como: sin identificar (pon ZORVI_IDENTIDAD para que sepa de quién es)\n";
      }
      break;
    case Destino::postgres:
      std::cout << "  destino:  Postgres directo (sin pasar por Zorvi)\n";
      break;
    case Destino::local:
      std::cout << "  destino:  SIN CONFIGURAR (todo queda local)\n";
      break;
  }
  std::cout << "  pendientes de subir: " << almacen::pendientes_de_sincronia() << "\n";
  for (const auto& [tipo, cuenta] : almacen::conteo_por_tipo())
    std::cout << "    " << a_la_izquierda(nombre_tipo(tipo), 14) << " " << cuenta << "\n";

  std::cout << "\nIA\n"
            << "  habilitada: " << (config::IA_HABILITADA ? "SÍ, gasta créditos" : "no (apagada, costo cero)") << "\n"
            << "  modelo:     " << config::IA_MODELO << "\n"
            << "  tope hoy:   $" << util::formatear_pesos(config::TOPE_DIARIO_CLP, 0) << "\n"
            << "  gastado:    $" << util::formatear_pesos(clp_de(dia), 2) << " en " << llamadas_de(dia)
            << " llamadas\n";
  return 0;
}

}  // namespace captura::main
