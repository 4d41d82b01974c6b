// The archive's SQLite layer (see sqlite.h).
#include "captura/almacen/sqlite.h"

#include "captura/config.h"
#include "captura/util/consola.h"
#include "captura/util/interrupcion.h"
#include "captura/util/texto.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <thread>
#ifndef _WIN32
#include <poll.h>
#endif

namespace captura::almacen::detalle {

namespace {

// SQLite's own busy wait sleeps without looking at Ctrl+C; this one waits as long in short
// steps and gives up at once when the person interrupts.
int esperar_cerrojo(void*, int intentos) {
  static constexpr int PASOS_MS[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};
  const int total_ms = static_cast<int>(espera_por_cerrojo.count());
  int pasado = 0;
  for (int i = 0; i < intentos; ++i) pasado += PASOS_MS[i < 12 ? i : 11];
  if (pasado >= total_ms || util::interrumpido()) return 0;
  const int paso_ms = std::min(PASOS_MS[intentos < 12 ? intentos : 11], total_ms - pasado);
#ifdef _WIN32
  std::this_thread::sleep_for(std::chrono::milliseconds(paso_ms));
#else
  pollfd f{util::descriptor_interrupcion(), POLLIN, 0};
  poll(&f, 1, paso_ms);
#endif
  return util::interrumpido() ? 0 : 1;
}

int mirar_interrupcion(void*) { return util::interrumpido() ? 1 : 0; }

}  // namespace

Conexion::~Conexion() {
  if (db) sqlite3_close_v2(db);
}

Sentencia::~Sentencia() {
  if (st) sqlite3_finalize(st);
}

void comprobar(Conexion& c, int codigo) {
  if (codigo == SQLITE_OK || codigo == SQLITE_ROW || codigo == SQLITE_DONE) return;
  util::comprobar_interrupcion();
  throw ErrorSQLite(codigo & 0xFF, c.db ? sqlite3_errmsg(c.db) : sqlite3_errstr(codigo));
}

namespace {

// What version 1 adds: undelivered comments, counts per kind and sync state kept by triggers in
// the same transaction as every change (the status report reads a few rows instead of every
// record), prefix indexes of one to four characters for the full-text index, and a trigram
// index for the substring search. Each piece can also be made again on its own when one of its
// objects went missing (see reparar()); the two indexes are filled by llenar_indices() below.
constexpr const char* ESQUEMA_CUENTAS = R"sql(
CREATE TABLE IF NOT EXISTS captura_cuenta (
  tipo TEXT,
  sincronizado INTEGER NOT NULL,
  cuenta INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_captura_cuenta ON captura_cuenta (tipo, sincronizado);
CREATE TRIGGER IF NOT EXISTS captura_cuenta_alta AFTER INSERT ON captura BEGIN
  INSERT INTO captura_cuenta (tipo, sincronizado, cuenta) SELECT NEW.tipo, NEW.sincronizado, 0
    WHERE NOT EXISTS (SELECT 1 FROM captura_cuenta WHERE tipo IS NEW.tipo AND sincronizado = NEW.sincronizado);
  UPDATE captura_cuenta SET cuenta = cuenta + 1 WHERE tipo IS NEW.tipo AND sincronizado = NEW.sincronizado;
END;
CREATE TRIGGER IF NOT EXISTS captura_cuenta_baja AFTER DELETE ON captura BEGIN
  UPDATE captura_cuenta SET cuenta = cuenta - 1 WHERE tipo IS OLD.tipo AND sincronizado = OLD.sincronizado;
END;
CREATE TRIGGER IF NOT EXISTS captura_cuenta_cambio AFTER UPDATE OF tipo, sincronizado ON captura
WHEN OLD.tipo IS NOT NEW.tipo OR OLD.sincronizado IS NOT NEW.sincronizado BEGIN
  INSERT INTO captura_cuenta (tipo, sincronizado, cuenta) SELECT NEW.tipo, NEW.sincronizado, 0
    WHERE NOT EXISTS (SELECT 1 FROM captura_cuenta WHERE tipo IS NEW.tipo AND sincronizado = NEW.sincronizado);
  UPDATE captura_cuenta SET cuenta = cuenta + 1 WHERE tipo IS NEW.tipo AND sincronizado = NEW.sincronizado;
  UPDATE captura_cuenta SET cuenta = cuenta - 1 WHERE tipo IS OLD.tipo AND sincronizado = OLD.sincronizado;
END;
DELETE FROM captura_cuenta;
INSERT INTO captura_cuenta (tipo, sincronizado, cuenta)
  SELECT tipo, sincronizado, COUNT(*) FROM captura GROUP BY tipo, sincronizado;
)sql";
constexpr const char* ESQUEMA_TEXTO_COMPLETO = R"sql(
DROP TABLE IF EXISTS captura_fts;
CREATE VIRTUAL TABLE captura_fts USING fts5 (texto, resumen, content='captura', content_rowid='id', prefix='1 2 3 4');
)sql";
constexpr const char* ESQUEMA_TRIGRAMAS = R"sql(
DROP TABLE IF EXISTS captura_trigramas;
CREATE VIRTUAL TABLE captura_trigramas USING fts5 (texto, content='captura', content_rowid='id', tokenize='trigram', detail='none');
CREATE TRIGGER IF NOT EXISTS captura_trigramas_alta AFTER INSERT ON captura BEGIN
  INSERT INTO captura_trigramas (rowid, texto) VALUES (NEW.id, NEW.texto);
END;
CREATE TRIGGER IF NOT EXISTS captura_trigramas_baja AFTER DELETE ON captura BEGIN
  INSERT INTO captura_trigramas (captura_trigramas, rowid, texto) VALUES ('delete', OLD.id, OLD.texto);
END;
CREATE TRIGGER IF NOT EXISTS captura_trigramas_cambio AFTER UPDATE OF texto ON captura BEGIN
  INSERT INTO captura_trigramas (captura_trigramas, rowid, texto) VALUES ('delete', OLD.id, OLD.texto);
  INSERT INTO captura_trigramas (rowid, texto) VALUES (NEW.id, NEW.texto);
END;
)sql";

// The RUTs of a record's `datos` (its list `ruts`, its `rut`, the stamp's two), each written the one
// way a search asks for it: the digits and the check character, without dots, hyphen, blanks or
// leading zeros, k in lower case. A `datos` that is not JSON has none, rather than failing the write.
#define CAPTURA_RUT_ESCRITO "ltrim(lower(replace(replace(replace(trim(j.value), '.', ''), '-', ''), ' ', '')), '0')"
#define CAPTURA_RUTS_EN(DATOS)                            \
  "json_tree(CASE WHEN json_valid(" DATOS ") THEN " DATOS \
  " ELSE '{}' END) AS j WHERE j.type = 'text' "           \
  "AND (j.path = '$.ruts' OR j.key IN ('rut', 'rut_emisor', 'rut_receptor'))"
#define CAPTURA_FORMA_DE_RUT \
  "length(rut) >= 2 AND substr(rut, 1, length(rut) - 1) NOT GLOB '*[^0-9]*' AND substr(rut, -1) GLOB '[0-9k]'"
#define CAPTURA_RUTS_DE(DATOS) \
  "SELECT rut FROM (SELECT " CAPTURA_RUT_ESCRITO " AS rut FROM " CAPTURA_RUTS_EN(DATOS) ") " \
                                                                                        "WHERE " CAPTURA_FORMA_DE_RUT

// What version 2 adds: every record's RUTs in one index, kept by triggers in the same transaction
// as every insert, change and deletion (whichever agent or program writes), so that a RUT written
// in any form is found with one jump into it, newest first; then filled from the records there are.
constexpr const char* ESQUEMA_2 =
    "CREATE TABLE IF NOT EXISTS captura_rut (rut TEXT NOT NULL, id INTEGER NOT NULL, PRIMARY KEY (rut, id)) "
    "WITHOUT ROWID;\n"
    "CREATE TRIGGER IF NOT EXISTS captura_rut_alta AFTER INSERT ON captura BEGIN "
    "INSERT OR IGNORE INTO captura_rut (rut, id) SELECT rut, NEW.id FROM (" CAPTURA_RUTS_DE("NEW.datos") "); END;\n"
    "CREATE TRIGGER IF NOT EXISTS captura_rut_baja AFTER DELETE ON captura BEGIN "
    "DELETE FROM captura_rut WHERE id = OLD.id AND rut IN (" CAPTURA_RUTS_DE("OLD.datos") "); END;\n"
    "CREATE TRIGGER IF NOT EXISTS captura_rut_cambio AFTER UPDATE OF datos ON captura BEGIN "
    "DELETE FROM captura_rut WHERE id = OLD.id AND rut IN (" CAPTURA_RUTS_DE("OLD.datos") "); "
    "INSERT OR IGNORE INTO captura_rut (rut, id) SELECT rut, NEW.id FROM (" CAPTURA_RUTS_DE("NEW.datos") "); END;\n"
    "DELETE FROM captura_rut;\n"
    "INSERT OR IGNORE INTO captura_rut (rut, id) SELECT rut, id FROM (SELECT " CAPTURA_RUT_ESCRITO " AS rut, c.id AS id "
    "FROM captura AS c, " CAPTURA_RUTS_EN("c.datos") ") WHERE " CAPTURA_FORMA_DE_RUT ";\n";

// Every object of the schema by version, grouped by the piece that makes it again. A piece whose
// object went missing (a hand-made DROP, a tool that copied part of the file) is run whole: a
// derived index or count without its trigger would have gone stale, so it is rebuilt too.
struct Pieza {
  int desde_version;
  const char* guion;  // nullptr: the first schema's script, whose objects are all IF NOT EXISTS
  bool llenar_texto, llenar_trigramas;
  std::vector<std::string_view> objetos;
};
const Pieza PIEZAS[] = {
    {0, nullptr, false, false, {"captura", "idx_captura_tipo", "idx_captura_sync", "gasto_ia"}},
    {0, nullptr, true, false, {"captura_fts"}},
    {1, ESQUEMA_COMENTARIOS, false, false, {"comentario_pendiente", "comentario_en_entrega"}},
    {1,
     ESQUEMA_CUENTAS,
     false,
     false,
     {"captura_cuenta", "idx_captura_cuenta", "captura_cuenta_alta", "captura_cuenta_baja", "captura_cuenta_cambio"}},
    {1,
     ESQUEMA_TRIGRAMAS,
     false,
     true,
     {"captura_trigramas", "captura_trigramas_alta", "captura_trigramas_baja", "captura_trigramas_cambio"}},
    {2, ESQUEMA_2, false, false, {"captura_rut", "captura_rut_alta", "captura_rut_baja", "captura_rut_cambio"}},
};

// Records indexed per statement while the indexes are filled, so progress can be shown.
constexpr long long TRAMO = 20000;
// From this many records on the upgrade takes long enough to say why the command waits.
constexpr long long AVISAR_DESDE = 10000;

int version_de(Conexion& c) {
  Sentencia s = sentencia(c, "PRAGMA user_version");
  return paso(s) ? sqlite3_column_int(s.st, 0) : 0;
}

// A write-ahead log commits with one sync instead of several and lets readers read while a
// capture is written. Some file systems refuse it (no shared memory); the file then stays in
// its rollback journal, which is slower but loses nothing.
void pasar_a_wal(Conexion& c) {
  sqlite3_stmt* st = nullptr;
  bool wal = false;
  if (sqlite3_prepare_v2(c.db, "PRAGMA journal_mode=WAL", -1, &st, nullptr) == SQLITE_OK &&
      sqlite3_step(st) == SQLITE_ROW) {
    const auto* modo = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    wal = modo && std::string_view(modo) == "wal";
  }
  sqlite3_finalize(st);
  if (!wal) sqlite3_exec(c.db, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
  c.wal = wal;
}

// Fills the indexes asked for from the records, a stretch of ids at a time, with progress on a terminal.
void llenar_indices(Conexion& c, bool texto = true, bool trigramas = true) {
  Sentencia rango = sentencia(c, "SELECT coalesce(min(id), 0), coalesce(max(id), 0), COUNT(*) FROM captura");
  paso(rango);
  const long long desde = sqlite3_column_int64(rango.st, 0), hasta = sqlite3_column_int64(rango.st, 1),
                  total = sqlite3_column_int64(rango.st, 2);
  if (total == 0) return;
  if (total >= AVISAR_DESDE)
    util::advertir("actualizando el archivo de capturas para búsquedas rápidas (" +
                   util::formatear_pesos(static_cast<double>(total), 0) + " capturas); se hace una sola vez.");
  util::Progreso progreso("Actualizando el archivo", total);
  Sentencia fts = sentencia(c,
                            "INSERT INTO captura_fts (rowid, texto, resumen) SELECT id, texto, resumen FROM captura "
                            "WHERE id >= ?1 AND id < ?2");
  Sentencia tri = sentencia(c,
                            "INSERT INTO captura_trigramas (rowid, texto) SELECT id, texto FROM captura "
                            "WHERE id >= ?1 AND id < ?2");
  std::vector<Sentencia*> llenar;
  if (texto) llenar.push_back(&fts);
  if (trigramas) llenar.push_back(&tri);
  for (long long a = desde; a <= hasta; a += TRAMO) {
    for (Sentencia* s : llenar) {
      comprobar(c, sqlite3_reset(s->st));
      comprobar(c, sqlite3_bind_int64(s->st, 1, a));
      comprobar(c, sqlite3_bind_int64(s->st, 2, a + TRAMO));
      paso(*s);
    }
    progreso.avanzar(sqlite3_changes64(c.db));  // the records of this stretch
  }
}

// Takes the write lock for the schema's own work; false when another writer still holds it after
// the wait, which leaves that work to a later command.
bool empezar_o_ceder(Conexion& c) {
  try {
    ejecutar(c, "BEGIN IMMEDIATE");
  } catch (const ErrorSQLite& e) {
    if (e.codigo == SQLITE_BUSY || e.codigo == SQLITE_LOCKED) return false;
    throw;
  }
  return true;
}

// Brings the file to the current version in one transaction: a crash half-way leaves it as it
// was. Another process writing at the same time makes it wait like any write; one that is still
// busy after the wait leaves the upgrade to a later command, and this one works with the old form.
void actualizar(Conexion& c) {
  if (!empezar_o_ceder(c)) return;
  Transaccion t(c, Transaccion::ya_empezada);
  ejecutar(c, ESQUEMA_LOCAL);
  const int v = version_de(c);
  if (v < 1) {
    for (const char* guion : {ESQUEMA_COMENTARIOS, ESQUEMA_CUENTAS, ESQUEMA_TEXTO_COMPLETO, ESQUEMA_TRIGRAMAS})
      ejecutar(c, guion);
    llenar_indices(c);
  }
  if (v < 2) ejecutar(c, ESQUEMA_2);
  if (v < VERSION_ESQUEMA) ejecutar(c, ("PRAGMA user_version = " + std::to_string(VERSION_ESQUEMA)).c_str());
  t.confirmar();
  c.version = std::max(v, VERSION_ESQUEMA);
}

// The pieces of the schema of this version that miss an object, in one read of sqlite_master.
std::vector<const Pieza*> piezas_que_faltan(Conexion& c) {
  std::vector<std::string> nombres;
  for (const Registro& f : filas(c, "SELECT name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%'"))
    if (f["name"].is_string()) nombres.push_back(f["name"].get<std::string>());
  std::vector<const Pieza*> faltan;
  for (const Pieza& p : PIEZAS) {
    if (p.desde_version > c.version) continue;
    const bool completa = std::all_of(p.objetos.begin(), p.objetos.end(), [&](std::string_view o) {
      return std::find(nombres.begin(), nombres.end(), o) != nombres.end();
    });
    if (!completa) faltan.push_back(&p);
  }
  return faltan;
}

// Makes again, as the upgrade would, every piece that misses an object, in one transaction. A
// writer still busy after the wait leaves it to a later command; meanwhile this one goes on.
void reparar(Conexion& c) {
  if (!empezar_o_ceder(c)) return;
  Transaccion t(c, Transaccion::ya_empezada);
  bool texto = false, trigramas = false;
  for (const Pieza* p : piezas_que_faltan(c)) {  // read again inside the lock: another may have done it
    if (p->llenar_texto) {
      ejecutar(c, c.version >= 1 ? ESQUEMA_TEXTO_COMPLETO : ESQUEMA_LOCAL);
    } else {
      ejecutar(c, p->guion ? p->guion : ESQUEMA_LOCAL);
    }
    texto = texto || p->llenar_texto;
    trigramas = trigramas || p->llenar_trigramas;
  }
  if (texto || trigramas) llenar_indices(c, texto, trigramas);
  t.confirmar();
}

// The archive's path as an SQLite URI: an absolute path after "file://", with the characters
// that URIs give a meaning escaped.
std::string uri_del_archivo() {
  std::string ruta = config::BD_LOCAL.generic_string(), uri = "file://";
  if (ruta.empty() || ruta.front() != '/') uri += '/';  // a Windows drive letter
  for (const char ch : ruta) {
    if (ch == '%' || ch == '?' || ch == '#') {
      static constexpr char HEX[] = "0123456789ABCDEF";
      uri += '%';
      uri += HEX[static_cast<unsigned char>(ch) >> 4];
      uri += HEX[static_cast<unsigned char>(ch) & 0x0F];
    } else {
      uri += ch;
    }
  }
  return uri;
}

Conexion abrir(int banderas, bool inmutable = false) {
  Conexion c;
  // A file that nobody can change (its folder is read-only) is read without the shared-memory
  // companion that the write-ahead log otherwise needs next to it.
  const std::string ruta = inmutable ? uri_del_archivo() + "?immutable=1" : config::BD_LOCAL.string();
  const int r =
      sqlite3_open_v2(ruta.c_str(), &c.db, banderas | SQLITE_OPEN_NOMUTEX | (inmutable ? SQLITE_OPEN_URI : 0), nullptr);
  comprobar(c, r);
  sqlite3_busy_handler(c.db, esperar_cerrojo, nullptr);
  sqlite3_progress_handler(c.db, 10000, mirar_interrupcion, nullptr);
  return c;
}

}  // namespace

namespace {

// Whether a file can be made in the folder: the one sure test on every system, read-only mounts
// and access lists included.
bool carpeta_escribible(const std::filesystem::path& carpeta) {
  const std::filesystem::path prueba = carpeta / ".captura-escritura";
  std::FILE* f = std::fopen(prueba.string().c_str(), "wb");
  if (!f) return false;
  std::fclose(f);
  std::error_code ec;
  std::filesystem::remove(prueba, ec);
  return true;
}

[[noreturn]] void no_se_puede_escribir(const ErrorSQLite& e) {
  if (!carpeta_escribible(config::DIR_DATOS))
    throw std::runtime_error("No se puede escribir en la carpeta de datos " + config::DIR_DATOS.string() +
                             " (¿es de solo lectura?); las capturas no se pueden guardar ahí.");
  throw e;
}

}  // namespace

Conexion conectar(bool con_esquema) {
  config::preparar_directorios();
  std::error_code ec;
  const bool nuevo = !std::filesystem::exists(config::BD_LOCAL, ec);
  try {
    Conexion c = abrir(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    // SQLite creates the file with the process's default mode; narrow it before anything is written.
    if (nuevo) config::cerrar_permisos();
    pasar_a_wal(c);
    c.version = version_de(c);
    if (con_esquema && c.version < VERSION_ESQUEMA) actualizar(c);
    // Every operation makes again what is missing; the check is one read of sqlite_master.
    if (!piezas_que_faltan(c).empty()) reparar(c);
    return c;
  } catch (const ErrorSQLite& e) {
    if (e.codigo != SQLITE_CANTOPEN && e.codigo != SQLITE_READONLY && e.codigo != SQLITE_IOERR &&
        e.codigo != SQLITE_PERM)
      throw;
    no_se_puede_escribir(e);
  }
}

Conexion conectar_para_leer() {
  config::preparar_directorios();
  std::error_code ec;
  if (std::filesystem::exists(config::BD_LOCAL, ec)) {
    std::optional<Conexion> c;
    try {
      c.emplace(abrir(SQLITE_OPEN_READONLY));
      c->version = version_de(*c);
    } catch (const ErrorSQLite& e) {
      // A folder that nobody can write (a read-only mount) cannot hold the log's shared memory;
      // no one changes the file there, so it is read as it stands.
      c.reset();
      if (e.codigo == SQLITE_CANTOPEN && !carpeta_escribible(config::DIR_DATOS)) {
        c.emplace(abrir(SQLITE_OPEN_READONLY, true));
        c->version = version_de(*c);
      }
    }
    if (c && c->version >= VERSION_ESQUEMA) {
      const std::vector<const Pieza*> faltan = piezas_que_faltan(*c);
      if (faltan.empty()) return std::move(*c);
      try {
        return conectar();  // the writer makes again what is missing
      } catch (const std::exception&) {
        // It cannot be mended here: when the readings need what is missing, the first schema's
        // queries, which need none of what came later, give the right answers.
        if (std::any_of(faltan.begin(), faltan.end(), [](const Pieza* p) { return p->guion != ESQUEMA_COMENTARIOS; }))
          c->version = 0;
        return std::move(*c);
      }
    }
  }
  return conectar();
}

void sin_interrupcion(Conexion& c) {
  sqlite3_progress_handler(c.db, 0, nullptr, nullptr);
  sqlite3_busy_timeout(c.db, static_cast<int>(espera_por_cerrojo.count()));
}

void escritura_repetible(Conexion& c) {
  // Only the log keeps the file whole without the syncs; the rollback journal needs them all.
  if (!c.wal) return;
  ejecutar(c, "PRAGMA synchronous = NORMAL; PRAGMA wal_autocheckpoint = 0");
  sqlite3_db_config(c.db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  // What an earlier run left in the log goes into the file now, without waiting for anyone.
  sqlite3_wal_checkpoint_v2(c.db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
}

void ejecutar(Conexion& c, const char* sql) {
  char* error = nullptr;
  const int r = sqlite3_exec(c.db, sql, nullptr, nullptr, &error);
  if (r != SQLITE_OK) {
    util::comprobar_interrupcion();
    std::string mensaje = error ? error : sqlite3_errstr(r);
    sqlite3_free(error);
    throw ErrorSQLite(r & 0xFF, mensaje);
  }
}

Sentencia sentencia(Conexion& c, std::string_view sql, const std::vector<util::Json>& parametros) {
  Sentencia s;
  s.db = c.db;
  comprobar(c, sqlite3_prepare_v2(c.db, sql.data(), static_cast<int>(sql.size()), &s.st, nullptr));
  for (std::size_t i = 0; i < parametros.size(); ++i) {
    const int n = static_cast<int>(i) + 1;
    const util::Json& v = parametros[i];
    int r;
    if (v.is_null()) {
      r = sqlite3_bind_null(s.st, n);
    } else if (v.is_boolean()) {
      r = sqlite3_bind_int(s.st, n, v.get<bool>() ? 1 : 0);
    } else if (v.is_number_integer()) {
      r = sqlite3_bind_int64(s.st, n, v.get<sqlite3_int64>());
    } else if (v.is_number_float()) {
      r = sqlite3_bind_double(s.st, n, v.get<double>());
    } else if (v.is_string()) {
      const auto& t = v.get_ref<const std::string&>();
      r = sqlite3_bind_text(s.st, n, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
    } else {
      const std::string t = util::json_linea(v);
      r = sqlite3_bind_text(s.st, n, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
    }
    comprobar(c, r);
  }
  return s;
}

bool paso(Sentencia& s) {
  const int r = sqlite3_step(s.st);
  if (r == SQLITE_ROW) return true;
  if (r == SQLITE_DONE) return false;
  util::comprobar_interrupcion();
  throw ErrorSQLite(r & 0xFF, sqlite3_errmsg(s.db));
}

Registro fila(Sentencia& s) {
  Registro r = Registro::object();
  const int n = sqlite3_column_count(s.st);
  for (int i = 0; i < n; ++i) {
    const char* nombre = sqlite3_column_name(s.st, i);
    switch (sqlite3_column_type(s.st, i)) {
      case SQLITE_INTEGER:
        r[nombre] = static_cast<std::int64_t>(sqlite3_column_int64(s.st, i));
        break;
      case SQLITE_FLOAT:
        r[nombre] = sqlite3_column_double(s.st, i);
        break;
      case SQLITE_TEXT:
      case SQLITE_BLOB: {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s.st, i));
        r[nombre] = std::string(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(s.st, i)));
        break;
      }
      default:
        r[nombre] = nullptr;
    }
  }
  return r;
}

std::vector<Registro> filas(Conexion& c, std::string_view sql, const std::vector<util::Json>& parametros) {
  Sentencia s = sentencia(c, sql, parametros);
  std::vector<Registro> resultado;
  while (paso(s)) resultado.push_back(fila(s));
  return resultado;
}

Transaccion::Transaccion(Conexion& conexion) : c(conexion) { ejecutar(c, "BEGIN IMMEDIATE"); }

Transaccion::Transaccion(Conexion& conexion, YaEmpezada) : c(conexion) {}

void Transaccion::confirmar() {
  ejecutar(c, "COMMIT");
  confirmada = true;
}

Transaccion::~Transaccion() {
  if (!confirmada) sqlite3_exec(c.db, "ROLLBACK", nullptr, nullptr, nullptr);
}

}  // namespace captura::almacen::detalle
