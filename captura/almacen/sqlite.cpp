// The archive's SQLite layer (see sqlite.h).
#include "captura/almacen/sqlite.h"

#include "captura/config.h"
#include "captura/util/interrupcion.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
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

Conexion conectar(bool con_esquema) {
  config::preparar_directorios();
  std::error_code ec;
  const bool nuevo = !std::filesystem::exists(config::BD_LOCAL, ec);
  Conexion c;
  const int r = sqlite3_open_v2(config::BD_LOCAL.string().c_str(), &c.db,
                                SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  comprobar(c, r);
  // SQLite creates the file with the process's default mode; narrow it before anything is written.
  if (nuevo) config::cerrar_permisos();
  sqlite3_busy_handler(c.db, esperar_cerrojo, nullptr);
  sqlite3_progress_handler(c.db, 10000, mirar_interrupcion, nullptr);
  // A write-ahead log commits with one sync instead of several, and lets the status report read
  // while a capture is being written; the mode stays with the file, so this is a no-op later on.
  sqlite3_exec(c.db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
  if (con_esquema) ejecutar(c, ESQUEMA_LOCAL);
  return c;
}

Conexion conectar_para_leer() { return conectar(); }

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

Transaccion::Transaccion(Conexion& conexion) : c(conexion) { ejecutar(c, "BEGIN DEFERRED"); }

void Transaccion::confirmar() {
  ejecutar(c, "COMMIT");
  confirmada = true;
}

Transaccion::~Transaccion() {
  if (!confirmada) sqlite3_exec(c.db, "ROLLBACK", nullptr, nullptr, nullptr);
}

}  // namespace captura::almacen::detalle
