// Messages to the person's conversation on the core: the ingest request, the configured
// identifier, and the forwarding of a document's comment.
#include "captura/subida.h"

#include "captura/config.h"
#include "captura/subida/interno.h"
#include "captura/util/http.h"
#include "captura/util/texto.h"

#include <stdexcept>

namespace captura::subida {

namespace detalle {

std::optional<std::pair<std::string, std::string>> _partir_identidad() {
  if (!config::NUCLEO_IDENTIDAD) return std::nullopt;
  const std::string& ajuste = *config::NUCLEO_IDENTIDAD;
  const auto dos_puntos = ajuste.find(':');
  if (dos_puntos == std::string::npos) return std::nullopt;
  return std::pair{util::recortar(ajuste.substr(0, dos_puntos)), util::recortar(ajuste.substr(dos_puntos + 1))};
}

util::PeticionHttp _peticion_al_nucleo(const std::string& ruta, std::string cuerpo, int segundos) {
  const std::string token = config::NUCLEO_TOKEN.value_or("");
  if (!util::sirve_en_cabecera(token))
    throw std::runtime_error("El token de ZORVI_INGESTA_TOKEN tiene caracteres de control; revísalo.");
  std::string base = config::NUCLEO_URL.value_or("");
  while (!base.empty() && base.back() == '/') base.pop_back();
  util::PeticionHttp p;
  p.url = base + ruta;
  p.cuerpo = std::move(cuerpo);
  p.cabeceras = {"Content-Type: application/json", "Authorization: Bearer " + token};
  p.conexion = std::chrono::seconds(segundos);
  p.espera = std::chrono::seconds(segundos);
  return p;
}

bool _postear_ingesta(util::SesionHttp& sesion, const std::string& contenido,
                      const std::optional<util::Json>& identificador) {
  util::Json cuerpo = {{"tenant", config::NUCLEO_TENANT},
                       {"superficie", "escritorio"},
                       {"agente", "secretaria"},
                       {"contenido", contenido},
                       {"contenidoTipo", "texto"}};
  if (identificador) cuerpo["identificador"] = *identificador;
  // An address without a scheme throws here, before anything is sent, and reaches the caller.
  const util::RespuestaHttp r =
      util::enviar_post(sesion, _peticion_al_nucleo("/api/ingesta", util::json_linea(cuerpo), 15));
  return r.hubo_respuesta && r.estado == 200;
}

}  // namespace detalle

namespace {

// The identifier of the settings, both parts non-empty.
std::optional<util::Json> identificador_configurado() {
  const auto partes = detalle::_partir_identidad();
  if (!partes || partes->first.empty() || partes->second.empty()) return std::nullopt;
  return util::Json{{"tipo", partes->first}, {"valor", partes->second}};
}

}  // namespace

bool decirle_a_zorvi(const std::string& texto) {
  if (!config::NUCLEO_URL || !config::NUCLEO_TOKEN) return false;
  util::SesionHttp sesion;
  return detalle::_postear_ingesta(sesion, texto, identificador_configurado());
}

}  // namespace captura::subida
