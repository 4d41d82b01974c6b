// The direct PostgreSQL upload: the pending records into the remote table `captura` in one
// transaction, over libpq opened at run time, and marked uploaded once it committed.
#include "captura/almacen.h"

#include "captura/almacen/sqlite.h"
#include "captura/config.h"
#include "captura/util/biblioteca.h"
#include "captura/util/consola.h"
#include "captura/util/interrupcion.h"
#include "captura/util/json.h"
#include "captura/util/sistema.h"
#include "captura/util/texto.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>
#ifndef _WIN32
#include <poll.h>
#else
#include <winsock2.h>
#endif

namespace captura::almacen {

namespace {

constexpr const char* COLUMNAS[] = {"uuid",      "creado_en", "equipo", "usuario", "app",    "tipo",
                                    "confianza", "resumen",   "texto",  "datos",   "origen", "ruta_imagen"};
constexpr std::size_t DATOS = 9;  // the column sent as the stored JSON text

// The batch goes by COPY, the server's fastest road, straight into `captura`. COPY has no
// conflict clause, so when a uuid is already there (or `captura` is something COPY cannot fill,
// such as a view) the batch is sent again, in the same run, into a table of this session and
// moved into `captura` by one INSERT that skips the uuids the server holds.
constexpr const char* SQL_COPIAR_DIRECTO =
    "COPY captura (uuid, creado_en, equipo, usuario, app, tipo, confianza, resumen, texto, datos, origen, "
    "ruta_imagen) FROM STDIN";
// What sends the batch the other way: a unique value already present, an object COPY cannot write.
constexpr std::string_view ESTADOS_PARA_EL_PASO[] = {"23505", "42809"};
// The session's table takes the remote columns' own types, read from the catalogue (which needs
// no right to read `captura`), so a value that a column refuses fails inside the COPY, on its line.
constexpr const char* SQL_TABLA_DE_PASO = R"sql(
SELECT 'CREATE TEMP TABLE captura_subida ('
       || string_agg(quote_ident(c.nombre) || ' ' || coalesce(format_type(a.atttypid, a.atttypmod), 'text'),
                     ', ' ORDER BY c.n)
       || ') ON COMMIT DROP'
FROM unnest(ARRAY['uuid', 'creado_en', 'equipo', 'usuario', 'app', 'tipo', 'confianza', 'resumen', 'texto',
                  'datos', 'origen', 'ruta_imagen']) WITH ORDINALITY AS c (nombre, n)
LEFT JOIN pg_attribute a
  ON a.attrelid = 'captura'::regclass AND a.attname = c.nombre AND a.attnum > 0 AND NOT a.attisdropped
)sql";
constexpr const char* SQL_COPIAR_AL_PASO =
    "COPY pg_temp.captura_subida (uuid, creado_en, equipo, usuario, app, tipo, confianza, resumen, texto, datos, "
    "origen, ruta_imagen) FROM STDIN";
// A fresh table of the session is read back in the order it was written, so the rows reach
// `captura` oldest first.
constexpr const char* SQL_PASAR =
    "INSERT INTO captura (uuid, creado_en, equipo, usuario, app, tipo, confianza, resumen, texto, datos, origen, "
    "ruta_imagen) SELECT uuid, creado_en, equipo, usuario, app, tipo, confianza, resumen, texto, datos, origen, "
    "ruta_imagen FROM pg_temp.captura_subida ON CONFLICT (uuid) DO NOTHING";
// How COPY names the line that it refused ("COPY captura, line 5, column datos: ..."), the same
// in every language of the server's messages but for the word "line".
constexpr std::string_view CONTEXTOS_DE_COPIA[] = {"COPY captura, ", "COPY captura_subida, "};
// Bytes of rows handed to libpq at a time: large enough for few calls, small enough to stay light.
constexpr std::size_t TRAMO = 256 * 1024;

#define CAPTURA_FUNCIONES_DE_PQ(F) \
  F(PQconnectStart)                \
  F(PQconnectPoll)                 \
  F(PQconninfo)                    \
  F(PQconninfoFree)                \
  F(PQstatus)                      \
  F(PQhost)                        \
  F(PQport)                        \
  F(PQerrorMessage)                \
  F(PQfinish)                      \
  F(PQsocket)                      \
  F(PQsetnonblocking)              \
  F(PQsetNoticeReceiver)           \
  F(PQsendQuery)                   \
  F(PQflush)                       \
  F(PQconsumeInput)                \
  F(PQisBusy)                      \
  F(PQgetResult)                   \
  F(PQresultStatus)                \
  F(PQresultErrorMessage)          \
  F(PQresultErrorField)            \
  F(PQntuples)                     \
  F(PQnfields)                     \
  F(PQgetisnull)                   \
  F(PQgetvalue)                    \
  F(PQclear)                       \
  F(PQputCopyData)                 \
  F(PQputCopyEnd)
struct Pq : util::Componente {
  CAPTURA_MIEMBROS(CAPTURA_FUNCIONES_DE_PQ)
};

const Pq& cargar_pq() {
  static const Pq& p = *util::abrir_componente<Pq>({"libpq.so.5", "libpq.5.dylib", "libpq.dll"},
                                                   [](Pq& p) { CAPTURA_RESOLVER_LISTA(p, CAPTURA_FUNCIONES_DE_PQ); });
  return p;
}

std::string sin_salto_final(std::string texto) {
  while (!texto.empty() && (texto.back() == '\n' || texto.back() == ' ' || texto.back() == '\t')) texto.pop_back();
  return texto;
}

// libpq's message on one line: its lines (a hint on a second line, a third after a tab) joined.
std::string en_una_linea(std::string_view texto) {
  std::string linea;
  for (const std::string& parte : util::partir_lineas(std::string(texto))) {
    const std::string limpia = util::recortar(parte);
    if (!limpia.empty()) linea += (linea.empty() ? "" : " ") + limpia;
  }
  return linea;
}

// One open connection to the server; closing it rolls back whatever was not committed.
struct ConexionPg {
  const Pq& pq;
  PGconn* c = nullptr;
  bool conectada = false;  // the connection was made once: a failure now is a cut
  explicit ConexionPg(const Pq& p) : pq(p) {}
  ConexionPg(const ConexionPg&) = delete;
  ConexionPg& operator=(const ConexionPg&) = delete;
  ~ConexionPg() {
    if (c) pq.PQfinish(c);
  }
  // The server as host:port, or "" when libpq does not know it (an address it could not read).
  std::string servidor() const {
    const char* host = pq.PQhost(c);
    const char* puerto = pq.PQport(c);
    if (!host || !*host) return "";
    return std::string(host) + (puerto && *puerto ? std::string(":") + puerto : "");
  }
  // One Spanish line naming the server and what happened, then libpq's own words.
  std::string error() const {
    const std::string libpq = en_una_linea(pq.PQerrorMessage(c));
    // An address that libpq could not read names no server: its words say what is wrong with it.
    if (pq.PQstatus(c) != CONNECTION_BAD || servidor().empty()) return libpq;
    return (conectada ? "Se cortó la conexión con PostgreSQL en " : "No se pudo conectar con PostgreSQL en ") +
           servidor() + (libpq.empty() ? "." : ": " + libpq);
  }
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
// and the record that it was about when it is known.
std::string mensaje_de(const Pq& pq, const PGresult* r, const std::string* uuid) {
  const char* primario = pq.PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY);
  const char* detalle = pq.PQresultErrorField(r, PG_DIAG_MESSAGE_DETAIL);
  std::string texto = primario ? primario : sin_salto_final(pq.PQresultErrorMessage(r));
  if (detalle && *detalle) texto += std::string(" (") + detalle + ")";
  if (!uuid) return "PostgreSQL rechazó la subida: " + texto;
  return "La captura " + *uuid + " no entró en PostgreSQL: " + texto;
}

// The server's notices (a trigger's, say) as our warnings, never raw on the terminal.
void avisar_del_servidor(void* arg, const PGresult* r) {
  const Pq& pq = *static_cast<const Pq*>(arg);
  const char* primario = pq.PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY);
  util::advertir("PostgreSQL: " + (primario ? std::string(primario) : sin_salto_final(pq.PQresultErrorMessage(r))));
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

// What one statement gave: the first error, or "", and the single value of its one row, if any.
struct Respuesta {
  std::string error;
  std::string estado;  // its SQLSTATE
  std::optional<std::string> valor;
  bool cortada = false;  // the connection was lost: no row is to blame
};

// Reads the results of the statement sent last; `nombrar` names the record of a failure, when
// it can tell which.
Respuesta resultados(const ConexionPg& pg, const std::function<const std::string*(const PGresult*)>& nombrar = {}) {
  const Pq& pq = pg.pq;
  Respuesta d;
  while (PGresult* r = siguiente_resultado(pg)) {
    ResultadoPg res(pq, r);
    const ExecStatusType e = pq.PQresultStatus(r);
    if (e == PGRES_TUPLES_OK && pq.PQntuples(r) == 1 && pq.PQnfields(r) == 1 && !pq.PQgetisnull(r, 0, 0))
      d.valor = pq.PQgetvalue(r, 0, 0);
    if (e != PGRES_COMMAND_OK && e != PGRES_TUPLES_OK && d.error.empty()) {
      d.error = mensaje_de(pq, r, nombrar ? nombrar(r) : nullptr);
      const char* estado = pq.PQresultErrorField(r, PG_DIAG_SQLSTATE);
      d.estado = estado ? estado : "";
    }
    // A connection lost midway (a server restarting) leaves libpq giving the same failure again
    // and again; it is told as the cut it is.
    if (pq.PQstatus(pg.c) == CONNECTION_BAD) {
      d.error = pg.error();
      d.estado.clear();
      d.cortada = true;
      break;
    }
  }
  return d;
}

void mandar(const ConexionPg& pg, const char* sql) {
  if (!pg.pq.PQsendQuery(pg.c, sql)) throw std::runtime_error(pg.error());
  enviar_todo(pg);
}

Respuesta ordenar(const ConexionPg& pg, const char* sql) {
  mandar(pg, sql);
  Respuesta d = resultados(pg);
  if (!d.error.empty()) throw std::runtime_error(d.error);
  return d;
}

// Whether any of eight bytes may need an escape below: one under 0x10 (the controls escaped are
// among them) or a backslash. Most of a record has none, and is passed over eight bytes at a time.
bool hay_escape(std::uint64_t ocho) {
  constexpr std::uint64_t UNOS = 0x0101010101010101ULL, ALTOS = 0x8080808080808080ULL;
  const std::uint64_t barras = ocho ^ (UNOS * '\\');
  return ((((ocho - UNOS * 0x10) & ~ocho) | ((barras - UNOS) & ~barras)) & ALTOS) != 0;
}

// COPY's text form of one value: a backslash before the backslash, the tab and the line breaks,
// so that every record stays on its own line; a NUL, which no PostgreSQL text holds, as U+FFFD.
void anexar_escapado(std::string& linea, std::string_view v) {
  std::size_t desde = 0, i = 0;
  while (i < v.size()) {
    if (i + 8 <= v.size()) {
      std::uint64_t ocho;
      std::memcpy(&ocho, v.data() + i, 8);
      if (!hay_escape(ocho)) {
        i += 8;
        continue;
      }
    }
    const char* cambio;
    switch (v[i]) {
      case '\\': cambio = "\\\\"; break;
      case '\t': cambio = "\\t"; break;
      case '\n': cambio = "\\n"; break;
      case '\r': cambio = "\\r"; break;
      case '\0': cambio = "\xEF\xBF\xBD"; break;
      default: ++i; continue;
    }
    linea.append(v.substr(desde, i - desde));
    linea.append(cambio);
    desde = ++i;
  }
  linea.append(v.substr(desde));
}

// Bytes that are not UTF-8 (old rows, edits by hand) would make a UTF-8 database refuse the batch
// on every run; they go as U+FFFD.
void anexar_texto(std::string& linea, std::string_view v) {
  if (util::es_utf8_valido(v)) {
    anexar_escapado(linea, v);
  } else {
    anexar_escapado(linea, util::reparar_utf8(v));
  }
}

// One stored value as COPY takes it; NULL is \N.
void anexar_valor(std::string& linea, const util::Json& v) {
  if (v.is_null()) {
    linea += "\\N";
  } else if (v.is_string()) {
    anexar_texto(linea, v.get_ref<const std::string&>());
  } else if (v.is_number_float()) {
    const double x = v.get<double>();
    if (std::isnan(x)) {
      linea += "NaN";
    } else if (std::isinf(x)) {
      linea += x > 0 ? "Infinity" : "-Infinity";
    } else {
      linea += util::numero_real(x);
    }
  } else {
    anexar_texto(linea, util::json_linea(v));
  }
}

const util::Json& columna(const Registro& r, const char* nombre) {
  static const util::Json nulo;
  const auto i = r.find(nombre);
  return i == r.end() ? nulo : *i;
}

// A JSON text with its \u0000 escapes, which jsonb refuses, as \ufffd, as a NUL goes in the text
// columns. In valid JSON every backslash begins an escape, so walking them in pairs finds them all.
std::string sin_nul_escapado(std::string_view json) {
  std::string limpio;
  limpio.reserve(json.size());
  for (std::size_t i = 0; i < json.size(); ++i) {
    if (json[i] != '\\' || i + 1 >= json.size()) {
      limpio += json[i];
      continue;
    }
    if (json.substr(i, 6) == "\\u0000") {
      limpio += "\\ufffd";
      i += 5;
    } else {
      limpio.append(json.substr(i, 2));
      ++i;
    }
  }
  return limpio;
}

// The record as one line of COPY, or false when its `datos` is not JSON: it then stays out of the
// batch and pending, named once on standard error. Text that is not UTF-8 is repaired first, in
// `datos` too, so that such bytes alone never keep a record from going.
bool anexar_registro(std::string& linea, const Registro& r, std::vector<std::string>& avisados) {
  const util::Json& datos = columna(r, "datos");
  const bool datos_rotos = datos.is_string() && !util::es_utf8_valido(datos.get_ref<const std::string&>());
  const bool con_nul = datos.is_string() && datos.get_ref<const std::string&>().find("\\u0000") != std::string::npos;
  std::optional<util::Json> reparado;
  if (datos_rotos || con_nul) {
    reparado = r;
    const std::string& texto = datos.get_ref<const std::string&>();
    (*reparado)["datos"] = sin_nul_escapado(datos_rotos ? util::reparar_utf8(texto) : texto);
  }
  const Registro& registro = reparado ? *reparado : r;
  // Checking the text is enough to send it as it is stored; only a failure needs the full reading,
  // which names the record.
  const util::Json& texto = columna(registro, "datos");
  const bool legible = texto.is_string() && util::Json::accept(texto.get_ref<const std::string&>());
  if (!legible && !detalle::_datos_para_subir(registro, avisados)) return false;
  for (std::size_t i = 0; i < std::size(COLUMNAS); ++i) {
    if (i > 0) linea += '\t';
    const util::Json& v = columna(registro, COLUMNAS[i]);
    if (i == DATOS && (v.is_null() || (v.is_string() && v.get_ref<const std::string&>().empty()))) {
      linea += "{}";
    } else {
      anexar_valor(linea, v);
    }
  }
  linea += '\n';
  return true;
}

// Hands rows to libpq, waiting for the socket whenever its buffer is full.
void poner(const ConexionPg& pg, std::string& filas) {
  if (filas.empty()) return;
  for (;;) {
    const int r = pg.pq.PQputCopyData(pg.c, filas.data(), static_cast<int>(filas.size()));
    if (r == 1) break;
    if (r < 0) throw std::runtime_error(pg.error());
    esperar_socket(pg, Espera::escribir);
    if (pg.pq.PQflush(pg.c) < 0) throw std::runtime_error(pg.error());
  }
  enviar_todo(pg);
  filas.clear();
}

void terminar_copia(const ConexionPg& pg) {
  for (;;) {
    const int r = pg.pq.PQputCopyEnd(pg.c, nullptr);
    if (r == 1) break;
    if (r < 0) throw std::runtime_error(pg.error());
    esperar_socket(pg, Espera::escribir);
    if (pg.pq.PQflush(pg.c) < 0) throw std::runtime_error(pg.error());
  }
  enviar_todo(pg);
}

// The record on the line that COPY refused, from the context of its message.
const std::string* registro_de_la_linea(const Pq& pq, const PGresult* r, const std::vector<std::string>& uuids) {
  const char* contexto = pq.PQresultErrorField(r, PG_DIAG_CONTEXT);
  if (!contexto) return nullptr;
  const std::string_view c(contexto);
  std::size_t j = std::string_view::npos;
  for (std::string_view marca : CONTEXTOS_DE_COPIA)
    if (const auto i = c.find(marca); i != std::string_view::npos) j = i + marca.size();
  if (j == std::string_view::npos) return nullptr;
  while (j < c.size() && (c[j] < '0' || c[j] > '9')) ++j;
  std::size_t linea = 0;
  for (; j < c.size() && c[j] >= '0' && c[j] <= '9'; ++j) linea = linea * 10 + static_cast<std::size_t>(c[j] - '0');
  return linea >= 1 && linea <= uuids.size() ? &uuids[linea - 1] : nullptr;
}

// The record that a refused row belongs to, when the server's detail quotes the row: the uuid
// that shows first in it.
const std::string* registro_del_detalle(const Pq& pq, const PGresult* r, const std::vector<std::string>& uuids) {
  const char* detalle = pq.PQresultErrorField(r, PG_DIAG_MESSAGE_DETAIL);
  if (!detalle) return nullptr;
  const std::string_view d(detalle);
  const std::string* hallado = nullptr;
  std::size_t donde = std::string_view::npos;
  for (const std::string& u : uuids) {
    const auto i = d.find(u);
    if (i < donde || (i == donde && hallado && u.size() > hallado->size())) {
      donde = i;
      hallado = &u;
    }
  }
  return hallado;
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
        util::mensaje_de_falta(pq, "Falta el conector de Postgres. Instálalo con: " +
                                       util::como_instalar("libpq5", "el instalador de PostgreSQL para Windows "
                                                                     "(https://www.postgresql.org/download/windows/), "
                                                                     "con su carpeta bin en el PATH")));
  auto pg = std::make_unique<ConexionPg>(pq);
  pg->c = pq.PQconnectStart(config::DATABASE_URL->c_str());
  if (!pg->c) throw std::runtime_error("libpq no pudo crear una conexión");
  pq.PQsetNoticeReceiver(pg->c, avisar_del_servidor, const_cast<Pq*>(&pq));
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
  pg->conectada = true;
  return pg;
}

}  // namespace

namespace {

// The batch's marks, written while its rows go to the server, in a local transaction that commits
// only after the server's COMMIT and rolls back otherwise: they cost no time of their own, and
// nothing is marked that the server did not take. A large batch would hold the archive's write
// lock as long as its copy lasts, longer than a capture waits for it: its marks are written after
// the commit instead, as is a batch whose marks could not be written ahead. The marks can always
// be made again (the server skips what it holds), so their commit does not wait for the disk.
class MarcasDelLote {
 public:
  static constexpr long long ADELANTABLES = 50000;

  MarcasDelLote() = default;
  MarcasDelLote(const MarcasDelLote&) = delete;
  MarcasDelLote& operator=(const MarcasDelLote&) = delete;
  ~MarcasDelLote() {
    if (!hilo_.joinable()) return;
    ordenar(Orden::terminar);
    hilo_.join();
  }

  // Before the first row: how many the batch is expected to hold.
  void esperar(long long filas) {
    if (hilo_.joinable() || filas > ADELANTABLES) return;
#ifndef _WIN32
    const util::HilosSinInterrupcion sin_senales;  // ending signals stay with the main thread
#endif
    hilo_ = std::thread([this] { escribir(); });
  }

  void anotar(long long id) {
    ids_.push_back(id);
    if (!hilo_.joinable()) return;
    const std::lock_guard<std::mutex> l(m_);
    por_escribir_.push_back(id);
    if (por_escribir_.size() >= TANDA) cambio_.notify_all();
  }

  // The rows sent so far did not reach the server's table.
  void deshacer() {
    ids_.clear();
    if (hilo_.joinable()) ordenar(Orden::deshacer);
  }

  // After the server's COMMIT. Throws when the marks could not be written: the records then stay
  // pending, and the next run sends them again to be skipped there.
  void confirmar() {
    if ((hilo_.joinable() && ordenar(Orden::confirmar)) || ids_.empty()) return;
    detalle::_marcar(ids_, 1);
  }

  std::size_t cuantas() const { return ids_.size(); }

 private:
  enum class Orden { ninguna, confirmar, deshacer, terminar };
  static constexpr std::size_t TANDA = 256;

  // Gives the order to the thread and waits for it; true when it was carried out.
  bool ordenar(Orden orden) {
    std::unique_lock<std::mutex> l(m_);
    orden_ = orden;
    cambio_.notify_all();
    cambio_.wait(l, [this] { return orden_ == Orden::ninguna; });
    return hecha_;
  }

  void escribir() {
    std::optional<detalle::Conexion> c;
    std::optional<detalle::Transaccion> t;
    bool fallo = false;  // the transaction broke: only the order that ends it still counts
    try {
      c.emplace(detalle::conectar(false));
      detalle::sin_interrupcion(*c);  // whether they stay is decided by the main thread
      detalle::escritura_repetible(*c);
    } catch (const std::exception&) {
      c.reset();
      fallo = true;
    }
    std::unique_lock<std::mutex> l(m_);
    for (;;) {
      cambio_.wait(l, [this] { return por_escribir_.size() >= TANDA || orden_ != Orden::ninguna; });
      std::vector<std::pair<long long, int>> marcas;
      for (const long long id : por_escribir_) marcas.emplace_back(id, 1);
      por_escribir_.clear();
      const Orden orden = orden_;
      l.unlock();
      if (!fallo && !marcas.empty() && orden != Orden::deshacer && orden != Orden::terminar) {
        try {
          if (!t) t.emplace(*c);
          detalle::_aplicar_marcas(*c, marcas);
        } catch (const std::exception&) {
          fallo = true;
        }
      }
      bool hecha = false;
      if (orden == Orden::confirmar && !fallo && t) {
        try {
          t->confirmar();
          hecha = true;
        } catch (const std::exception&) {
        }
      }
      if (orden != Orden::ninguna) {
        t.reset();  // rolls back what was not committed
        fallo = !c;
      }
      l.lock();
      if (orden != Orden::ninguna) {
        hecha_ = hecha;
        orden_ = Orden::ninguna;
        cambio_.notify_all();
        if (orden == Orden::terminar) return;
      }
    }
  }

  std::vector<long long> ids_;  // every row of the batch as sent, for the marks after the commit
  std::thread hilo_;
  std::mutex m_;
  std::condition_variable cambio_;
  std::vector<long long> por_escribir_;
  Orden orden_ = Orden::ninguna;
  bool hecha_ = false;
};

// One run of the upload over one connection: the pending records streamed into COPY, a page at
// a time, so that memory stays small whatever the batch.
struct Subida {
  explicit Subida(long long l) : lote(l) {}
  long long lote;
  MarcasDelLote marcas;               // of the rows sent
  std::unique_ptr<ConexionPg> pg;
  std::vector<std::string> avisados;  // records already named for their unreadable `datos`
  std::vector<std::string> uuids;     // of the rows sent, in order: COPY's line numbers
  std::vector<long long> ids;         // the same rows' local ids
  std::string error;
  std::string estado;  // the SQLSTATE of the failure
  std::optional<std::size_t> rechazada;  // the row of the batch that the failure names, if it names one
  // The stretch of the pending records that this send takes: after `desde_id`, before `hasta_id`.
  long long desde_id = 0;
  std::optional<long long> hasta_id;
  long long vistos = 0;  // records of the stretch walked by the last send

  // Sends the batch into `captura`, or through the session's table; false when nothing was pending.
  bool enviar(bool directo) {
    uuids.clear();
    ids.clear();
    rechazada.reset();
    marcas.deshacer();
    std::string filas;
    std::optional<util::Progreso> progreso;
    bool empezada = false;
    vistos = 0;
    detalle::_recorrer_pendientes(lote, [&](const Registro& r) {
      const long long id = r.at("id").get<long long>();
      if (hasta_id && id >= *hasta_id) return false;
      ++vistos;
      if (!empezada) {
        empezada = true;
        if (!empezar(directo)) return false;
        const long long pendientes = pendientes_de_sincronia();
        const long long filas = lote < 0 ? pendientes : std::min(lote, pendientes);
        marcas.esperar(filas);
        if (util::error_es_terminal()) progreso.emplace("Subiendo a PostgreSQL", filas);
      }
      if (anexar_registro(filas, r, avisados)) {
        uuids.push_back(detalle::_uuid_de(r));
        ids.push_back(id);
        marcas.anotar(id);
      }
      if (filas.size() >= TRAMO) poner(*pg, filas);
      if (progreso) progreso->avanzar();
      return true;
    }, desde_id);
    if (!empezada) return false;
    if (!error.empty()) return true;  // the COPY did not begin
    poner(*pg, filas);
    terminar_copia(*pg);
    anotar(resultados(*pg, [&](const PGresult* r) { return nombrar(registro_de_la_linea(pg->pq, r, uuids)); }));
    if (error.empty() && !directo) {
      mandar(*pg, SQL_PASAR);
      anotar(resultados(*pg, [&](const PGresult* r) { return nombrar(registro_del_detalle(pg->pq, r, uuids)); }));
    }
    return true;
  }

  const std::string* nombrar(const std::string* uuid) {
    if (uuid) rechazada = static_cast<std::size_t>(uuid - uuids.data());
    return uuid;
  }

  // Opens the transaction and begins the COPY; false, with the server's error, when the COPY
  // could not begin (no such table or column, or an object COPY cannot fill).
  bool empezar(bool directo) {
    if (!pg) pg = _conectar_postgres();
    error.clear();
    estado.clear();
    ordenar(*pg, "BEGIN");
    if (!directo) {
      const Respuesta tabla = ordenar(*pg, SQL_TABLA_DE_PASO);
      if (!tabla.valor) throw std::runtime_error("PostgreSQL no describió la tabla captura");
      ordenar(*pg, tabla.valor->c_str());
    }
    mandar(*pg, directo ? SQL_COPIAR_DIRECTO : SQL_COPIAR_AL_PASO);
    PGresult* r = siguiente_resultado(*pg);
    if (!r) throw std::runtime_error(pg->error());
    const ResultadoPg res(pg->pq, r);
    if (pg->pq.PQresultStatus(r) == PGRES_COPY_IN) return true;
    const char* sqlstate = pg->pq.PQresultErrorField(r, PG_DIAG_SQLSTATE);
    anotar({mensaje_de(pg->pq, r, nullptr), sqlstate ? sqlstate : "", std::nullopt});
    resultados(*pg);
    return false;
  }

  void anotar(const Respuesta& d) {
    error = d.error;
    estado = d.estado;
    if (d.cortada) rechazada.reset();
  }

  bool va_por_el_paso() const {
    return std::find(std::begin(ESTADOS_PARA_EL_PASO), std::end(ESTADOS_PARA_EL_PASO), estado) !=
           std::end(ESTADOS_PARA_EL_PASO);
  }

  void deshacer() {
    try {
      ordenar(*pg, "ROLLBACK");
    } catch (const std::exception&) {
      // Closing the connection rolls back all the same.
      pg.reset();
    }
  }
};

}  // namespace

namespace detalle {

long long _sincronizar_a_postgres(long long lote) {
  Subida s(lote);
  long long subidas = 0;
  // A record that the server refuses stays pending, named on standard error, and the others go:
  // the records before it, which the server took, are sent again and committed, and the run goes
  // on after it. Each good record travels at most twice, however many are refused.
  for (bool directo = true;;) {
    const bool algo = s.enviar(directo);
    if (algo && !s.error.empty()) {
      s.deshacer();
      if (directo && s.va_por_el_paso()) {
        directo = false;
      } else if (s.rechazada) {
        util::advertir(s.error + "; queda pendiente.");
        s.hasta_id = s.ids[*s.rechazada];
      } else {
        throw std::runtime_error(s.error);
      }
      continue;
    }
    if (algo) {
      ordenar(*s.pg, "COMMIT");
      // Only after the commit: a failure here leaves the records pending, and the conflict clause
      // skips them when the next run sends them again.
      s.marcas.confirmar();
      subidas += static_cast<long long>(s.marcas.cuantas());
    }
    if (!s.hasta_id) break;
    // The stretch before the refused record is done: on with the records after it.
    if (s.lote >= 0) s.lote = std::max(0LL, s.lote - s.vistos - 1);
    s.desde_id = *s.hasta_id;
    s.hasta_id.reset();
    if (s.lote == 0) break;
  }
  s.pg.reset();
  return subidas;
}

}  // namespace detalle

}  // namespace captura::almacen
