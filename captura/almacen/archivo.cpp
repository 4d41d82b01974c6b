// The local archive: every capture record saved with its full-text index entry, the searches,
// listings, counts and sync marks over them, and the clocks that stamp records and the ledger.
#ifdef _WIN32
#define _CRT_RAND_S  // rand_s, the system's random source, is declared only when asked for
#endif
#include "captura/almacen.h"

#include "captura/almacen/columnas.h"
#include "captura/almacen/pendientes.h"
#include "captura/almacen/sqlite.h"
#include "captura/config.h"
#include "captura/util/consola.h"
#include "captura/util/json.h"
#include "captura/util/texto.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#ifdef _WIN32
#include <stdlib.h>
#else
#include <cerrno>
#include <cstring>
#include <sys/random.h>
#include <unistd.h>
#endif

namespace captura::almacen {

using namespace detalle;
namespace fs = std::filesystem;
using columnas::FIJO;

namespace {

// Primary result codes of the operational class: a full-text query that fails with one of them
// gives way to the substring query. Any other failure (a corrupt file, misuse) is the caller's.
constexpr int CODIGOS_OPERACIONALES[] = {
    SQLITE_ERROR, SQLITE_PERM, SQLITE_ABORT,    SQLITE_BUSY,     SQLITE_LOCKED, SQLITE_READONLY, SQLITE_INTERRUPT,
    SQLITE_IOERR, SQLITE_FULL, SQLITE_CANTOPEN, SQLITE_PROTOCOL, SQLITE_EMPTY,  SQLITE_SCHEMA,
};

// Ordered by the index's rowid (the same number as captura.id) so that FTS5 hands the matches
// newest first and LIMIT stops the scan, instead of sorting every match.
constexpr const char* SQL_TEXTO_COMPLETO =
    "SELECT captura.* FROM captura_fts JOIN captura ON captura.id = captura_fts.rowid "
    "WHERE captura_fts MATCH ?1 ORDER BY captura_fts.rowid DESC LIMIT ?2";
constexpr const char* SQL_SUBCADENA = "SELECT * FROM captura WHERE texto LIKE ?1 ORDER BY id DESC LIMIT ?2";
// The index finds candidates only through a run of this many characters without a wildcard.
constexpr std::size_t LARGO_TRIGRAMA = 3;
// The same search with the trigram index finding the candidates, newest first, through a few of
// the pattern's trigrams (see trigramas_de); the same LIKE on the record still decides, so the
// index's own case folding never changes the answer.
constexpr const char* SQL_SUBCADENA_POR_TRIGRAMAS =
    "SELECT captura.* FROM captura_trigramas JOIN captura ON captura.id = captura_trigramas.rowid "
    "WHERE captura_trigramas MATCH ?3 AND captura.texto LIKE ?1 ORDER BY captura_trigramas.rowid DESC LIMIT ?2";
// A prefix of more characters than the prefix indexes hold would make FTS5 gather every term
// that begins with it into one list before handing over the first match. Such a prefix is asked
// for through the index of its first four characters instead, newest first, and each candidate
// is kept only if one of its own tokens begins with the whole prefix: the same answer, found
// after a handful of records where the words are common.
constexpr std::size_t LARGO_PREFIJO_INDEXADO = 4;
// Candidates looked at per record asked for, before giving way to FTS5's own query, which is then
// the quicker one: the long prefix is rare (under one in twelve) among the records that share its
// first four characters. Each look costs about 20 µs.
constexpr long long CANDIDATOS_POR_RESULTADO = 12;
// And at most this many whatever the limit, so that giving way never costs more than about 40 ms.
constexpr long long CANDIDATOS_A_LO_MAS = 2000;
#define CAPTURA_FUNCION_PREFIJOS "captura_prefijos_largos"
constexpr const char* SQL_TEXTO_CON_PREFIJOS_LARGOS =
    "SELECT captura.* FROM captura_fts JOIN captura ON captura.id = captura_fts.rowid "
    "WHERE captura_fts MATCH ?1 AND " CAPTURA_FUNCION_PREFIJOS
    "(captura_fts) "
    "ORDER BY captura_fts.rowid DESC LIMIT ?2";
constexpr const char* SQL_ULTIMAS = "SELECT * FROM captura ORDER BY id DESC LIMIT ?1";
// Captures whose data came from a tax document's stamp or XML; the caller reads `datos` to be sure.
constexpr const char* SQL_TRIBUTARIOS =
    "SELECT id, uuid, datos FROM captura WHERE datos LIKE '%\"timbre\": {%' OR datos LIKE '%\"tipo_dte\": %' "
    "ORDER BY id";
// The same as GROUP BY tipo, but each kind is reached by a jump through idx_captura_tipo and
// counted over its own range of the index, which takes half the time of aggregating every row
// (the status report is asked for again and again). Ties in count go by kind, and records
// without a kind come after those with one.
constexpr const char* SQL_CONTEO = R"sql(
WITH RECURSIVE tipos (tipo) AS (
  SELECT min(tipo) FROM captura
  UNION ALL
  SELECT (SELECT min(tipo) FROM captura WHERE tipo > tipos.tipo) FROM tipos WHERE tipo IS NOT NULL
)
SELECT tipo, cuenta FROM (
  SELECT tipo, (SELECT COUNT(*) FROM captura WHERE captura.tipo = tipos.tipo) AS cuenta FROM tipos WHERE tipo IS NOT NULL
  UNION ALL
  SELECT NULL, COUNT(*) FROM captura WHERE tipo IS NULL HAVING COUNT(*) > 0
)
ORDER BY cuenta DESC, tipo IS NULL, tipo
)sql";
constexpr std::string sql_pendientes() {
  return "SELECT COUNT(*) AS cuenta FROM captura WHERE sincronizado = " + columnas::estado(Sincronia::pendiente);
}
constexpr const char* SQL_PENDIENTES = FIJO<sql_pendientes>.data();
// The same two answers from the counts that the triggers keep: a few rows, whatever the size.
constexpr const char* SQL_CONTEO_GUARDADO =
    "SELECT tipo, sum(cuenta) AS cuenta FROM captura_cuenta GROUP BY tipo HAVING sum(cuenta) > 0 "
    "ORDER BY cuenta DESC, tipo IS NULL, tipo";
constexpr std::string sql_pendientes_guardado() {
  return "SELECT coalesce(sum(cuenta), 0) AS cuenta FROM captura_cuenta WHERE sincronizado = " +
         columnas::estado(Sincronia::pendiente);
}
constexpr const char* SQL_PENDIENTES_GUARDADO = FIJO<sql_pendientes_guardado>.data();
constexpr std::string sql_insertar() {
  return "INSERT INTO captura (" + columnas::lista() + ") VALUES (" + columnas::parametros() + ")";
}
constexpr const char* SQL_INSERTAR = FIJO<sql_insertar>.data();
// guardar binds one value for each of them, in table order.
static_assert(columnas::cuantos_valores() == 12);
constexpr const char* SQL_INDEXAR = "INSERT INTO captura_fts (rowid, texto, resumen) VALUES (?1, ?2, ?3)";
// One page of the pending records after the last one handed over; idx_captura_sync keeps the
// pending ones in id order, so each page is a short jump into the index.
constexpr std::string sql_pagina_por_subir() {
  return "SELECT * FROM captura WHERE sincronizado = " + columnas::estado(Sincronia::pendiente) +
         " AND id > ?1 ORDER BY id LIMIT ?2";
}
constexpr const char* SQL_PAGINA_POR_SUBIR = FIJO<sql_pagina_por_subir>.data();
// Records per page: enough to make each read cheap, few enough to keep memory small.
constexpr long long PAGINA = 256;
constexpr std::size_t PAGINA_BYTES = std::size_t{8} << 20;
// Uploaded and rejected are final, even against another process that reached the record first.
constexpr std::string sql_marcar() {
  return "UPDATE captura SET sincronizado = ?1 WHERE id = ?2 AND sincronizado = " +
         columnas::estado(Sincronia::pendiente);
}
constexpr const char* SQL_MARCAR = FIJO<sql_marcar>.data();

bool es_operacional(int codigo) {
  return std::find(std::begin(CODIGOS_OPERACIONALES), std::end(CODIGOS_OPERACIONALES), codigo) !=
         std::end(CODIGOS_OPERACIONALES);
}

std::string formatear_momento(const char* formato, bool utc) {
  const std::time_t t = std::time(nullptr);
  std::tm partes{};
#ifdef _WIN32
  const bool bien = (utc ? gmtime_s(&partes, &t) : localtime_s(&partes, &t)) == 0;
#else
  const bool bien = (utc ? gmtime_r(&t, &partes) : localtime_r(&t, &partes)) != nullptr;
#endif
  if (!bien) throw std::runtime_error("No se pudo leer el reloj del sistema");
  char buf[64];
  const std::size_t n = std::strftime(buf, sizeof buf, formato, &partes);
  return std::string(buf, n);
}

// 16 bytes from the operating system's random source; a UUID must never repeat across
// processes started in the same instant, which a seeded generator cannot promise.
std::array<unsigned char, 16> bytes_al_azar() {
  std::array<unsigned char, 16> b{};
#ifdef _WIN32
  for (std::size_t i = 0; i < b.size(); i += 4) {
    unsigned int v = 0;
    if (rand_s(&v) != 0) throw std::runtime_error("No se pudo obtener azar del sistema");
    for (std::size_t k = 0; k < 4; ++k) b[i + k] = static_cast<unsigned char>(v >> (8 * k));
  }
#else
  if (getentropy(b.data(), b.size()) != 0)
    throw std::runtime_error(std::string("No se pudo obtener azar del sistema: ") + std::strerror(errno));
#endif
  return b;
}

std::string uuid4() {
  auto b = bytes_al_azar();
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  static constexpr char HEX[] = "0123456789abcdef";
  std::string s;
  s.reserve(36);
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) s += '-';
    s += HEX[b[i] >> 4];
    s += HEX[b[i] & 0x0F];
  }
  return s;
}

long long entero(const Registro& fila, const char* columna) {
  const auto& v = fila.at(columna);
  return v.is_number() ? v.get<long long>() : 0;
}

}  // namespace

std::string ahora() { return formatear_momento("%Y-%m-%dT%H:%M:%S+00:00", true); }

std::string hoy() { return formatear_momento("%Y-%m-%d", false); }

void preparar() { Conexion c = conectar_para_leer(); }

std::string uuid_de(const Registro& r) {
  const util::Json& uuid = r.contains("uuid") ? r.at("uuid") : util::Json();
  return uuid.is_string() ? uuid.get<std::string>() : util::json_linea(uuid);
}

util::Json datos_de(const Registro& r) {
  const util::Json& d = r.contains("datos") ? r.at("datos") : util::Json();
  if (d.is_null() || (d.is_string() && d.get_ref<const std::string&>().empty())) return util::Json::object();
  try {
    return util::leer_json(d.is_string() ? d.get_ref<const std::string&>() : util::json_linea(d));
  } catch (const std::exception& e) {
    throw std::runtime_error("La captura " + uuid_de(r) + " tiene datos que no son JSON válido: " + e.what());
  }
}

util::Json datos_para_mostrar(const Registro& r) {
  try {
    return datos_de(r);
  } catch (const std::runtime_error& e) {
    util::advertir(std::string(e.what()) + "; se muestra sin datos.");
    return util::Json::object();
  }
}

std::string guardar(const NuevaCaptura& captura) {
  std::string uuid = uuid4();
  Conexion c = conectar();
  Transaccion t(c);
  {
    Sentencia s =
        sentencia(c, SQL_INSERTAR,
                  {uuid, ahora(), config::EQUIPO, config::USUARIO, captura.app, captura.tipo, captura.confianza,
                   captura.resumen, captura.texto, util::json_linea(captura.datos), captura.origen,
                   captura.ruta_imagen ? util::Json(*captura.ruta_imagen) : util::Json(nullptr)});
    paso(s);
  }
  const auto id = static_cast<std::int64_t>(sqlite3_last_insert_rowid(c.db));
  {
    Sentencia s = sentencia(c, SQL_INDEXAR, {id, captura.texto, captura.resumen});
    paso(s);
  }
  t.confirmar();
  return uuid;
}

namespace {

// A full-text query for the candidates of a substring: every third trigram of each run without
// wildcards, and its last one. Every record that holds the substring holds them all, and fewer
// trigrams are fewer index lists to walk than the index's own LIKE, which takes every one. Empty
// when no run is long enough to hold a trigram.
std::string trigramas_de(std::string_view consulta) {
  std::string consulta_fts;
  std::u32string tramo;
  auto cerrar_tramo = [&] {
    if (tramo.size() >= LARGO_TRIGRAMA) {
      for (std::size_t i = 0;; i += LARGO_TRIGRAMA) {
        const std::size_t desde = std::min(i, tramo.size() - LARGO_TRIGRAMA);
        std::string trigrama;
        for (const char32_t cp : tramo.substr(desde, LARGO_TRIGRAMA)) {
          util::anexar_utf8(trigrama, cp);
          if (cp == U'"') trigrama += '"';
        }
        consulta_fts += (consulta_fts.empty() ? "\"" : " AND \"") + trigrama + "\"";
        if (desde == tramo.size() - LARGO_TRIGRAMA) break;
      }
    }
    tramo.clear();
  };
  for (const char32_t cp : util::a_puntos(consulta)) {
    if (cp == U'%' || cp == U'_') {
      cerrar_tramo();
    } else {
      tramo += cp;
    }
  }
  cerrar_tramo();
  return consulta_fts;
}

}  // namespace

namespace {

// The words of a query as FTS5 reads them, when every one is a plain word or a prefix (letters,
// digits, "_" and any non-ASCII character, then perhaps one "*"), separated by blanks: an implicit
// AND of independent terms. Empty for anything else (phrases, operators, columns, groups).
std::vector<std::string_view> palabras_simples(std::string_view consulta) {
  std::vector<std::string_view> palabras;
  std::size_t i = 0;
  while (i < consulta.size()) {
    if (consulta[i] == ' ') {
      ++i;
      continue;
    }
    const std::size_t desde = i;
    while (i < consulta.size() && consulta[i] != ' ') ++i;
    const std::string_view palabra = consulta.substr(desde, i - desde);
    const std::string_view raiz = palabra.ends_with('*') ? palabra.substr(0, palabra.size() - 1) : palabra;
    const bool desnuda = !raiz.empty() && std::all_of(raiz.begin(), raiz.end(), [](char ch) {
      const auto u = static_cast<unsigned char>(ch);
      return u >= 0x80 || (u >= '0' && u <= '9') || ((u | 0x20) >= 'a' && (u | 0x20) <= 'z') || u == '_' || u == 0x1A;
    });
    if (!desnuda || raiz == "AND" || raiz == "OR" || raiz == "NOT" || raiz == "NEAR") return {};
    palabras.push_back(palabra);
  }
  return palabras;
}

fts5_api* api_de_fts5(Conexion& c) {
  fts5_api* api = nullptr;
  Sentencia s = sentencia(c, "SELECT fts5(?1)");
  comprobar(c, sqlite3_bind_pointer(s.st, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr));
  paso(s);
  return api;
}

// The full-text index's own tokenizer (the default one, as the table declares none), for the
// words of a query: the same folding of case and accents as the terms it holds.
struct Tokenizador {
  fts5_tokenizer metodos{};
  Fts5Tokenizer* t = nullptr;
  explicit Tokenizador(fts5_api* api) {
    void* datos = nullptr;
    if (api->xFindTokenizer(api, "unicode61", &datos, &metodos) != SQLITE_OK ||
        metodos.xCreate(datos, nullptr, 0, &t) != SQLITE_OK)
      t = nullptr;
  }
  ~Tokenizador() {
    if (t) metodos.xDelete(t);
  }
  Tokenizador(const Tokenizador&) = delete;
  Tokenizador& operator=(const Tokenizador&) = delete;

  std::vector<std::string> fichas(std::string_view texto) {
    std::vector<std::string> fichas;
    const auto anotar = [](void* destino, int, const char* ficha, int n, int, int) {
      static_cast<std::vector<std::string>*>(destino)->emplace_back(ficha, static_cast<std::size_t>(n));
      return SQLITE_OK;
    };
    if (metodos.xTokenize(t, &fichas, FTS5_TOKENIZE_QUERY | FTS5_TOKENIZE_PREFIX, texto.data(),
                          static_cast<int>(texto.size()), anotar) != SQLITE_OK)
      fichas.clear();
    return fichas;
  }
};

// What the check of each candidate needs; owned by the connection once registered.
struct PrefijosLargos {
  std::vector<std::string> prefijos;  // folded, as the index holds its terms
  long long tope = 0;                 // candidates to look at, at most
  long long revisados = 0;
};

// Whether every long prefix begins one of the candidate's tokens, in any of the indexed columns,
// tokenized by the index's own tokenizer.
void revisar_prefijos(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* ctx, int, sqlite3_value**) {
  auto* p = static_cast<PrefijosLargos*>(api->xUserData(fts));
  if (++p->revisados > p->tope) {
    sqlite3_result_error(ctx, "demasiados candidatos", -1);
    return;
  }
  struct Busqueda {
    const std::vector<std::string>* prefijos;
    std::vector<bool> hallado;
    std::size_t faltan;
  } b{&p->prefijos, std::vector<bool>(p->prefijos.size(), false), p->prefijos.size()};
  const auto mirar = [](void* destino, int, const char* ficha, int n, int, int) {
    auto& b = *static_cast<Busqueda*>(destino);
    const std::string_view f(ficha, static_cast<std::size_t>(n));
    for (std::size_t i = 0; i < b.hallado.size(); ++i) {
      if (!b.hallado[i] && f.starts_with((*b.prefijos)[i])) {
        b.hallado[i] = true;
        if (--b.faltan == 0) return SQLITE_DONE;  // nothing more to look for in this record
      }
    }
    return SQLITE_OK;
  };
  for (int col = 0; col < api->xColumnCount(fts) && b.faltan > 0; ++col) {
    const char* texto = nullptr;
    int n = 0;
    int rc = api->xColumnText(fts, col, &texto, &n);
    if (rc == SQLITE_OK && texto) rc = api->xTokenize(fts, texto, n, &b, mirar);
    if (rc != SQLITE_OK && rc != SQLITE_DONE) {
      sqlite3_result_error_code(ctx, rc);
      return;
    }
  }
  sqlite3_result_int(ctx, b.faltan == 0);
}

// The full-text search of a query with prefixes longer than the prefix indexes, through the
// index of their first characters and the check above; nothing when the query is not of that
// kind, or when FTS5's own query is the one to answer it.
std::optional<std::vector<Registro>> buscar_prefijos_largos(Conexion& c, std::string_view consulta, long long limite) {
  // Every match asked for (a negative limit) is FTS5's own work at its best.
  if (c.version < 1 || limite <= 0) return std::nullopt;
  const std::vector<std::string_view> palabras = palabras_simples(consulta);
  if (palabras.empty()) return std::nullopt;
  try {
    fts5_api* api = api_de_fts5(c);
    if (!api) return std::nullopt;
    Tokenizador tokenizador(api);
    if (!tokenizador.t) return std::nullopt;
    auto revision = std::make_unique<PrefijosLargos>();
    revision->tope = std::min(limite, CANDIDATOS_A_LO_MAS / CANDIDATOS_POR_RESULTADO) * CANDIDATOS_POR_RESULTADO;
    std::string candidatos;
    for (const std::string_view palabra : palabras) {
      std::string parte(palabra);
      if (palabra.ends_with('*')) {
        const std::vector<std::string> fichas = tokenizador.fichas(palabra.substr(0, palabra.size() - 1));
        if (fichas.size() != 1) return std::nullopt;  // a word the tokenizer splits is a phrase
        if (util::contar_caracteres(fichas[0]) > LARGO_PREFIJO_INDEXADO) {
          const std::string corto = util::cortar_caracteres(fichas[0], LARGO_PREFIJO_INDEXADO);
          if (tokenizador.fichas(corto) != std::vector<std::string>{corto}) return std::nullopt;
          revision->prefijos.push_back(fichas[0]);
          parte = "\"" + corto + "\"*";
        }
      }
      candidatos += (candidatos.empty() ? "" : " ") + parte;
    }
    if (revision->prefijos.empty()) return std::nullopt;
    PrefijosLargos* p = revision.get();
    const auto soltar = [](void* datos) { delete static_cast<PrefijosLargos*>(datos); };
    if (api->xCreateFunction(api, CAPTURA_FUNCION_PREFIJOS, p, revisar_prefijos, soltar) != SQLITE_OK)
      return std::nullopt;
    static_cast<void>(revision.release());  // SQLite owns it now, and frees it through `soltar`
    try {
      return filas(c, SQL_TEXTO_CON_PREFIJOS_LARGOS, {candidatos, limite});
    } catch (const ErrorSQLite&) {
      return std::nullopt;  // given up, or the check could not run: FTS5 gives the answer itself
    }
  } catch (const ErrorSQLite&) {
    return std::nullopt;
  }
}

}  // namespace

namespace {

// The records whose `datos` hold the RUT, newest first, from the index the triggers keep.
constexpr const char* SQL_POR_RUT =
    "SELECT captura.* FROM captura_rut JOIN captura ON captura.id = captura_rut.id "
    "WHERE captura_rut.rut = ?1 ORDER BY captura_rut.id DESC LIMIT ?2";

std::vector<Registro> buscar_en_texto(Conexion& c, const std::string& consulta, long long limite) {
  try {
    if (auto encontradas = buscar_prefijos_largos(c, consulta, limite)) return std::move(*encontradas);
    return filas(c, SQL_TEXTO_COMPLETO, {consulta, limite});
  } catch (const ErrorSQLite& e) {
    // Not valid FTS5 syntax (a RUT's dots and dash, an e-mail's at-sign, the empty text)
    // or a passing failure of the index: the plain substring search still answers.
    if (!es_operacional(e.codigo)) throw;
  }
  // Shorter patterns have no trigram to look up and are read record by record, as before.
  const std::string trigramas = c.version >= 1 ? trigramas_de(consulta) : "";
  if (!trigramas.empty()) return filas(c, SQL_SUBCADENA_POR_TRIGRAMAS, {"%" + consulta + "%", limite, trigramas});
  return filas(c, SQL_SUBCADENA, {"%" + consulta + "%", limite});
}

// Two lists newest first merged into one, each record once, at most `limite` (negative: all).
std::vector<Registro> juntar(std::vector<Registro> a, std::vector<Registro> b, long long limite) {
  std::vector<Registro> juntas;
  std::size_t i = 0, k = 0;
  while ((i < a.size() || k < b.size()) && (limite < 0 || static_cast<long long>(juntas.size()) < limite)) {
    const long long ia = i < a.size() ? a[i].at("id").get<long long>() : -1;
    const long long ib = k < b.size() ? b[k].at("id").get<long long>() : -1;
    if (ia >= ib) {
      juntas.push_back(std::move(a[i++]));
      if (ia == ib) ++k;
    } else {
      juntas.push_back(std::move(b[k++]));
    }
  }
  return juntas;
}

}  // namespace

std::vector<Registro> buscar(const std::string& consulta, long long limite, const std::optional<std::string>& rut) {
  Conexion c = conectar_para_leer();
  std::vector<Registro> en_texto = buscar_en_texto(c, consulta, limite);
  // Every RUT the rules read in a capture's text is in its `datos`, so the index answers for the
  // text too, in one jump, whichever way the query writes it; the query's own search still runs,
  // for what it has always found.
  if (!rut || c.version < 2 || limite == 0) return en_texto;
  return juntar(std::move(en_texto), filas(c, SQL_POR_RUT, {*rut, limite}), limite);
}

namespace {

constexpr const char* SQL_POR_UUID =
    "SELECT id, texto, resumen, app, ruta_imagen, sincronizado FROM captura WHERE uuid = ?1";
constexpr const char* SQL_DESINDEXAR =
    "INSERT INTO captura_fts (captura_fts, rowid, texto, resumen) VALUES ('delete', ?1, ?2, ?3)";
constexpr const char* SQL_BORRAR_COMENTARIO = "DELETE FROM comentario_pendiente WHERE uuid = ?1";
// The counts, the trigram index and the RUT index follow by their triggers.
constexpr const char* SQL_BORRAR = "DELETE FROM captura WHERE id = ?1";

std::string texto_de(const Registro& r, const char* columna) {
  const util::Json& v = r.at(columna);
  return v.is_string() ? v.get<std::string>() : "";
}

// Whether the record's image is the copy the agent kept of a screenshot: a name of its own making
// in the images folder, on a capture of the screen. An image the person gave is never ours to remove.
bool es_copia_guardada(const Registro& r) {
  const std::string ruta = texto_de(r, "ruta_imagen");
  if (ruta.empty() || texto_de(r, "app").starts_with("archivo:")) return false;
  const fs::path p(ruta);
  if (p.parent_path().lexically_normal() != config::DIR_IMAGENES.lexically_normal()) return false;
  // YYYYMMDD-HHMMSS.png, or with "-2", "-3"... for a second capture in the same second.
  const std::string nombre = p.filename().string();
  const auto cifras = [&](std::size_t desde, std::size_t n) {
    if (desde + n > nombre.size()) return false;
    return std::all_of(nombre.begin() + static_cast<long>(desde), nombre.begin() + static_cast<long>(desde + n),
                       [](char ch) { return ch >= '0' && ch <= '9'; });
  };
  if (nombre.size() < 19 || !nombre.ends_with(".png") || !cifras(0, 8) || nombre[8] != '-' || !cifras(9, 6))
    return false;
  const std::size_t resto = nombre.size() - 19;  // the "-2" part, if any
  return resto == 0 || (resto >= 2 && nombre[15] == '-' && cifras(16, resto - 1));
}

}  // namespace

std::vector<Borrada> borrar(const std::vector<std::string>& uuids) {
  Conexion c = conectar();
  ejecutar(c, ESQUEMA_COMENTARIOS);  // an archive whose upgrade waits for another process has no queue yet
  std::vector<Borrada> borradas;
  std::vector<fs::path> imagenes;
  const auto hacer = [&c](const char* sql, const std::vector<util::Json>& parametros) {
    Sentencia s = sentencia(c, sql, parametros);
    paso(s);
  };
  {
    Transaccion t(c);
    for (const std::string& uuid : uuids) {
      if (std::any_of(borradas.begin(), borradas.end(), [&](const Borrada& b) { return b.uuid == uuid; })) continue;
      const std::vector<Registro> encontrado = filas(c, SQL_POR_UUID, {uuid});
      // Nothing is removed when one of them is not there: the person mistyped, and should see it first.
      if (encontrado.empty())
        throw std::runtime_error("No hay ninguna captura con el uuid " + uuid + "; no se borró nada.");
      const Registro& r = encontrado.front();
      const long long id = r.at("id").get<long long>();
      hacer(SQL_DESINDEXAR, {id, r.at("texto"), r.at("resumen")});
      hacer(SQL_BORRAR_COMENTARIO, {uuid});
      hacer(SQL_BORRAR, {id});
      if (es_copia_guardada(r)) imagenes.emplace_back(texto_de(r, "ruta_imagen"));
      borradas.push_back({uuid, entero(r, "sincronizado") == static_cast<int>(Sincronia::subida)});
    }
    t.confirmar();
  }
  // Once the records are gone for good: a copy that outlived its record would be found by nobody.
  for (const fs::path& imagen : imagenes) {
    std::error_code ec;
    if (!fs::remove(imagen, ec) && ec)
      util::advertir("no se pudo borrar la imagen " + imagen.string() + ": " + ec.message());
  }
  return borradas;
}

std::vector<Registro> ultimas(long long limite) {
  Conexion c = conectar_para_leer();
  return filas(c, SQL_ULTIMAS, {limite});
}

std::vector<Registro> documentos_tributarios() {
  Conexion c = conectar_para_leer();
  return filas(c, SQL_TRIBUTARIOS);
}

std::vector<std::pair<std::optional<std::string>, long long>> conteo_por_tipo() {
  Conexion c = conectar_para_leer();
  std::vector<std::pair<std::optional<std::string>, long long>> conteo;
  for (const Registro& f : filas(c, c.version >= 1 ? SQL_CONTEO_GUARDADO : SQL_CONTEO)) {
    const auto& tipo = f.at("tipo");
    std::optional<std::string> nombre;
    if (tipo.is_string()) {
      nombre = tipo.get<std::string>();
    } else if (!tipo.is_null()) {
      nombre = util::json_linea(tipo);  // a number written into the column by hand
    }
    conteo.emplace_back(std::move(nombre), entero(f, "cuenta"));
  }
  return conteo;
}

long long pendientes_de_sincronia() {
  Conexion c = conectar_para_leer();
  return entero(filas(c, c.version >= 1 ? SQL_PENDIENTES_GUARDADO : SQL_PENDIENTES).at(0), "cuenta");
}

void recorrer_pendientes(long long lote, const std::function<bool(const Registro&)>& cada, long long despues_de) {
  long long ultimo = despues_de, quedan = lote < 0 ? -1 : lote;
  // One connection for every page: between pages it holds no statement, so no read stays open
  // while the records are handed over, however long the upload takes.
  Conexion c = conectar_para_leer();
  while (quedan != 0) {
    const long long cuantos = quedan < 0 ? PAGINA : std::min(quedan, PAGINA);
    // A page ends early at PAGINA_BYTES, so that a few huge records never sit in memory together.
    std::vector<Registro> pagina;
    bool completa = true;
    {
      Sentencia s = sentencia(c, SQL_PAGINA_POR_SUBIR, {ultimo, cuantos});
      std::size_t bytes = 0;
      while (paso(s)) {
        pagina.push_back(fila(s));
        for (int i = 0; i < sqlite3_column_count(s.st); ++i) {
          const int tipo = sqlite3_column_type(s.st, i);
          if (tipo == SQLITE_TEXT || tipo == SQLITE_BLOB)
            bytes += static_cast<std::size_t>(sqlite3_column_bytes(s.st, i));
        }
        if (bytes >= PAGINA_BYTES && static_cast<long long>(pagina.size()) < cuantos) {
          completa = false;
          break;
        }
      }
    }
    for (const Registro& r : pagina) {
      if (!cada(r)) return;
      ultimo = r.at("id").get<long long>();
    }
    const auto leidos = static_cast<long long>(pagina.size());
    if (completa && leidos < cuantos) return;
    if (quedan > 0) quedan -= leidos;
  }
}

std::optional<util::Json> datos_para_subir(const Registro& r, std::vector<std::string>& avisados) {
  try {
    return datos_de(r);
  } catch (const std::runtime_error& e) {
    const std::string uuid = uuid_de(r);
    if (std::find(avisados.begin(), avisados.end(), uuid) == avisados.end()) {
      avisados.push_back(uuid);
      util::advertir(std::string(e.what()) + "; queda pendiente.");
    }
    return std::nullopt;
  }
}

void aplicar_marcas(Conexion& c, const std::vector<std::pair<long long, Sincronia>>& marcas) {
  Sentencia s = sentencia(c, SQL_MARCAR);
  for (const auto& [id, estado] : marcas) {
    comprobar(c, sqlite3_reset(s.st));
    comprobar(c, sqlite3_bind_int(s.st, 1, static_cast<int>(estado)));
    comprobar(c, sqlite3_bind_int64(s.st, 2, id));
    paso(s);
  }
}

void marcar(const std::vector<long long>& ids, Sincronia estado) {
  std::vector<std::pair<long long, Sincronia>> marcas;
  marcas.reserve(ids.size());
  for (const long long id : ids) marcas.emplace_back(id, estado);
  Conexion c = conectar(false);
  Transaccion t(c);
  aplicar_marcas(c, marcas);
  t.confirmar();
}

}  // namespace captura::almacen
