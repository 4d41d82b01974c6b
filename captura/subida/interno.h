// What the upload's sources share: the requests to the core (an identifier is
// {"tipo": ..., "valor": ...}) and the direct road to PostgreSQL.
#pragma once

#include "captura/util/json.h"

#include <optional>
#include <string>
#include <utility>

namespace captura::util {
struct SesionHttp;
struct PeticionHttp;
}  // namespace captura::util

namespace captura::subida::detalle {

// NUCLEO_IDENTIDAD split at its first ":", both parts trimmed; nothing without a ":".
std::optional<std::pair<std::string, std::string>> _partir_identidad();
// A POST to NUCLEO_URL (trailing "/" removed) plus `ruta`, JSON with the device token, waiting
// `segundos` for the connection and for each wait on the answer.
util::PeticionHttp _peticion_al_nucleo(const std::string& ruta, std::string cuerpo, int segundos);
// A message into the conversation over the connection of an upload run; true when the core took it.
bool _postear_ingesta(util::SesionHttp& sesion, const std::string& contenido,
                      const std::optional<util::Json>& identificador);
// The direct road: every pending record in one PostgreSQL transaction.
long long _sincronizar_a_postgres(long long lote);

}  // namespace captura::subida::detalle
