// Our client of Anthropic's Messages API: creates one message over the HTTP module, with the key
// and the address of the environment, retrying the failures that the service calls passing.
#include "captura/ia.h"

#include "captura/util/http.h"
#include "captura/util/interrupcion.h"
#include "captura/util/secretos.h"
#include "captura/util/sistema.h"
#include "captura/util/texto.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <iomanip>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

namespace captura::ia::detalle {

namespace {

using namespace std::chrono_literals;
using util::Json;
using Reloj = std::chrono::steady_clock;

constexpr const char* DIRECCION_POR_DEFECTO = "https://api.anthropic.com";
constexpr const char* VERSION_API = "2023-06-01";
constexpr int REINTENTOS = 2;
// Connecting is quick or it is not going to happen; the service writes nothing until the whole
// answer is ready, and a one-page classification (about 150 tokens, at most IA_MAX_TOKENS)
// takes a few seconds, tens when the service is loaded, so a silent minute means it is stuck.
constexpr std::chrono::seconds CONEXION = 10s;
constexpr std::chrono::seconds ESPERA = 60s;

// Text of the service shown to a person: no control characters that could drive the terminal,
// no key even if a proxy echoes it back, and not a whole page of it.
std::string _limpio(std::string texto, const std::string& clave) {
  std::u32string puntos = util::a_puntos(texto);
  for (char32_t& c : puntos)
    if (c < 0x20 || (c >= 0x7f && c <= 0x9f)) c = U' ';
  texto = util::a_utf8(puntos);
  if (!clave.empty())
    for (auto i = texto.find(clave); i != std::string::npos; i = texto.find(clave, i))
      texto.replace(i, clave.size(), "***");
  if (util::contar_caracteres(texto) > 300) texto = util::cortar_caracteres(texto, 300) + "…";
  return texto;
}

// The address as shown in messages, without any user or password written into it.
std::string _sin_credenciales(const std::string& url) {
  const auto esquema = url.find("://");
  const auto inicio = esquema == std::string::npos ? 0 : esquema + 3;
  const auto fin = url.find_first_of("/?#", inicio);
  const auto arroba = url.rfind('@', fin == std::string::npos ? url.size() : fin);
  if (arroba == std::string::npos || arroba < inicio) return url;
  return url.substr(0, inicio) + url.substr(arroba + 1);
}

std::optional<std::string> _cabecera(const util::RespuestaHttp& r, const char* nombre) {
  const auto it = r.cabeceras.find(nombre);
  if (it == r.cabeceras.end()) return std::nullopt;
  return it->second;
}

// An HTTP date (Sun, 06 Nov 1994 08:49:37 GMT) as seconds from now.
std::optional<double> _segundos_hasta_fecha(const std::string& texto) {
  std::tm tm{};
  std::istringstream entrada(texto);
  entrada.imbue(std::locale::classic());
  entrada >> std::get_time(&tm, "%a, %d %b %Y %H:%M:%S");
  if (entrada.fail()) return std::nullopt;
  using namespace std::chrono;
  const sys_days dia = year{tm.tm_year + 1900} / month{static_cast<unsigned>(tm.tm_mon + 1)} /
                       day{static_cast<unsigned>(tm.tm_mday)};
  const auto momento = dia + hours{tm.tm_hour} + minutes{tm.tm_min} + seconds{tm.tm_sec};
  return duration<double>(momento - system_clock::now()).count();
}

// The wait the service asks for, in milliseconds (retry-after-ms) or in seconds or as a date
// (retry-after).
std::optional<double> _pedida(const util::RespuestaHttp& r) {
  if (auto ms = _cabecera(r, "retry-after-ms"))
    if (auto v = util::leer_real(*ms); v && std::isfinite(*v)) return *v / 1000.0;
  if (auto s = _cabecera(r, "retry-after")) {
    if (auto v = util::leer_real(*s); v && std::isfinite(*v)) return *v;
    return _segundos_hasta_fecha(*s);
  }
  return std::nullopt;
}

// The service's own wait when it names a sensible one, else half a second doubling up to eight,
// shortened by up to a quarter at random so that clients that failed together do not return together.
std::chrono::duration<double> _demora(int intento, const util::RespuestaHttp* r) {
  if (r)
    if (auto s = _pedida(*r); s && *s > 0 && *s <= 60) return std::chrono::duration<double>(*s);
  static thread_local std::mt19937 azar{std::random_device{}()};
  const double base = std::min(0.5 * std::pow(2.0, intento), 8.0);
  return std::chrono::duration<double>(base * (1.0 - 0.25 * std::uniform_real_distribution<double>(0, 1)(azar)));
}

// The answers worth another try: the service may say so itself; otherwise time-outs, conflicts,
// limits and its own failures, which pass.
bool _reintentable(const util::RespuestaHttp& r) {
  if (auto dice = _cabecera(r, "x-should-retry")) {
    if (*dice == "true") return true;
    if (*dice == "false") return false;
  }
  return r.estado == 408 || r.estado == 409 || r.estado == 429 || r.estado >= 500;
}

std::runtime_error _error_del_servicio(const util::RespuestaHttp& r, const std::string& clave) {
  std::string tipo, mensaje;
  try {
    const Json cuerpo = util::leer_json(r.cuerpo);
    const Json& error = cuerpo.at("error");
    if (error.contains("type") && error["type"].is_string()) tipo = error["type"].get<std::string>();
    if (error.contains("message") && error["message"].is_string()) mensaje = error["message"].get<std::string>();
  } catch (const std::exception&) {
    // A body that is not the service's error object (a proxy's page, say) is not shown.
  }
  std::string texto = "El servicio de IA respondió " + std::to_string(r.estado);
  if (!tipo.empty()) texto += " (" + _limpio(tipo, clave) + ")";
  texto += mensaje.empty() ? ", sin detalle del error." : ": " + _limpio(mensaje, clave);
  return std::runtime_error(texto);
}

std::string _clave() {
  const auto clave = util::variable("ANTHROPIC_API_KEY");
  if (!clave || clave->empty())
    throw std::runtime_error(
        "Falta la clave del servicio de IA: ponla en ANTHROPIC_API_KEY (en el entorno o en el .env de la carpeta "
        "de datos).");
  if (!util::sirve_en_cabecera(*clave))
    throw std::runtime_error("La clave de ANTHROPIC_API_KEY tiene caracteres de control; revísala.");
  util::anotar_secreto(*clave);
  return *clave;
}

std::string _direccion() {
  std::string base = util::variable("ANTHROPIC_BASE_URL").value_or("");
  if (base.empty()) base = DIRECCION_POR_DEFECTO;
  while (!base.empty() && base.back() == '/') base.pop_back();
  const std::string esquema = util::minusculas_ascii(base.substr(0, base.find("://")));
  if (base.find("://") == std::string::npos || (esquema != "https" && esquema != "http"))
    throw std::runtime_error("ANTHROPIC_BASE_URL no es una dirección web (debe empezar con https://): " +
                             _limpio(_sin_credenciales(base), ""));
  return base + "/v1/messages";
}

}  // namespace

// Sleeps in short steps so that Ctrl+C ends the wait at once.
void _dormir(std::chrono::duration<double> cuanto) {
  const auto fin = Reloj::now() + std::chrono::duration_cast<Reloj::duration>(cuanto);
  while (true) {
    util::comprobar_interrupcion();
    const auto ahora = Reloj::now();
    if (ahora >= fin) return;
    std::this_thread::sleep_for(std::min<Reloj::duration>(fin - ahora, 50ms));
  }
}

Json _crear_mensaje(const Json& parametros) {
  const std::string clave = _clave();
  util::PeticionHttp peticion;
  peticion.url = _direccion();
  peticion.cuerpo = util::json_linea(parametros);
  peticion.cabeceras = {"x-api-key: " + clave, std::string("anthropic-version: ") + VERSION_API,
                        "content-type: application/json", "accept: application/json"};
  peticion.conexion = CONEXION;
  peticion.espera = ESPERA;
  peticion.leer_cuerpo = true;

  util::SesionHttp sesion;  // retries reuse the connection when the service kept it open
  for (int intento = 0;; ++intento) {
    const auto inicio = Reloj::now();
    const util::RespuestaHttp r = util::enviar_post(sesion, peticion);
    if (!r.hubo_respuesta) {
      // A wait that ran out may have reached the service, which may have answered and charged:
      // asking again could pay twice for one capture, and keeps the person waiting minutes.
      const bool agotada = Reloj::now() - inicio >= ESPERA;
      if (intento < REINTENTOS && !agotada) {
        esperar_antes_de_reintentar(_demora(intento, nullptr));
        continue;
      }
      throw std::runtime_error("No hubo respuesta del servicio de IA en " +
                               _limpio(_sin_credenciales(peticion.url), clave) + ": " + _limpio(r.fallo, clave));
    }
    if (r.estado >= 200 && r.estado < 300) {
      try {
        Json respuesta = util::leer_json(r.cuerpo);
        if (respuesta.is_object()) return respuesta;
      } catch (const std::exception&) {
      }
      throw std::runtime_error("El servicio de IA respondió " + std::to_string(r.estado) +
                               " con algo que no es un mensaje; no se pudo leer.");
    }
    if (intento < REINTENTOS && _reintentable(r)) {
      esperar_antes_de_reintentar(_demora(intento, &r));
      continue;
    }
    throw _error_del_servicio(r, clave);
  }
}

}  // namespace captura::ia::detalle
