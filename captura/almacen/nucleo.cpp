// The upload target, and the upload to the core: each pending record, oldest first, to
// /api/documentos over one kept connection, marked at once by the answer.
#include "captura/almacen.h"

#include "captura/almacen/sqlite.h"
#include "captura/config.h"
#include "captura/util/consola.h"
#include "captura/util/http.h"
#include "captura/util/interrupcion.h"
#include "captura/util/texto.h"

#include <algorithm>
#include <chrono>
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

// The marks of a run are kept a moment and committed together: one disk sync for hundreds of
// records instead of one each. A crash costs at most the marks of the last window, and those
// records go again with the same externoId, which the core takes as the same document. Only
// answers of the core are ever marked.
class Marcas {
 public:
  static constexpr std::size_t MAXIMO = 500;
  static constexpr auto VENTANA = std::chrono::milliseconds(250);

  Marcas() = default;
  Marcas(const Marcas&) = delete;
  Marcas& operator=(const Marcas&) = delete;
  // Also on Ctrl+C and on errors: what the core already took is kept.
  ~Marcas() {
    if (por_marcar_.empty() && comentarios_.empty()) return;
    try {
      detalle::sin_interrupcion(conexion());
      confirmar();
    } catch (...) {
      // Left pending: the next run sends them again with the same externoId.
    }
  }

  void anotar(const std::string& uuid, int estado) {
    if (por_marcar_.empty()) desde_ = std::chrono::steady_clock::now();
    por_marcar_.emplace_back(uuid, estado);
    if (por_marcar_.size() >= MAXIMO || std::chrono::steady_clock::now() - desde_ >= VENTANA) confirmar();
  }

  // The document's mark and its comment, queued for delivery, in one commit: a comment is kept
  // from the moment its document counts as uploaded.
  void anotar_con_comentario(const std::string& uuid, const std::string& contenido) {
    por_marcar_.emplace_back(uuid, SUBIDO);
    comentarios_.emplace_back(uuid, contenido);
    confirmar();
  }

  detalle::Conexion& conexion() {
    if (!conexion_) conexion_.emplace(detalle::conectar());
    return *conexion_;
  }

  void confirmar() {
    if (por_marcar_.empty() && comentarios_.empty()) return;
    detalle::Conexion& c = conexion();
    detalle::Transaccion t(c);
    detalle::_aplicar_marcas(c, por_marcar_);
    for (const auto& [uuid, contenido] : comentarios_) detalle::filas(c, SQL_ENCOLAR, {uuid, contenido});
    t.confirmar();
    por_marcar_.clear();
    comentarios_.clear();
  }

 private:
  static constexpr const char* SQL_ENCOLAR = "INSERT INTO comentario_pendiente (uuid, contenido) VALUES (?1, ?2)";
  std::optional<detalle::Conexion> conexion_;
  std::vector<std::pair<std::string, int>> por_marcar_;
  std::vector<std::pair<std::string, std::string>> comentarios_;
  std::chrono::steady_clock::time_point desde_;
};

// Delivers the queued comments oldest first, each removed once the core took it; stops at the
// first one that fails, so that none overtakes another.
void entregar_comentarios(util::SesionHttp& sesion, Marcas& marcas, const std::optional<util::Json>& identificador) {
  detalle::Conexion& c = marcas.conexion();
  for (;;) {
    const auto primero = detalle::filas(c, "SELECT id, contenido FROM comentario_pendiente ORDER BY id LIMIT 1");
    if (primero.empty()) return;
    bool entregado = false;
    try {
      entregado = detalle::_postear_ingesta(sesion, primero[0]["contenido"].get<std::string>(), identificador);
    } catch (const util::Interrupcion&) {
      throw;
    } catch (const std::exception&) {
    }
    if (!entregado) return;
    detalle::filas(c, "DELETE FROM comentario_pendiente WHERE id = ?1", {primero[0]["id"]});
  }
}

long long sincronizar_al_nucleo(long long lote) {
  const std::optional<util::Json> identificador = identificador_de_subida();
  util::SesionHttp sesion;  // documents and comments of this run share one connection
  Marcas marcas;
  // Comments left from an earlier run go first: their documents are already on the core.
  entregar_comentarios(sesion, marcas, identificador);
  const long long por_subir = util::error_es_terminal() ? pendientes_de_sincronia() : 0;
  util::Progreso progreso("Subiendo capturas", lote < 0 ? por_subir : std::min(lote, por_subir));
  std::vector<std::string> avisados;
  long long subidos = 0;
  detalle::_recorrer_pendientes(lote, [&](const Registro& r) {
    progreso.avanzar();
    const std::optional<util::Json> datos = detalle::_datos_para_subir(r, avisados);
    if (!datos) return true;  // stays pending; the others go on
    util::Json cuerpo = {{"tenant", config::NUCLEO_TENANT},
                         {"externoId", r["uuid"]},
                         {"tipo", r["tipo"]},
                         {"confianza", r["confianza"]},
                         {"resumen", r["resumen"]},
                         {"texto", r["texto"]},
                         {"datos", *datos},
                         {"equipo", r["equipo"]},
                         {"superficie", "escritorio"},
                         {"creadoEn", r["creado_en"]}};
    if (identificador) cuerpo["identificador"] = *identificador;
    const util::RespuestaHttp respuesta =
        util::enviar_post(sesion, detalle::_peticion_al_nucleo("/api/documentos", util::json_linea(cuerpo), 30));
    const std::string uuid = r["uuid"].get<std::string>();
    switch (desenlace(respuesta)) {
      case Desenlace::detener:
        return false;
      case Desenlace::rechazado:
        marcas.anotar(uuid, RECHAZADO);
        return true;
      case Desenlace::subido:
        break;
    }
    ++subidos;
    const util::Json* comentario = datos->is_object() && datos->contains("comentario") ? &(*datos)["comentario"] : nullptr;
    if (!comentario || !comentario->is_string() || comentario->get_ref<const std::string&>().empty()) {
      marcas.anotar(uuid, SUBIDO);
      return true;
    }
    marcas.anotar_con_comentario(uuid, comentario->get<std::string>() + " (sobre " + texto_o_vacio(r["tipo"]) + ": " +
                                           texto_o_vacio(r["resumen"]) + ")");
    entregar_comentarios(sesion, marcas, identificador);
    return true;
  });
  marcas.confirmar();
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
