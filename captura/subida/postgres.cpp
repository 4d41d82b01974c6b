// The direct PostgreSQL upload: the pending records into the remote table `captura` in one
// transaction, over libpq opened at run time, and marked uploaded once it committed.
#include "captura/subida.h"

#include "captura/almacen.h"
#include "captura/almacen/columnas.h"
#include "captura/almacen/pendientes.h"
#include "captura/subida/interno.h"
#include "captura/subida/libpq.h"
#include "captura/util/consola.h"
#include "captura/util/interrupcion.h"
#include "captura/util/json.h"
#include "captura/util/texto.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace captura::subida {

using almacen::Registro;
using namespace detalle;
namespace sqlite = almacen::detalle;

namespace {

namespace columnas = almacen::columnas;

// The record's values in COPY's field order, from the archive's column table (names of literals,
// so each ends in its NUL).
constexpr auto VALORES = [] {
  std::array<const char*, columnas::cuantos_valores()> nombres{};
  std::size_t i = 0;
  for (const almacen::Columna& c : almacen::COLUMNAS)
    if (c.papel == almacen::Papel::dato) nombres[i++] = c.nombre.data();
  return nombres;
}();
constexpr std::size_t DATOS = columnas::posicion("datos");  // the column sent as the stored JSON text

// The batch goes by COPY, the server's fastest road, straight into `captura`. COPY has no
// conflict clause, so when a uuid is already there (or `captura` is something COPY cannot fill,
// such as a view) the batch is sent again, in the same run, into a table of this session and
// moved into `captura` by one INSERT that skips the uuids the server holds.
constexpr std::string sql_copiar_directo() { return "COPY captura (" + columnas::lista() + ") FROM STDIN"; }
constexpr const char* SQL_COPIAR_DIRECTO = columnas::FIJO<sql_copiar_directo>.data();
// What sends the batch the other way: a unique value already present, an object COPY cannot write.
constexpr std::string_view ESTADOS_PARA_EL_PASO[] = {"23505", "42809"};
// The session's table takes the remote columns' own types, read from the catalogue (which needs
// no right to read `captura`), so a value that a column refuses fails inside the COPY, on its line.
constexpr std::string sql_tabla_de_paso() {
  return R"sql(
SELECT 'CREATE TEMP TABLE captura_subida ('
       || string_agg(quote_ident(c.nombre) || ' ' || coalesce(format_type(a.atttypid, a.atttypmod), 'text'),
                     ', ' ORDER BY c.n)
       || ') ON COMMIT DROP'
FROM unnest(ARRAY[)sql" +
         columnas::lista("'", "'") + R"sql(]) WITH ORDINALITY AS c (nombre, n)
LEFT JOIN pg_attribute a
  ON a.attrelid = 'captura'::regclass AND a.attname = c.nombre AND a.attnum > 0 AND NOT a.attisdropped
)sql";
}
constexpr const char* SQL_TABLA_DE_PASO = columnas::FIJO<sql_tabla_de_paso>.data();
constexpr std::string sql_copiar_al_paso() {
  return "COPY pg_temp.captura_subida (" + columnas::lista() + ") FROM STDIN";
}
constexpr const char* SQL_COPIAR_AL_PASO = columnas::FIJO<sql_copiar_al_paso>.data();
// A fresh table of the session is read back in the order it was written, so the rows reach
// `captura` oldest first.
constexpr std::string sql_pasar() {
  return "INSERT INTO captura (" + columnas::lista() + ") SELECT " + columnas::lista() +
         " FROM pg_temp.captura_subida ON CONFLICT (uuid) DO NOTHING";
}
constexpr const char* SQL_PASAR = columnas::FIJO<sql_pasar>.data();
// How COPY names the line that it refused ("COPY captura, line 5, column datos: ..."), the same
// in every language of the server's messages but for the word "line".
constexpr std::string_view CONTEXTOS_DE_COPIA[] = {"COPY captura, ", "COPY captura_subida, "};
// Bytes of rows handed to libpq at a time: large enough for few calls, small enough to stay light.
constexpr std::size_t TRAMO = 256 * 1024;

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
      case '\\':
        cambio = "\\\\";
        break;
      case '\t':
        cambio = "\\t";
        break;
      case '\n':
        cambio = "\\n";
        break;
      case '\r':
        cambio = "\\r";
        break;
      case '\0':
        cambio = "\xEF\xBF\xBD";
        break;
      default:
        ++i;
        continue;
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
  if (!legible && !almacen::datos_para_subir(registro, avisados)) return false;
  for (std::size_t i = 0; i < VALORES.size(); ++i) {
    if (i > 0) linea += '\t';
    const util::Json& v = columna(registro, VALORES[i]);
    if (i == DATOS && (v.is_null() || (v.is_string() && v.get_ref<const std::string&>().empty()))) {
      linea += "{}";
    } else {
      anexar_valor(linea, v);
    }
  }
  linea += '\n';
  return true;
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
    almacen::marcar(ids_, almacen::Sincronia::subida);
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
    std::optional<sqlite::Conexion> c;
    std::optional<sqlite::Transaccion> t;
    bool fallo = false;  // the transaction broke: only the order that ends it still counts
    try {
      c.emplace(sqlite::conectar(false));
      sqlite::sin_interrupcion(*c);  // whether they stay is decided by the main thread
      sqlite::escritura_repetible(*c);
    } catch (const std::exception&) {
      c.reset();
      fallo = true;
    }
    std::unique_lock<std::mutex> l(m_);
    for (;;) {
      cambio_.wait(l, [this] { return por_escribir_.size() >= TANDA || orden_ != Orden::ninguna; });
      std::vector<std::pair<long long, almacen::Sincronia>> marcas;
      for (const long long id : por_escribir_) marcas.emplace_back(id, almacen::Sincronia::subida);
      por_escribir_.clear();
      const Orden orden = orden_;
      l.unlock();
      if (!fallo && !marcas.empty() && orden != Orden::deshacer && orden != Orden::terminar) {
        try {
          if (!t) t.emplace(*c);
          almacen::aplicar_marcas(*c, marcas);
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
  MarcasDelLote marcas;  // of the rows sent
  std::unique_ptr<ConexionPg> pg;
  std::vector<std::string> avisados;  // records already named for their unreadable `datos`
  std::vector<std::string> uuids;     // of the rows sent, in order: COPY's line numbers
  std::vector<long long> ids;         // the same rows' local ids
  std::string error;
  std::string estado;                    // the SQLSTATE of the failure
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
    almacen::recorrer_pendientes(
        lote,
        [&](const Registro& r) {
          const long long id = r.at("id").get<long long>();
          if (hasta_id && id >= *hasta_id) return false;
          ++vistos;
          if (!empezada) {
            empezada = true;
            if (!empezar(directo)) return false;
            const long long pendientes = almacen::pendientes_de_sincronia();
            const long long filas = lote < 0 ? pendientes : std::min(lote, pendientes);
            marcas.esperar(filas);
            if (util::error_es_terminal()) progreso.emplace("Subiendo a PostgreSQL", filas);
          }
          if (anexar_registro(filas, r, avisados)) {
            uuids.push_back(almacen::uuid_de(r));
            ids.push_back(id);
            marcas.anotar(id);
          }
          if (filas.size() >= TRAMO) poner(*pg, filas);
          if (progreso) progreso->avanzar();
          return true;
        },
        desde_id);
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
    if (!pg) pg = conectar_postgres();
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

}  // namespace captura::subida