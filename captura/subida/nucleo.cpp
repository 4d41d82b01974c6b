// The upload target, and the upload to the core: each pending record, oldest first, to
// /api/documentos over one kept connection, marked at once by the answer.
#include "captura/subida.h"

#include "captura/almacen.h"
#include "captura/almacen/pendientes.h"
#include "captura/config.h"
#include "captura/subida/interno.h"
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

namespace captura::subida {

using almacen::Registro;
namespace sqlite = almacen::detalle;

namespace {

using almacen::Sincronia;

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

// Text as it is; any other value (null, a number written by hand) as nothing.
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

  void anotar(long long id, Sincronia estado) {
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
      por_marcar_.emplace_back(id, Sincronia::subida);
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
  sqlite::Conexion& conexion() {
    if (!conexion_) conexion_.emplace(sqlite::conectar());
    return *conexion_;
  }

 private:
  void escribir() {
    std::optional<sqlite::Conexion> c;
    std::unique_lock<std::mutex> l(m_);
    for (;;) {
      cambio_.wait_for(l, VENTANA, [this] {
        return fin_ || urgente_ || por_marcar_.size() >= MAXIMO ||
               (!por_marcar_.empty() && std::chrono::steady_clock::now() - desde_ >= VENTANA);
      });
      if (!error_ && (!por_marcar_.empty() || !comentarios_.empty())) {
        std::vector<std::pair<long long, Sincronia>> marcas;
        std::vector<almacen::ComentarioPorEncolar> comentarios;
        marcas.swap(por_marcar_);
        comentarios.swap(comentarios_);
        escribiendo_ = true;
        l.unlock();
        try {
          if (!c) {
            c.emplace(sqlite::conectar());
            sqlite::sin_interrupcion(*c);  // these writes keep what the core already took
          }
          sqlite::Transaccion t(*c);
          // Before the marks: a comment is queued only by the run whose mark is the one that counts.
          almacen::encolar_comentarios(*c, comentarios);
          almacen::aplicar_marcas(*c, marcas);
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

  std::optional<sqlite::Conexion> conexion_;
  std::thread hilo_;
  std::mutex m_;
  std::condition_variable cambio_;
  std::vector<std::pair<long long, Sincronia>> por_marcar_;
  std::vector<almacen::ComentarioPorEncolar> comentarios_;
  std::chrono::steady_clock::time_point desde_;
  bool urgente_ = false, escribiendo_ = false, fin_ = false;
  std::exception_ptr error_;
};

// How long a claim on a comment holds: longer than its request can last (15 s to connect and
// 15 s to answer), short enough that a comment claimed by a killed process goes on a later run.
constexpr long long SEGUNDOS_DE_RECLAMO = 90;

// Delivers the queued comments oldest first, each claimed before it is sent and removed once the
// core took it; stops at the first one that fails, so that none overtakes another.
void entregar_comentarios(util::SesionHttp& sesion, Marcas& marcas, const std::optional<util::Json>& identificador) {
  sqlite::Conexion& c = marcas.conexion();
  if (!almacen::hay_cola_de_comentarios(c)) return;
  for (;;) {
    const std::optional<almacen::ComentarioEnCola> comentario = almacen::reclamar_comentario(c, SEGUNDOS_DE_RECLAMO);
    if (!comentario) return;
    bool entregado = false;
    try {
      entregado = detalle::_postear_ingesta(sesion, comentario->contenido, identificador);
    } catch (const util::Interrupcion&) {
      try {
        almacen::soltar_comentario(c, comentario->id);
      } catch (...) {
        // The claim lapses by itself.
      }
      throw;
    } catch (const std::exception&) {
    }
    almacen::cerrar_comentario(c, comentario->id, entregado);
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
      almacen::recorrer_pendientes(lote, [&](const Registro& r) {
        std::optional<Envio> e = preparar_envio(r, identificador, avisados);
        if (!e) return true;  // stays pending; the others go on
        std::unique_lock<std::mutex> l(m_);
        // One record larger than the byte bound still goes, alone in the queue.
        cambio_.wait(
            l, [this] { return (cola_.size() < ADELANTO && (cola_.empty() || bytes_ < ADELANTO_BYTES)) || detenido_; });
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
    const std::optional<util::Json> datos = almacen::datos_para_subir(r, avisados);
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
    const util::Json* comentario = datos->is_object() && datos->contains("comentario") ? &(*datos)["comentario"]
                                                                                       : nullptr;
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
  const long long por_subir = util::error_es_terminal() ? almacen::pendientes_de_sincronia() : 0;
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
      marcas.anotar(e->id, Sincronia::rechazada);
      continue;
    }
    ++subidos;
    if (!e->comentario) {
      marcas.anotar(e->id, Sincronia::subida);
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

}  // namespace captura::subida
