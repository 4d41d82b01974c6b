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
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>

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

// The marks of a run are kept a moment and committed together by a thread of their own: one disk
// sync for hundreds of records instead of one each, while the requests go on. A crash costs at
// most the marks of the last window, and those records go again with the same externoId, which
// the core takes as the same document. Only answers of the core are ever marked.
class Marcas {
 public:
  static constexpr std::size_t MAXIMO = 500;
  static constexpr auto VENTANA = std::chrono::milliseconds(250);

  Marcas() {
#ifndef _WIN32
    const util::HilosSinInterrupcion sin_senales;  // ending signals stay with the main thread
#endif
    hilo_ = std::thread([this] { escribir(); });
  }
  Marcas(const Marcas&) = delete;
  Marcas& operator=(const Marcas&) = delete;
  // Also on Ctrl+C and on errors: what the core already took is kept.
  ~Marcas() {
    try {
      confirmar();
    } catch (...) {
      // Left pending: the next run sends them again with the same externoId.
    }
    {
      const std::lock_guard<std::mutex> l(m_);
      fin_ = true;
    }
    cambio_.notify_all();
    hilo_.join();
  }

  void anotar(long long id, int estado) {
    const std::lock_guard<std::mutex> l(m_);
    if (error_) std::rethrow_exception(error_);
    if (por_marcar_.empty()) desde_ = std::chrono::steady_clock::now();
    por_marcar_.emplace_back(id, estado);
    if (por_marcar_.size() >= MAXIMO) cambio_.notify_all();
  }

  // The document's mark and its comment, queued for delivery, in one commit that is waited for: a
  // comment is kept from the moment its document counts as uploaded.
  void anotar_con_comentario(long long id, const std::string& uuid, const std::string& contenido) {
    {
      const std::lock_guard<std::mutex> l(m_);
      if (por_marcar_.empty()) desde_ = std::chrono::steady_clock::now();
      por_marcar_.emplace_back(id, SUBIDO);
      comentarios_.push_back({id, uuid, contenido});
    }
    confirmar();
  }

  // Waits until everything noted so far is committed.
  void confirmar() {
    std::unique_lock<std::mutex> l(m_);
    urgente_ = true;
    cambio_.notify_all();
    cambio_.wait(l, [this] { return error_ || (por_marcar_.empty() && comentarios_.empty() && !escribiendo_); });
    if (error_) std::rethrow_exception(error_);
  }

  // The main thread's own connection, for the queue of comments.
  detalle::Conexion& conexion() {
    if (!conexion_) conexion_.emplace(detalle::conectar());
    return *conexion_;
  }

 private:
  void escribir() {
    std::optional<detalle::Conexion> c;
    std::unique_lock<std::mutex> l(m_);
    for (;;) {
      cambio_.wait_for(l, VENTANA, [this] {
        return fin_ || urgente_ || por_marcar_.size() >= MAXIMO ||
               (!por_marcar_.empty() && std::chrono::steady_clock::now() - desde_ >= VENTANA);
      });
      if (!error_ && (!por_marcar_.empty() || !comentarios_.empty())) {
        std::vector<std::pair<long long, int>> marcas;
        std::vector<Comentario> comentarios;
        marcas.swap(por_marcar_);
        comentarios.swap(comentarios_);
        escribiendo_ = true;
        l.unlock();
        try {
          if (!c) {
            c.emplace(detalle::conectar());
            detalle::sin_interrupcion(*c);  // these writes keep what the core already took
          }
          detalle::Transaccion t(*c);
          if (!comentarios.empty() && c->version < 1) detalle::ejecutar(*c, detalle::ESQUEMA_COMENTARIOS);
          // Before the marks: a comment is queued only by the run whose mark is the one that counts.
          for (const auto& [id, uuid, contenido] : comentarios) detalle::filas(*c, SQL_ENCOLAR, {uuid, contenido, id});
          detalle::_aplicar_marcas(*c, marcas);
          t.confirmar();
          l.lock();
        } catch (...) {
          l.lock();
          error_ = std::current_exception();
        }
        escribiendo_ = false;
      }
      if (por_marcar_.empty() && comentarios_.empty()) urgente_ = false;
      cambio_.notify_all();
      if (fin_) return;
    }
  }

  // Another upload that sent the same document at the same time and marked it first queued its
  // comment already.
  static constexpr const char* SQL_ENCOLAR =
      "INSERT INTO comentario_pendiente (uuid, contenido) "
      "SELECT ?1, ?2 WHERE EXISTS (SELECT 1 FROM captura WHERE id = ?3 AND sincronizado = 0)";
  struct Comentario {
    long long id;
    std::string uuid, contenido;
  };
  std::optional<detalle::Conexion> conexion_;
  std::thread hilo_;
  std::mutex m_;
  std::condition_variable cambio_;
  std::vector<std::pair<long long, int>> por_marcar_;
  std::vector<Comentario> comentarios_;
  std::chrono::steady_clock::time_point desde_;
  bool urgente_ = false, escribiendo_ = false, fin_ = false;
  std::exception_ptr error_;
};

// How long a claim on a comment holds: longer than its request can last (15 s to connect and
// 15 s to answer), short enough that a comment claimed by a killed process goes on a later run.
constexpr long long SEGUNDOS_DE_RECLAMO = 90;
constexpr const char* SQL_PRIMER_COMENTARIO =
    "SELECT p.id, p.contenido, e.hasta > CAST(strftime('%s', 'now') AS INTEGER) AS ajeno "
    "FROM comentario_pendiente p LEFT JOIN comentario_en_entrega e ON e.id = p.id ORDER BY p.id LIMIT 1";
constexpr const char* SQL_RECLAMAR =
    "INSERT OR REPLACE INTO comentario_en_entrega (id, hasta) VALUES (?1, CAST(strftime('%s', 'now') AS INTEGER) + ?2)";

// The oldest queued comment, claimed for this process; nothing when the queue is empty or when
// another upload holds that comment (it then goes on with the queue, so that none overtakes another).
std::optional<Registro> reclamar_comentario(detalle::Conexion& c) {
  detalle::Transaccion t(c);
  const auto primero = detalle::filas(c, SQL_PRIMER_COMENTARIO);
  if (primero.empty() || primero[0]["ajeno"] == 1) return std::nullopt;
  detalle::filas(c, SQL_RECLAMAR, {primero[0]["id"], SEGUNDOS_DE_RECLAMO});
  t.confirmar();
  return primero[0];
}

// Delivers the queued comments oldest first, each claimed before it is sent and removed once the
// core took it; stops at the first one that fails, so that none overtakes another.
void entregar_comentarios(util::SesionHttp& sesion, Marcas& marcas, const std::optional<util::Json>& identificador) {
  detalle::Conexion& c = marcas.conexion();
  // An archive still waiting for its upgrade may not have the queue yet.
  if (c.version < 1 && detalle::filas(c, "SELECT 1 FROM sqlite_master WHERE name = 'comentario_pendiente'").empty())
    return;
  // Nor, in an archive upgraded by an older agent, the claims (made again by the writers' check).
  if (detalle::filas(c, "SELECT 1 FROM sqlite_master WHERE name = 'comentario_en_entrega'").empty())
    detalle::ejecutar(c, detalle::ESQUEMA_COMENTARIOS);
  for (;;) {
    const std::optional<Registro> comentario = reclamar_comentario(c);
    if (!comentario) return;
    const util::Json id = (*comentario)["id"];
    bool entregado = false;
    try {
      entregado = detalle::_postear_ingesta(sesion, (*comentario)["contenido"].get<std::string>(), identificador);
    } catch (const util::Interrupcion&) {
      try {
        detalle::filas(c, "DELETE FROM comentario_en_entrega WHERE id = ?1", {id});
      } catch (...) {
        // The claim lapses by itself.
      }
      throw;
    } catch (const std::exception&) {
    }
    detalle::Transaccion t(c);
    if (entregado) detalle::filas(c, "DELETE FROM comentario_pendiente WHERE id = ?1", {id});
    detalle::filas(c, "DELETE FROM comentario_en_entrega WHERE id = ?1", {id});
    t.confirmar();
    if (!entregado) return;
  }
}

// One record ready to go: its request body, and the comment to forward once the core took it.
struct Envio {
  long long id;
  std::string uuid;
  std::string cuerpo;
  std::optional<std::string> comentario;
};

// Reads the pending records and writes their bodies on a thread of its own, a little ahead of the
// requests: reading the archive and writing JSON take about as long as the core's answer on a
// fast network, so doing both at once nearly halves an upload run. The queue is short in records
// and in bytes, so memory stays small whatever the backlog and whatever the size of each record.
class Preparador {
 public:
  static constexpr std::size_t ADELANTO = 64;
  static constexpr std::size_t ADELANTO_BYTES = std::size_t{8} << 20;

  Preparador(long long lote, const std::optional<util::Json>& identificador) {
#ifndef _WIN32
    const util::HilosSinInterrupcion sin_senales;  // ending signals stay with the main thread
#endif
    hilo_ = std::thread([this, lote, identificador] { preparar(lote, identificador); });
  }
  Preparador(const Preparador&) = delete;
  Preparador& operator=(const Preparador&) = delete;
  ~Preparador() {
    {
      const std::lock_guard<std::mutex> l(m_);
      detenido_ = true;
    }
    cambio_.notify_all();
    hilo_.join();
  }

  // The next record, or nothing when there are no more; rethrows what stopped the reading.
  std::optional<Envio> siguiente() {
    std::unique_lock<std::mutex> l(m_);
    cambio_.wait(l, [this] { return !cola_.empty() || terminado_; });
    if (cola_.empty()) {
      if (error_) std::rethrow_exception(error_);
      return std::nullopt;
    }
    Envio e = std::move(cola_.front());
    cola_.pop_front();
    bytes_ -= e.cuerpo.size();
    cambio_.notify_all();
    return e;
  }

 private:
  void preparar(long long lote, const std::optional<util::Json>& identificador) {
    std::vector<std::string> avisados;
    try {
      detalle::_recorrer_pendientes(lote, [&](const Registro& r) {
        std::optional<Envio> e = preparar_envio(r, identificador, avisados);
        if (!e) return true;  // stays pending; the others go on
        std::unique_lock<std::mutex> l(m_);
        // One record larger than the byte bound still goes, alone in the queue.
        cambio_.wait(l, [this] {
          return (cola_.size() < ADELANTO && (cola_.empty() || bytes_ < ADELANTO_BYTES)) || detenido_;
        });
        if (detenido_) return false;
        bytes_ += e->cuerpo.size();
        cola_.push_back(std::move(*e));
        cambio_.notify_all();
        return true;
      });
    } catch (...) {
      const std::lock_guard<std::mutex> l(m_);
      error_ = std::current_exception();
    }
    {
      const std::lock_guard<std::mutex> l(m_);
      terminado_ = true;
    }
    cambio_.notify_all();
  }

  static std::optional<Envio> preparar_envio(const Registro& r, const std::optional<util::Json>& identificador,
                                             std::vector<std::string>& avisados) {
    const std::optional<util::Json> datos = detalle::_datos_para_subir(r, avisados);
    if (!datos) return std::nullopt;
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
    Envio e{r["id"].get<long long>(), r["uuid"].get<std::string>(), util::json_linea(cuerpo), std::nullopt};
    const util::Json* comentario = datos->is_object() && datos->contains("comentario") ? &(*datos)["comentario"] : nullptr;
    if (comentario && comentario->is_string() && !comentario->get_ref<const std::string&>().empty())
      e.comentario = comentario->get<std::string>() + " (sobre " + texto_o_vacio(r["tipo"]) + ": " +
                     texto_o_vacio(r["resumen"]) + ")";
    return e;
  }

  std::thread hilo_;
  std::mutex m_;
  std::condition_variable cambio_;
  std::deque<Envio> cola_;
  std::size_t bytes_ = 0;  // of the bodies in the queue
  bool detenido_ = false, terminado_ = false;
  std::exception_ptr error_;
};

long long sincronizar_al_nucleo(long long lote) {
  const std::optional<util::Json> identificador = identificador_de_subida();
  util::SesionHttp sesion;  // documents and comments of this run share one connection
  Marcas marcas;
  // Comments left from an earlier run go first: their documents are already on the core.
  entregar_comentarios(sesion, marcas, identificador);
  const long long por_subir = util::error_es_terminal() ? pendientes_de_sincronia() : 0;
  util::Progreso progreso("Subiendo capturas", lote < 0 ? por_subir : std::min(lote, por_subir));
  long long subidos = 0;
  Preparador preparador(lote, identificador);
  while (std::optional<Envio> e = preparador.siguiente()) {
    progreso.avanzar();
    const util::RespuestaHttp respuesta =
        util::enviar_post(sesion, detalle::_peticion_al_nucleo("/api/documentos", std::move(e->cuerpo), 30));
    const Desenlace d = desenlace(respuesta);
    if (d == Desenlace::detener) break;
    if (d == Desenlace::rechazado) {
      marcas.anotar(e->id, RECHAZADO);
      continue;
    }
    ++subidos;
    if (!e->comentario) {
      marcas.anotar(e->id, SUBIDO);
      continue;
    }
    marcas.anotar_con_comentario(e->id, e->uuid, *e->comentario);
    entregar_comentarios(sesion, marcas, identificador);
  }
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
