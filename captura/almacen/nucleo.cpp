// The upload target, and the upload to the core: each pending record, oldest first, to
// /api/documentos over one kept connection, marked at once by the answer.
#include "captura/almacen.h"

#include "captura/almacen/sqlite.h"
#include "captura/config.h"
#include "captura/util/http.h"
#include "captura/util/texto.h"

#include <stdexcept>

namespace captura::almacen {

namespace {

constexpr int SUBIDO = 1, RECHAZADO = 2;

// Statuses about the request's circumstances, not the document: a revoked token, a wrong
// address, a proxy, a time-out, a rate limit. Rejecting for them would lose every document.
constexpr long PASAJEROS[] = {401, 403, 404, 407, 408, 429};

enum class Desenlace { subido, rechazado, detener };

Desenlace desenlace(const util::RespuestaHttp& r) {
  if (!r.hubo_respuesta) return Desenlace::detener;
  if (r.estado == 200) return Desenlace::subido;
  if (r.estado >= 400 && r.estado <= 499) {
    for (long p : PASAJEROS)
      if (r.estado == p) return Desenlace::detener;
    return Desenlace::rechazado;
  }
  return Desenlace::detener;
}

// Looser than the one for messages: built whenever there is a colon, even with empty parts.
std::optional<util::Json> identificador_de_subida() {
  const auto partes = detalle::_partir_identidad();
  if (!partes) return std::nullopt;
  return util::Json{{"tipo", partes->first}, {"valor", partes->second}};
}

std::string texto_o_vacio(const util::Json& v) { return v.is_string() ? v.get<std::string>() : ""; }

long long sincronizar_al_nucleo(long long lote) {
  const std::vector<Registro> pendientes = detalle::_pendientes(lote);
  if (pendientes.empty()) return 0;
  const std::optional<util::Json> identificador = identificador_de_subida();
  util::SesionHttp sesion;  // documents and comments of this run share one connection
  // One local connection carries the run's marks, each in a transaction of its own committed at
  // once; opening one per mark would cost more than the request itself.
  std::optional<detalle::Conexion> marcas;
  auto marcar = [&](const std::string& uuid, int estado) {
    if (!marcas) marcas.emplace(detalle::conectar(false));
    detalle::_marcar(*marcas, {uuid}, estado);
  };
  long long subidos = 0;
  for (const Registro& r : pendientes) {
    const util::Json datos = datos_de(r);
    util::Json cuerpo = {{"tenant", config::NUCLEO_TENANT},
                         {"externoId", r["uuid"]},
                         {"tipo", r["tipo"]},
                         {"confianza", r["confianza"]},
                         {"resumen", r["resumen"]},
                         {"texto", r["texto"]},
                         {"datos", datos},
                         {"equipo", r["equipo"]},
                         {"superficie", "escritorio"},
                         {"creadoEn", r["creado_en"]}};
    if (identificador) cuerpo["identificador"] = *identificador;
    const util::RespuestaHttp respuesta =
        util::enviar_post(sesion, detalle::_peticion_al_nucleo("/api/documentos", util::json_linea(cuerpo), 30));
    const std::string uuid = r["uuid"].get<std::string>();
    switch (desenlace(respuesta)) {
      case Desenlace::detener:
        return subidos;
      case Desenlace::rechazado:
        marcar(uuid, RECHAZADO);
        break;
      case Desenlace::subido: {
        marcar(uuid, SUBIDO);
        ++subidos;
        const util::Json* comentario =
            datos.is_object() && datos.contains("comentario") ? &datos["comentario"] : nullptr;
        if (comentario && comentario->is_string() && !comentario->get_ref<const std::string&>().empty())
          detalle::_mandar_a_la_conversacion(sesion, comentario->get<std::string>(), texto_o_vacio(r["tipo"]),
                                             texto_o_vacio(r["resumen"]), identificador);
        break;
      }
    }
  }
  return subidos;
}

}  // namespace

Destino destino() {
  if (config::NUCLEO_URL && config::NUCLEO_TOKEN) return Destino::nucleo;
  if (config::DATABASE_URL) return Destino::postgres;
  return Destino::ninguno;
}

long long sincronizar(long long lote) {
  // Without a target the PostgreSQL road says what is missing.
  if (destino() == Destino::nucleo) return sincronizar_al_nucleo(lote);
  return detalle::_sincronizar_a_postgres(lote);
}

}  // namespace captura::almacen
