// The direct PostgreSQL upload: the pending records into the remote table `captura` in one
// transaction, over libpq opened at run time, and marked uploaded once it committed.
#include "captura/almacen.h"

#include "captura/config.h"
#include "captura/util/biblioteca.h"
#include "captura/util/interrupcion.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>
#ifndef _WIN32
#include <poll.h>
#else
#include <winsock2.h>
#endif

namespace captura::almacen {

namespace {

constexpr const char* INSERTAR =
    "INSERT INTO captura (uuid, creado_en, equipo, usuario, app, tipo, confianza, resumen, texto, datos, origen, "
    "ruta_imagen) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10::jsonb, $11, $12) ON CONFLICT (uuid) DO NOTHING";
constexpr const char* COLUMNAS[] = {"uuid",      "creado_en", "equipo", "usuario", "app",    "tipo",
                                    "confianza", "resumen",   "texto",  "datos",   "origen", "ruta_imagen"};
constexpr int N_COLUMNAS = 12;
// Statements queued before the pipeline is flushed to the server.
constexpr int TANDA = 256;

struct Pq : util::Componente {
  CAPTURA_FUNCION(PQconnectStart);
  CAPTURA_FUNCION(PQconnectPoll);
  CAPTURA_FUNCION(PQconninfo);
  CAPTURA_FUNCION(PQconninfoFree);
  CAPTURA_FUNCION(PQstatus);
  CAPTURA_FUNCION(PQerrorMessage);
  CAPTURA_FUNCION(PQfinish);
  CAPTURA_FUNCION(PQsocket);
  CAPTURA_FUNCION(PQsetnonblocking);
  CAPTURA_FUNCION(PQsendQueryParams);
  CAPTURA_FUNCION(PQsendPrepare);
  CAPTURA_FUNCION(PQsendQueryPrepared);
  CAPTURA_FUNCION(PQflush);
  CAPTURA_FUNCION(PQconsumeInput);
  CAPTURA_FUNCION(PQisBusy);
  CAPTURA_FUNCION(PQgetResult);
  CAPTURA_FUNCION(PQresultStatus);
  CAPTURA_FUNCION(PQresultErrorMessage);
  CAPTURA_FUNCION(PQresultErrorField);
  CAPTURA_FUNCION(PQclear);
  // Pipeline mode (libpq 14 and later); without it the statements go one at a time.
  CAPTURA_FUNCION(PQenterPipelineMode);
  CAPTURA_FUNCION(PQexitPipelineMode);
  CAPTURA_FUNCION(PQpipelineSync);
};

const Pq& cargar_pq() {
  static const Pq& p = *util::abrir_componente<Pq>({"libpq.so.5", "libpq.5.dylib", "libpq.dll"}, [](Pq& p) {
    CAPTURA_RESOLVER(p, PQconnectStart);
    CAPTURA_RESOLVER(p, PQconnectPoll);
    CAPTURA_RESOLVER(p, PQconninfo);
    CAPTURA_RESOLVER(p, PQconninfoFree);
    CAPTURA_RESOLVER(p, PQstatus);
    CAPTURA_RESOLVER(p, PQerrorMessage);
    CAPTURA_RESOLVER(p, PQfinish);
    CAPTURA_RESOLVER(p, PQsocket);
    CAPTURA_RESOLVER(p, PQsetnonblocking);
    CAPTURA_RESOLVER(p, PQsendQueryParams);
    CAPTURA_RESOLVER(p, PQsendPrepare);
    CAPTURA_RESOLVER(p, PQsendQueryPrepared);
    CAPTURA_RESOLVER(p, PQflush);
    CAPTURA_RESOLVER(p, PQconsumeInput);
    CAPTURA_RESOLVER(p, PQisBusy);
    CAPTURA_RESOLVER(p, PQgetResult);
    CAPTURA_RESOLVER(p, PQresultStatus);
    CAPTURA_RESOLVER(p, PQresultErrorMessage);
    CAPTURA_RESOLVER(p, PQresultErrorField);
    CAPTURA_RESOLVER(p, PQclear);
    CAPTURA_RESOLVER_OPCIONAL(p, PQenterPipelineMode);
    CAPTURA_RESOLVER_OPCIONAL(p, PQexitPipelineMode);
    CAPTURA_RESOLVER_OPCIONAL(p, PQpipelineSync);
    // The three come together or not at all.
    if (!p.PQenterPipelineMode || !p.PQexitPipelineMode || !p.PQpipelineSync) p.PQenterPipelineMode = nullptr;
  });
  return p;
}

std::string sin_salto_final(std::string texto) {
  while (!texto.empty() && (texto.back() == '\n' || texto.back() == ' ' || texto.back() == '\t')) texto.pop_back();
  return texto;
}

// One open connection to the server; closing it rolls back whatever was not committed.
struct ConexionPg {
  const Pq& pq;
  PGconn* c = nullptr;
  explicit ConexionPg(const Pq& p) : pq(p) {}
  ConexionPg(const ConexionPg&) = delete;
  ConexionPg& operator=(const ConexionPg&) = delete;
  ~ConexionPg() {
    if (c) pq.PQfinish(c);
  }
  std::string error() const { return sin_salto_final(pq.PQerrorMessage(c)); }
};

struct ResultadoPg {
  const Pq& pq;
  PGresult* r;
  ResultadoPg(const Pq& p, PGresult* res) : pq(p), r(res) {}
  ResultadoPg(const ResultadoPg&) = delete;
  ResultadoPg& operator=(const ResultadoPg&) = delete;
  ~ResultadoPg() {
    if (r) pq.PQclear(r);
  }
};

// The server's own words for a failed statement, without the position marks meant for a terminal,
// and the record that it was about when there was one.
std::string mensaje_de(const Pq& pq, const PGresult* r, const Registro* registro) {
  const char* primario = pq.PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY);
  const char* detalle = pq.PQresultErrorField(r, PG_DIAG_MESSAGE_DETAIL);
  std::string texto = primario ? primario : sin_salto_final(pq.PQresultErrorMessage(r));
  if (detalle && *detalle) texto += std::string(" (") + detalle + ")";
  if (!registro) return "PostgreSQL rechazó la subida: " + texto;
  return "La captura " + (*registro)["uuid"].get<std::string>() + " no entró en PostgreSQL: " + texto;
}

enum class Espera { leer, escribir, cualquiera };

// Waits until the server's socket is ready (or a deadline passes), watching Ctrl+C meanwhile.
// Gives false when the deadline passed.
bool esperar_socket(const ConexionPg& pg, Espera espera,
                    std::optional<std::chrono::steady_clock::time_point> limite = std::nullopt) {
  const int fd = pg.pq.PQsocket(pg.c);
  if (fd < 0) throw std::runtime_error(pg.error());
  const bool leer = espera != Espera::escribir, escribir = espera != Espera::leer;
  for (;;) {
    int ms = -1;
    if (limite) {
      const auto falta =
          std::chrono::duration_cast<std::chrono::milliseconds>(*limite - std::chrono::steady_clock::now());
      if (falta.count() <= 0) return false;
      ms = static_cast<int>(falta.count());
    }
#ifndef _WIN32
    pollfd fds[2] = {{fd, static_cast<short>((leer ? POLLIN : 0) | (escribir ? POLLOUT : 0)), 0},
                     {util::descriptor_interrupcion(), POLLIN, 0}};
    const int r = poll(fds, 2, ms);
#else
    WSAPOLLFD fds[1] = {
        {static_cast<SOCKET>(fd), static_cast<SHORT>((leer ? POLLRDNORM : 0) | (escribir ? POLLWRNORM : 0)), 0}};
    const int r = WSAPoll(fds, 1, ms < 0 || ms > 200 ? 200 : ms);  // short slices to notice Ctrl+C
#endif
    util::comprobar_interrupcion();
    if (r > 0) return true;
#ifndef _WIN32
    if (r < 0 && errno != EINTR) throw std::runtime_error("no se pudo esperar a PostgreSQL");
#else
    if (r == SOCKET_ERROR) throw std::runtime_error("no se pudo esperar a PostgreSQL (error " + std::to_string(WSAGetLastError()) + ")");
#endif
  }
}

// Sends what libpq holds, reading the answers meanwhile so that neither side blocks the other.
void enviar_todo(const ConexionPg& pg) {
  for (;;) {
    const int r = pg.pq.PQflush(pg.c);
    if (r == 0) return;
    if (r < 0) throw std::runtime_error(pg.error());
    esperar_socket(pg, Espera::cualquiera);
    if (!pg.pq.PQconsumeInput(pg.c)) throw std::runtime_error(pg.error());
  }
}

PGresult* siguiente_resultado(const ConexionPg& pg) {
  while (pg.pq.PQisBusy(pg.c)) {
    enviar_todo(pg);
    esperar_socket(pg, Espera::leer);
    if (!pg.pq.PQconsumeInput(pg.c)) throw std::runtime_error(pg.error());
  }
  return pg.pq.PQgetResult(pg.c);
}

// Reads the results of one statement sent outside a pipeline; gives the first error, or "".
std::string resultados_de_una(const ConexionPg& pg, const Registro* registro = nullptr) {
  std::string error;
  while (PGresult* r = siguiente_resultado(pg)) {
    ResultadoPg res(pg.pq, r);
    const ExecStatusType e = pg.pq.PQresultStatus(r);
    if (e != PGRES_COMMAND_OK && e != PGRES_TUPLES_OK && error.empty()) error = mensaje_de(pg.pq, r, registro);
  }
  return error;
}

void ordenar(const ConexionPg& pg, const char* sql) {
  if (!pg.pq.PQsendQueryParams(pg.c, sql, 0, nullptr, nullptr, nullptr, nullptr, 0))
    throw std::runtime_error(pg.error());
  enviar_todo(pg);
  const std::string error = resultados_de_una(pg);
  if (!error.empty()) throw std::runtime_error(error);
}

// The text form of one stored value for the server, or nothing for NULL.
std::optional<std::string> como_parametro(const util::Json& v) {
  if (v.is_null()) return std::nullopt;
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number_float()) {
    const double x = v.get<double>();
    if (std::isnan(x)) return "NaN";
    if (std::isinf(x)) return x > 0 ? "Infinity" : "-Infinity";
    return util::numero_real(x);
  }
  return util::json_linea(v);
}

struct Parametros {
  std::vector<std::optional<std::string>> textos;
  const char* punteros[N_COLUMNAS];
  explicit Parametros(const Registro& r) {
    for (const char* columna : COLUMNAS) textos.push_back(como_parametro(r[columna]));
    if (!textos[9] || textos[9]->empty()) textos[9] = "{}";  // datos
    for (int i = 0; i < N_COLUMNAS; ++i) punteros[i] = textos[i] ? textos[i]->c_str() : nullptr;
  }
};

bool enviar_insercion(const ConexionPg& pg, const Registro& r) {
  const Parametros p(r);
  return pg.pq.PQsendQueryPrepared(pg.c, "", N_COLUMNAS, p.punteros, nullptr, nullptr, 0);
}

// Every statement of the batch, pipelined; gives the first error, or "" when all completed.
std::string insertar_en_tubo(const ConexionPg& pg, const std::vector<Registro>& registros) {
  const Pq& pq = pg.pq;
  if (!pq.PQenterPipelineMode(pg.c)) throw std::runtime_error(pg.error());
  if (!pq.PQsendPrepare(pg.c, "", INSERTAR, N_COLUMNAS, nullptr)) throw std::runtime_error(pg.error());
  for (std::size_t i = 0; i < registros.size(); ++i) {
    if (!enviar_insercion(pg, registros[i])) throw std::runtime_error(pg.error());
    if (i % TANDA == TANDA - 1) enviar_todo(pg);
  }
  if (!pq.PQpipelineSync(pg.c)) throw std::runtime_error(pg.error());
  enviar_todo(pg);
  std::string error;
  // Each statement's results end with an empty one: -1 is the preparation, then each record.
  long long actual = -1;
  for (;;) {
    PGresult* r = siguiente_resultado(pg);
    if (!r) {
      if (pq.PQstatus(pg.c) == CONNECTION_BAD) throw std::runtime_error(pg.error());
      ++actual;
      continue;
    }
    ResultadoPg res(pq, r);
    const ExecStatusType e = pq.PQresultStatus(r);
    if (e == PGRES_PIPELINE_SYNC) break;
    // After a failure the server skips the rest up to the sync point.
    if (e != PGRES_COMMAND_OK && e != PGRES_PIPELINE_ABORTED && error.empty()) {
      const bool de_un_registro = actual >= 0 && actual < static_cast<long long>(registros.size());
      error = mensaje_de(pq, r, de_un_registro ? &registros[static_cast<std::size_t>(actual)] : nullptr);
    }
  }
  if (!pq.PQexitPipelineMode(pg.c)) throw std::runtime_error(pg.error());
  return error;
}

std::string insertar_de_a_una(const ConexionPg& pg, const std::vector<Registro>& registros) {
  const Pq& pq = pg.pq;
  if (!pq.PQsendPrepare(pg.c, "", INSERTAR, N_COLUMNAS, nullptr)) throw std::runtime_error(pg.error());
  enviar_todo(pg);
  if (std::string error = resultados_de_una(pg); !error.empty()) return error;
  for (const Registro& r : registros) {
    if (!enviar_insercion(pg, r)) throw std::runtime_error(pg.error());
    enviar_todo(pg);
    if (std::string error = resultados_de_una(pg, &r); !error.empty()) return error;
  }
  return "";
}

// A time-out written in the connection string; libpq leaves it to us while connecting step by step.
std::optional<std::chrono::seconds> plazo_de_conexion(const ConexionPg& pg) {
  std::optional<std::chrono::seconds> plazo;
  if (PQconninfoOption* opciones = pg.pq.PQconninfo(pg.c)) {
    for (PQconninfoOption* o = opciones; o->keyword; ++o) {
      if (std::string_view(o->keyword) != "connect_timeout" || !o->val) continue;
      try {
        const int s = std::stoi(o->val);
        if (s > 0) plazo = std::chrono::seconds(std::max(s, 2));  // libpq's own floor
      } catch (const std::exception&) {
      }
    }
    pg.pq.PQconninfoFree(opciones);
  }
  return plazo;
}

// Connects without blocking, so that Ctrl+C ends the wait for a server that does not answer.
std::unique_ptr<ConexionPg> _conectar_postgres() {
  if (!config::DATABASE_URL)
    throw std::runtime_error("Falta CAPTURA_DATABASE_URL. Mientras no esté, todo queda guardado en el buffer local.");
  const Pq& pq = cargar_pq();
  if (!pq)
    throw std::runtime_error(
        util::mensaje_de_falta(pq, "Falta el conector de Postgres. Instálalo con: sudo apt install libpq5"));
  auto pg = std::make_unique<ConexionPg>(pq);
  pg->c = pq.PQconnectStart(config::DATABASE_URL->c_str());
  if (!pg->c) throw std::runtime_error("libpq no pudo crear una conexión");
  if (pq.PQstatus(pg->c) == CONNECTION_BAD) throw std::runtime_error(pg->error());
  std::optional<std::chrono::steady_clock::time_point> limite;
  const auto plazo = plazo_de_conexion(*pg);
  if (plazo) limite = std::chrono::steady_clock::now() + *plazo;
  for (PostgresPollingStatusType e = PGRES_POLLING_WRITING;;) {
    if (e == PGRES_POLLING_OK) break;
    if (e == PGRES_POLLING_FAILED) throw std::runtime_error(pg->error());
    if (!esperar_socket(*pg, e == PGRES_POLLING_WRITING ? Espera::escribir : Espera::leer, limite))
      throw std::runtime_error("PostgreSQL no respondió en " + std::to_string(plazo->count()) +
                               " segundos al conectar");
    e = pq.PQconnectPoll(pg->c);
  }
  if (pq.PQsetnonblocking(pg->c, 1) != 0) throw std::runtime_error(pg->error());
  return pg;
}

}  // namespace

namespace detalle {

long long _sincronizar_a_postgres(long long lote) {
  const std::vector<Registro> pendientes = _pendientes(lote);
  if (pendientes.empty()) return 0;
  {
    const std::unique_ptr<ConexionPg> pg = _conectar_postgres();
    ordenar(*pg, "BEGIN");
    const std::string error =
        pg->pq.PQenterPipelineMode ? insertar_en_tubo(*pg, pendientes) : insertar_de_a_una(*pg, pendientes);
    if (!error.empty()) {
      try {
        ordenar(*pg, "ROLLBACK");
      } catch (const std::exception&) {
        // Closing the connection rolls back all the same.
      }
      throw std::runtime_error(error);
    }
    ordenar(*pg, "COMMIT");
  }
  // Only after the commit: a failure here leaves the records pending, and the conflict clause
  // skips them when the next run sends them again.
  std::vector<std::string> uuids;
  for (const Registro& r : pendientes) uuids.push_back(r["uuid"].get<std::string>());
  _marcar(uuids, 1);
  return static_cast<long long>(pendientes.size());
}

}  // namespace detalle

}  // namespace captura::almacen
