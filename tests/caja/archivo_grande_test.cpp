// The archive at scale: every form of `buscar` answers row for row what the plain queries of the
// first schema answer, the counts of `estado` stay true whoever writes, an archive of the first
// schema is upgraded in place (also after a SIGKILL half-way), and reading commands write nothing.
#include "captura/almacen/sqlite.h"
#include "captura/util/json.h"
#include "tests/apoyo/apoyo.h"
#include "tests/apoyo/bd.h"

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <random>
#include <thread>

namespace captura {
namespace {

namespace fs = std::filesystem;
using prueba::Mundo;
using util::Json;

const char* const PALABRAS[] = {"factura",   "boleta",        "pago",       "pagaré",    "Ñuñoa",       "ñuñoa",
                                "Peñalolén", "Quilicura",     "MONTO",      "neto",      "electrónica", "ELECTRÓNICA",
                                "cuenta",    "transferencia", "cotización", "saldo",     "50%",         "a_b",
                                "día",       "mañana",        "p",          "pa",        "x",           "despacho",
                                "crédito",   "Crédito",       "total",      "transporte"};
const char* const TIPOS[] = {"factura", "boleta", "transferencia", "correo", "conversacion", "planilla"};

// Records written the way the first schema's agent writes them: the row, then its index entry.
void sembrar_como_antes(const fs::path& bd, int cuantos, unsigned semilla) {
  std::mt19937 azar(semilla);
  auto entre = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(azar); };
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(bd.c_str(), &db), SQLITE_OK);
  sqlite3_busy_timeout(db, 5000);  // as that agent waits for a capture's upgrade under way
  ASSERT_EQ(sqlite3_exec(db, almacen::detalle::ESQUEMA_LOCAL, nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt *fila = nullptr, *indice = nullptr;
  sqlite3_prepare_v2(db,
                     "INSERT INTO captura (uuid, creado_en, tipo, confianza, resumen, texto, datos, app, "
                     "sincronizado) VALUES (?1, '2025-03-07T14:05:00+00:00', ?2, 0.5, ?3, ?4, '{}', 'app', ?5)",
                     -1, &fila, nullptr);
  sqlite3_prepare_v2(db, "INSERT INTO captura_fts (rowid, texto, resumen) VALUES (?1, ?2, ?3)", -1, &indice, nullptr);
  for (int i = 0; i < cuantos; ++i) {
    std::string texto;
    for (int k = entre(20, 60); k > 0; --k) texto += std::string(PALABRAS[entre(0, std::size(PALABRAS) - 1)]) + " ";
    if (i % 97 == 5) texto += "RUT 12.345.678-5 ";
    if (i % 89 == 7) texto += "escribir a ana.perez@empresa.cl ";
    if (i % 500 == 3) texto += "dirección: Av. Grecia 1234, Ñuñoa ";
    const std::string uuid = "00000000-0000-4000-8000-" + std::to_string(100000000000 + semilla * 1000000LL + i);
    const std::string resumen = std::string("Documento ") + std::to_string(i);
    const char* tipo = i % 41 == 0 ? nullptr : TIPOS[entre(0, std::size(TIPOS) - 1)];
    sqlite3_reset(fila);
    sqlite3_bind_text(fila, 1, uuid.c_str(), -1, SQLITE_TRANSIENT);
    if (tipo)
      sqlite3_bind_text(fila, 2, tipo, -1, SQLITE_STATIC);
    else
      sqlite3_bind_null(fila, 2);
    sqlite3_bind_text(fila, 3, resumen.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(fila, 4, texto.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(fila, 5, entre(0, 3) == 0 ? 0 : entre(1, 2));
    ASSERT_EQ(sqlite3_step(fila), SQLITE_DONE);
    sqlite3_reset(indice);
    sqlite3_bind_int64(indice, 1, sqlite3_last_insert_rowid(db));
    sqlite3_bind_text(indice, 2, texto.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(indice, 3, resumen.c_str(), -1, SQLITE_TRANSIENT);
    ASSERT_EQ(sqlite3_step(indice), SQLITE_DONE);
  }
  sqlite3_finalize(fila);
  sqlite3_finalize(indice);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

// The uuids that the first schema's queries give: full text first, and the substring search when
// the full-text query cannot run.
std::vector<std::string> como_antes(const fs::path& bd, const std::string& consulta, long long limite) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(bd.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  auto correr = [&](const char* sql, const std::string& parametro, std::vector<std::string>& uuids) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) return false;
    sqlite3_bind_text(st, 1, parametro.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(st, 2, limite);
    int r;
    while ((r = sqlite3_step(st)) == SQLITE_ROW)
      uuids.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    return r == SQLITE_DONE;
  };
  std::vector<std::string> uuids;
  if (!correr("SELECT captura.uuid FROM captura_fts JOIN captura ON captura.id = captura_fts.rowid "
              "WHERE captura_fts MATCH ?1 ORDER BY captura_fts.rowid DESC LIMIT ?2",
              consulta, uuids)) {
    uuids.clear();
    correr("SELECT uuid FROM captura WHERE texto LIKE ?1 ORDER BY id DESC LIMIT ?2", "%" + consulta + "%", uuids);
  }
  sqlite3_close(db);
  return uuids;
}

std::vector<std::string> uuids_de(const std::string& salida_json) {
  std::vector<std::string> uuids;
  for (const Json& fila : util::leer_json(salida_json)) uuids.push_back(fila["uuid"]);
  return uuids;
}

// Counts per kind and pending as the first schema's plain queries give them, in estado's order.
Json conteo_como_antes(const fs::path& bd) {
  Json por_tipo = Json::array();
  for (const auto& f : prueba::sql(bd,
                                   "SELECT tipo, count(*) AS n FROM captura GROUP BY tipo "
                                   "ORDER BY n DESC, tipo IS NULL, tipo"))
    por_tipo.push_back({{"tipo", f[0] ? Json(*f[0]) : Json(nullptr)}, {"cuenta", std::stoll(*f[1])}});
  return {{"porTipo", por_tipo},
          {"pendientes", std::stoll(*prueba::valor(bd, "SELECT count(*) FROM captura WHERE sincronizado = 0"))}};
}

Json conteo_de_estado(const Mundo& m) {
  const auto r = m.correr({"estado", "--json"});
  EXPECT_EQ(r.estado, 0) << r.error;
  const Json e = util::leer_json(r.salida);
  return {{"porTipo", e["porTipo"]}, {"pendientes", e["pendientes"]}};
}

struct ArchivoGrande : ::testing::Test {
  Mundo m;
  fs::path bd = m.datos / "memoria.db";
  ArchivoGrande() { fs::create_directories(m.datos); }
};

TEST_F(ArchivoGrande, CadaFormaDaLoMismoQueLasConsultasDeAntes) {
  sembrar_como_antes(bd, 3000, 7);
  const std::vector<std::string> consultas = {
      // words, accents and case, phrases, prefixes of one to three letters and more
      "factura", "Ñuñoa", "ñuñoa", "nunoa", "MONTO", "\"monto neto\"", "\"pago total\"", "p*", "pa*", "pag*", "pagar*",
      "ñu*", "factura boleta", "factura OR saldo", "zzzz",
      // prefixes longer than the prefix indexes: common, folded, several, rare, absent, and the
      // forms that go to FTS5 as they are (an operator, a word the tokenizer splits)
      "factu*", "FACTU*", "transf*", "electró*", "ELECTRÓN*", "pagaré*", "Peñal*", "quilic* factu*", "factu* boleta",
      "greci*", "despachx*", "cotiz* OR saldo", "a_b*", "créd*",
      // the substring road: RUTs, e-mail addresses, wildcards, accents, short and empty texts
      "12.345.678-5", "12.345.678", "ana.perez@empresa.cl", "@empresa", "nadie@ninguna.cl", "50%", "5_%", "a_b",
      "pa%to", "electrónica.", "ELECTRÓNICA.", "Av. Grecia", "crédito,", "-", "a-", "ñ.", "", "%", "_", "%%%", "p.",
      "día.", ".", "x y.", "  "};
  for (const std::string& consulta : consultas) {
    const auto esperado_todo = como_antes(bd, consulta, -1);
    const auto esperado_20 = como_antes(bd, consulta, 20);
    SCOPED_TRACE("buscar «" + consulta + "» (" + std::to_string(esperado_todo.size()) + " coincidencias)");
    const auto todo = m.correr({"buscar", consulta, "--json", "--limite", "-1"});
    ASSERT_EQ(todo.estado, 0) << todo.error;
    EXPECT_EQ(uuids_de(todo.salida), esperado_todo);
    EXPECT_EQ(uuids_de(m.correr({"buscar", consulta, "--json"}).salida), esperado_20);
  }
  EXPECT_EQ(*prueba::valor(bd, "PRAGMA user_version"), std::to_string(almacen::detalle::VERSION_ESQUEMA));

  // A record deleted by hand leaves its index entry behind; the long prefixes still answer alike.
  prueba::sql(bd,
              "DELETE FROM captura WHERE id = (SELECT max(rowid) FROM captura_fts WHERE captura_fts MATCH 'factura')");
  for (const std::string consulta : {"factu*", "transf*"})
    EXPECT_EQ(uuids_de(m.correr({"buscar", consulta, "--json"}).salida), como_antes(bd, consulta, 20)) << consulta;
}

// Records written after the upgrade by this agent, by another process at the same time, and by an
// agent of the first schema (which indexes by hand and knows nothing of the counts) keep the
// counts and both indexes true; so do changes and deletions made by hand.
TEST_F(ArchivoGrande, LosConteosSiguenCiertosEscribaQuienEscriba) {
  sembrar_como_antes(bd, 500, 11);
  EXPECT_EQ(conteo_de_estado(m), conteo_como_antes(bd));

  m.programa("tesseract", "echo 'FACTURA ELECTRONICA RUT 76.123.456-0 TOTAL $ 1.190'");
  const fs::path imagen = m.raiz.ruta / "hoja.png";
  prueba::escribir(imagen, "\x89PNG\r\n\x1a\n");
  m.entorno["CAPTURA_OCR_BACKEND"] = "tesseract";
  std::vector<prueba::EnMarcha> corridas;
  for (int i = 0; i < 2; ++i) corridas.push_back(m.lanzar({"capturar", "--imagen", imagen.string(), "--sin-ia"}));
  sembrar_como_antes(bd, 50, 13);  // meanwhile, an agent of the first schema
  for (auto& c : corridas) EXPECT_EQ(c.esperar(60).estado, 0);
  EXPECT_EQ(conteo_de_estado(m), conteo_como_antes(bd));

  prueba::sql(bd,
              "UPDATE captura SET tipo = 'otro' WHERE id % 7 = 0; UPDATE captura SET tipo = NULL WHERE id % 11 = 0;"
              "UPDATE captura SET sincronizado = 1 WHERE id % 3 = 0; DELETE FROM captura WHERE id % 13 = 0;");
  EXPECT_EQ(conteo_de_estado(m), conteo_como_antes(bd));
  EXPECT_EQ(uuids_de(m.correr({"buscar", "12.345.678-5", "--json", "--limite", "-1"}).salida),
            como_antes(bd, "12.345.678-5", -1));
  EXPECT_EQ(uuids_de(m.correr({"buscar", "76.123.456-0", "--json"}).salida).size(), 2u);
}

TEST_F(ArchivoGrande, LosComandosQueLeenNoEscribenElArchivo) {
  sembrar_como_antes(bd, 200, 3);
  ASSERT_EQ(m.correr({"ultimas"}).estado, 0);  // the upgrade writes, once
  struct stat antes {};
  ASSERT_EQ(stat(bd.c_str(), &antes), 0);
  const std::string contenido = prueba::leer(bd);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  for (const auto& args : {std::vector<std::string>{"buscar", "pago"},
                           {"buscar", "12.345.678-5", "--json"},
                           {"ultimas", "--json"},
                           {"estado", "--json"},
                           {"estado"}}) {
    const auto r = m.correr(args);
    EXPECT_EQ(r.estado, 0) << r.error;
  }
  struct stat despues {};
  ASSERT_EQ(stat(bd.c_str(), &despues), 0);
  EXPECT_EQ(prueba::leer(bd), contenido);
  EXPECT_EQ(despues.st_mtim.tv_nsec, antes.st_mtim.tv_nsec);
  EXPECT_EQ(despues.st_mtim.tv_sec, antes.st_mtim.tv_sec);
  const fs::path wal = bd.string() + "-wal";
  EXPECT_TRUE(!fs::exists(wal) || fs::file_size(wal) == 0);
}

// Every open checks that every object of the schema is there; one that went missing is made again
// as the upgrade makes it, and a derived index or count whose trigger was missing is rebuilt, so
// no answer goes stale. The reading commands do it too.
TEST_F(ArchivoGrande, UnObjetoQueFaltaSeHaceDeNuevo) {
  const struct {
    const char* objeto;
    const char* borrar;
  } casos[] = {
      {"idx_captura_sync", "DROP INDEX idx_captura_sync"},
      {"captura_trigramas_alta", "DROP TRIGGER captura_trigramas_alta"},
      {"captura_cuenta_alta", "DROP TRIGGER captura_cuenta_alta"},
      {"captura_cuenta_cambio", "DROP TRIGGER captura_cuenta_cambio"},
      {"captura_trigramas",
       "DROP TABLE captura_trigramas; DROP TRIGGER captura_trigramas_alta; DROP TRIGGER captura_trigramas_baja; "
       "DROP TRIGGER captura_trigramas_cambio"},
      {"captura_fts", "DROP TABLE captura_fts"},
      {"comentario_pendiente", "DROP TABLE comentario_pendiente"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.objeto);
    fs::remove_all(m.datos);
    fs::create_directories(m.datos);
    sembrar_como_antes(bd, 300, 7);
    ASSERT_EQ(m.correr({"ultimas"}).estado, 0);  // the upgrade
    prueba::sql(bd, c.borrar);
    // Written while the object was missing: a row that a trigger would have indexed and counted.
    prueba::sql(bd,
                "INSERT INTO captura (uuid, creado_en, tipo, texto, datos) VALUES "
                "('nuevo', '2025-03-09T10:00:00+00:00', 'zzz', 'Quebrada Honda 12.345.678-5 zzq', '{}');"
                "UPDATE captura SET sincronizado = 1 WHERE id % 3 = 0");
    // The agent writes the full-text entry itself, as long as the index is there.
    if (std::string_view(c.objeto) != "captura_fts")
      prueba::sql(bd,
                  "INSERT INTO captura_fts (rowid, texto, resumen) SELECT id, texto, resumen FROM captura "
                  "WHERE uuid = 'nuevo'");
    const auto r = m.correr({"buscar", "a 12.345.678-5 z", "--json"});  // by substring
    EXPECT_EQ(r.estado, 0) << r.error;
    EXPECT_EQ(uuids_de(r.salida), std::vector<std::string>{"nuevo"});
    EXPECT_EQ(*prueba::valor(bd, std::string("SELECT count(*) FROM sqlite_master WHERE name = '") + c.objeto + "'"),
              "1");
    EXPECT_EQ(conteo_de_estado(m), conteo_como_antes(bd));
    EXPECT_EQ(uuids_de(m.correr({"buscar", "Quebrada", "--json"}).salida), std::vector<std::string>{"nuevo"});
    EXPECT_EQ(*prueba::valor(bd, "PRAGMA integrity_check"), "ok");
  }
}

// A data folder mounted read-only: the reading commands answer from the archive as it stands, and
// a command that must write says in Spanish which folder it cannot write.
TEST_F(ArchivoGrande, UnaCarpetaDeSoloLecturaSeLeeYQuienEscribeLoDice) {
  sembrar_como_antes(bd, 50, 9);
  ASSERT_EQ(m.correr({"ultimas"}).estado, 0);  // the upgrade, then the file closed cleanly
  // A mount namespace of its own makes the folder read-only for the agent alone, as root or not.
  const std::string d = m.datos.string();
  m.binario = "/usr/bin/unshare";
  auto en_solo_lectura = [&](const std::string& orden) {
    return m.correr({"-rm", "sh", "-c",
                     "mount --bind '" + d + "' '" + d + "' && mount -o remount,ro,bind '" + d + "' '" + d +
                         "' || exit 99; exec " + std::string(CAPTURA_BINARIO) + " " + orden});
  };
  if (en_solo_lectura("estado --json").estado == 99) GTEST_SKIP() << "este sistema no deja montar sin privilegios";
  const auto ultimas = en_solo_lectura("ultimas --json --limite 3");
  EXPECT_EQ(ultimas.estado, 0) << ultimas.error;
  EXPECT_EQ(uuids_de(ultimas.salida).size(), 3u);
  const auto buscar = en_solo_lectura("buscar pago --json --limite -1");
  EXPECT_EQ(buscar.estado, 0) << buscar.error;
  EXPECT_EQ(uuids_de(buscar.salida), como_antes(bd, "pago", -1));
  const auto estado = en_solo_lectura("estado --json");
  EXPECT_EQ(estado.estado, 0) << estado.error;
  EXPECT_EQ(util::leer_json(estado.salida)["pendientes"], conteo_como_antes(bd)["pendientes"]);
  const auto capturar =
      en_solo_lectura("capturar --sin-ia --imagen '" + prueba::fuente("muestras/factura.png").string() + "'");
  EXPECT_EQ(capturar.estado, 1);
  EXPECT_NE(capturar.error.find("No se puede escribir en la carpeta de datos " + d), std::string::npos)
      << capturar.error;
  EXPECT_EQ(capturar.error.find("unable"), std::string::npos) << capturar.error;
}

// The upgrade runs in one transaction: killed half-way it leaves the first schema whole, and the
// next command upgrades it and answers as before.
TEST_F(ArchivoGrande, UnaActualizacionMatadaAMitadNoDanaNada) {
  sembrar_como_antes(bd, 40000, 5);
  const auto esperado = como_antes(bd, "ana.perez@empresa.cl", -1);
  const fs::path wal = bd.string() + "-wal";
  auto corrida = m.lanzar({"estado", "--json"});
  const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while ((!fs::exists(wal) || fs::file_size(wal) < (4 << 20)) && std::chrono::steady_clock::now() < limite)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  corrida.senal(SIGKILL);
  const auto s = corrida.esperar(20);
  ASSERT_EQ(s.estado, 128 + SIGKILL) << "la actualización terminó antes del corte; el archivo es muy chico";
  EXPECT_EQ(*prueba::valor(bd, "PRAGMA integrity_check"), "ok");
  EXPECT_EQ(*prueba::valor(bd, "PRAGMA user_version"), "0");
  EXPECT_EQ(*prueba::valor(bd, "SELECT count(*) FROM sqlite_master WHERE name = 'captura_trigramas'"), "0");

  const auto r = m.correr({"buscar", "ana.perez@empresa.cl", "--json", "--limite", "-1"});
  EXPECT_EQ(r.estado, 0) << r.error;
  EXPECT_EQ(r.error.rfind("Aviso: actualizando el archivo de capturas", 0), 0u) << r.error;
  EXPECT_EQ(uuids_de(r.salida), esperado);
  EXPECT_EQ(conteo_de_estado(m), conteo_como_antes(bd));
  EXPECT_EQ(*prueba::valor(bd, "PRAGMA integrity_check"), "ok");
}

}  // namespace
}  // namespace captura
