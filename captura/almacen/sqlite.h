// The archive's SQLite layer, shared by every operation of the archive, the ledger and the
// uploads: the schema script, connections that follow one discipline, statements, rows.
#pragma once

#include "captura/almacen.h"
#include "captura/almacen/columnas.h"
#include "captura/util/json.h"

#include <sqlite3.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace captura::almacen::detalle {

// The first schema: the record's table from the column table, then the rest as it was written.
constexpr std::string _esquema_local() {
  return "\n" + columnas::tabla_local() + R"sql(CREATE INDEX IF NOT EXISTS idx_captura_tipo ON captura (tipo);
CREATE INDEX IF NOT EXISTS idx_captura_sync ON captura (sincronizado);
CREATE TABLE IF NOT EXISTS gasto_ia (
  fecha TEXT PRIMARY KEY,
  llamadas INTEGER NOT NULL DEFAULT 0,
  tokens_entrada INTEGER NOT NULL DEFAULT 0,
  tokens_salida INTEGER NOT NULL DEFAULT 0,
  clp REAL NOT NULL DEFAULT 0
);
CREATE VIRTUAL TABLE IF NOT EXISTS captura_fts USING fts5 (texto, resumen, content='captura', content_rowid='id');
)sql";
}
inline constexpr const char* ESQUEMA_LOCAL = columnas::FIJO<_esquema_local>.data();

// The schema's version, kept in the file's user_version: 0 is the first schema above; each
// later version adds, never changes, so an older agent still reads and writes an upgraded file.
inline constexpr int VERSION_ESQUEMA = 2;

// The comments not yet delivered to the conversation, part of version 1; also made on its own by
// an upload that must queue a comment while the upgrade waits for another process. A comment being
// sent is claimed first in comentario_en_entrega, until `hasta` (Unix seconds), so that uploads
// running at the same time never send it twice; a claim left by a killed process lapses.
inline constexpr const char* ESQUEMA_COMENTARIOS = R"sql(
CREATE TABLE IF NOT EXISTS comentario_pendiente (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  uuid TEXT NOT NULL,
  contenido TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS comentario_en_entrega (
  id INTEGER PRIMARY KEY,
  hasta INTEGER NOT NULL
);
)sql";

// An SQLite failure with its primary result code, so callers can tell the classes apart.
struct ErrorSQLite : std::runtime_error {
  int codigo;
  ErrorSQLite(int c, const std::string& mensaje) : std::runtime_error(mensaje), codigo(c) {}
};

// One open connection; closed when the holder goes.
struct Conexion {
  sqlite3* db = nullptr;
  // The schema version of the file as this connection found it (an upgrade that had to wait for
  // another process leaves it older; every query has a form for each version).
  int version = 0;
  // Whether the file is in write-ahead-log mode; known only on connections that may write.
  bool wal = false;
  Conexion() = default;
  Conexion(Conexion&& o) noexcept : db(o.db), version(o.version), wal(o.wal) { o.db = nullptr; }
  Conexion& operator=(Conexion&&) = delete;
  ~Conexion();
};

// One prepared statement; finalized when the holder goes.
struct Sentencia {
  sqlite3_stmt* st = nullptr;
  sqlite3* db = nullptr;
  Sentencia() = default;
  Sentencia(Sentencia&& o) noexcept : st(o.st), db(o.db) { o.st = nullptr; }
  Sentencia& operator=(Sentencia&&) = delete;
  ~Sentencia();
};

// How long an operation waits for another process's lock on the file before it gives up with
// SQLITE_BUSY: 5 seconds, which tests shorten.
inline std::chrono::milliseconds espera_por_cerrojo{5000};

// Prepares the data directory, opens BD_LOCAL (creating it) with the wait for locks above,
// and runs the schema script unless told not to (only the sync-state updates skip it).
Conexion conectar(bool con_esquema = true);
// For commands that only read: a read-only connection that writes nothing to the file, once the
// file exists with its schema up to date (otherwise the same as conectar()).
Conexion conectar_para_leer();

// From now on this connection finishes its work even after Ctrl+C, waiting for locks as long as
// usual: for the last writes that keep what was already done.
void sin_interrupcion(Conexion& c);

// For writes that a later run can always make again (the marks of rows the server already holds):
// the commit does not wait for the disk, and folding the log into the file is left to the next
// writer (or to the start of the next upload), so it costs the caller nothing. A power cut may lose
// them; it corrupts nothing. In the rollback journal (no write-ahead log) writes stay as they are.
void escritura_repetible(Conexion& c);
// Runs a script of one or more statements without results.
void ejecutar(Conexion& c, const char* sql);

// Statements with bound parameters: text, integers, reals and null, from JSON values.
Sentencia sentencia(Conexion& c, std::string_view sql, const std::vector<util::Json>& parametros = {});
// Steps once: true while there is a row. Throws ErrorSQLite (Interrupcion on Ctrl+C).
bool paso(Sentencia& s);
// The current row, every column by name in order.
Registro fila(Sentencia& s);
std::vector<Registro> filas(Conexion& c, std::string_view sql, const std::vector<util::Json>& parametros = {});

// The writes of one operation: BEGIN IMMEDIATE at the start, ROLLBACK unless confirmar() ran.
// Taking the write lock first lets the wait for another process apply; a read begun inside the
// transaction could not wait for it later.
struct Transaccion {
  Conexion& c;
  bool confirmada = false;
  explicit Transaccion(Conexion& conexion);
  // For a transaction already begun with its own BEGIN (IMMEDIATE, say).
  enum YaEmpezada { ya_empezada };
  Transaccion(Conexion& conexion, YaEmpezada);
  void confirmar();
  ~Transaccion();
};

// Throws ErrorSQLite with the connection's message for a result code that is an error.
void comprobar(Conexion& c, int codigo);

}  // namespace captura::almacen::detalle
