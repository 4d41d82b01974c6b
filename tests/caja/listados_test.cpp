// `buscar` and `ultimas` through the built binary, over an archive planted with known records:
// the text rows, the dashboard rows, empty results, limits, and the failures that print nothing.
#include "captura/util/json.h"
#include "tests/apoyo/apoyo.h"
#include "tests/apoyo/bd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <thread>

namespace captura {
namespace {

using prueba::Mundo;
using prueba::sql;

// Four records, newest last, one for each way a column can come back.
constexpr const char* REGISTROS = R"sql(
INSERT INTO captura (uuid, creado_en, equipo, usuario, app, tipo, confianza, resumen, texto, datos, origen, ruta_imagen, sincronizado) VALUES
 ('u1', '2025-03-07T14:05:09+00:00', 'pc', 'ana', 'Safari', 'factura', 0.9, 'Factura de Ferretería Ñuñoa',
  'Factura electrónica crédito 1.234.567', '{"total": 1234567, "ruts": ["76.123.456-7"], "nota": "señor"}', 'reglas', '/img/a.png', 1),
 ('u2', '2025-03-07T23:59:59+00:00', 'pc', 'ana', NULL, 'boleta', 0.0, 'Boleta sin total', 'boleta crédito', '{"total": 0}', 'reglas', NULL, 0),
 ('u3', '2025-03-08T00:00:01+00:00', 'pc', 'ana', 'WhatsApp', 'conversacion', NULL, NULL, 'chat crédito 12.345.678-5', NULL, 'ia', '', 2),
 ('u4', '2025-03-08T10:00:00+00:00', 'pc', 'ana', '', NULL, 0.42, 'Sin tipo', 'crédito suelto', '', 'reglas', NULL, 0);
INSERT INTO captura_fts (rowid, texto, resumen) SELECT id, texto, resumen FROM captura;
)sql";

constexpr const char* FILA_1 =
    R"({"uuid": "u1", "creadoEn": "2025-03-07T14:05:09+00:00", "tipo": "factura", "resumen": "Factura de Ferretería Ñuñoa", )"
    R"("confianza": 0.9, "datos": {"total": 1234567, "ruts": ["76.123.456-7"], "nota": "señor"}, "rutaImagen": "/img/a.png", )"
    R"("app": "Safari", "sincronizado": 1})";
constexpr const char* FILA_2 =
    R"({"uuid": "u2", "creadoEn": "2025-03-07T23:59:59+00:00", "tipo": "boleta", "resumen": "Boleta sin total", )"
    R"("confianza": 0, "datos": {"total": 0}, "rutaImagen": "", "app": "", "sincronizado": 0})";
constexpr const char* FILA_3 =
    R"({"uuid": "u3", "creadoEn": "2025-03-08T00:00:01+00:00", "tipo": "conversacion", "resumen": "", )"
    R"("confianza": 0, "datos": {}, "rutaImagen": "", "app": "WhatsApp", "sincronizado": 2})";
constexpr const char* FILA_4 =
    R"({"uuid": "u4", "creadoEn": "2025-03-08T10:00:00+00:00", "tipo": null, "resumen": "Sin tipo", )"
    R"("confianza": 0.42, "datos": {}, "rutaImagen": "", "app": "", "sincronizado": 0})";

std::string unir(const std::vector<std::string>& argumentos) {
  std::string s;
  for (const auto& a : argumentos) s += (s.empty() ? "" : " ") + a;
  return s;
}

class Listados : public ::testing::Test {
 protected:
  Mundo m;
  void SetUp() override {
    // Far from UTC, to show that the times printed are the stored ones.
    m.entorno["TZ"] = "XYZ+4";
  }
  std::filesystem::path bd() const { return m.datos / "memoria.db"; }
  // Lets the binary create the archive, then plants records in it.
  void plantar(const std::string& script) {
    ASSERT_EQ(m.correr({"ultimas"}).estado, 0);
    sql(bd(), script);
  }
};

// A RUT is found however the person writes it, through `datos` (the rules' list of the text's
// RUTs, the AI's `rut`, the stamp's two), newest first, beside what the query finds as text.
TEST_F(Listados, UnRutSeEncuentraComoSeaQueSeEscriba) {
  plantar(R"sql(
INSERT INTO captura (uuid, creado_en, tipo, resumen, texto, datos) VALUES
 ('r1', '2025-01-01T00:00:01+00:00', 'factura', 'a', 'R.U.T.: 76.123.456-0', '{"ruts": ["76123456-0"], "rut": "76123456-0"}'),
 ('r2', '2025-01-01T00:00:02+00:00', 'factura', 'b', 'sin nada a la vista',
  '{"timbre": {"rut_emisor": "76123456-0", "rut_receptor": "12345678-5"}}'),
 ('r3', '2025-01-01T00:00:03+00:00', 'otro', 'c', 'escrito por otro programa: 76123456-0', NULL),
 ('r4', '2025-01-01T00:00:04+00:00', 'otro', 'd', 'proveedor nuevo', '{"rut": "7.654.333-K"}'),
 ('r5', '2025-01-01T00:00:05+00:00', 'otro', 'e', 'otra empresa 11.111.111-1', '{"ruts": ["11111111-1"]}'),
 ('r6', '2025-01-01T00:00:06+00:00', 'otro', 'f', 'datos rotos 7654333-k', '{"rut": ');
INSERT INTO captura_fts (rowid, texto, resumen) SELECT id, texto, resumen FROM captura;
)sql");
  struct Caso {
    std::vector<std::string> argumentos;
    std::vector<std::string> uuids;
  };
  const Caso casos[] = {
      {{"76.123.456-0"}, {"r2", "r1"}},
      {{"761234560"}, {"r2", "r1"}},
      // A record without `datos` is still found by the text it holds, written as the query is.
      {{"76123456-0"}, {"r3", "r2", "r1"}},
      {{"76123456-0", "--limite", "2"}, {"r3", "r2"}},
      {{"12345678-5"}, {"r2"}},
      {{"7.654.333-k"}, {"r4"}},
      {{"7654333K"}, {"r4"}},
      {{"7654333-k"}, {"r6", "r4"}},
      // A wrong check character is no RUT: only the text search answers, and nothing has it.
      {{"76123456-1"}, {}},
      {{"76123456-0", "--limite", "0"}, {}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(unir(c.argumentos));
    std::vector<std::string> argumentos = {"buscar", "--json"};
    argumentos.insert(argumentos.end(), c.argumentos.begin(), c.argumentos.end());
    const auto r = m.correr(argumentos);
    ASSERT_EQ(r.estado, 0) << r.error;
    std::vector<std::string> uuids;
    for (const auto& fila : util::leer_json(r.salida)) uuids.push_back(fila.at("uuid").get<std::string>());
    EXPECT_EQ(uuids, c.uuids);
  }
  // The index follows every change of a record's `datos` and every deletion, whoever makes them.
  sql(bd(),
      R"(UPDATE captura SET datos = '{"rut": "12.345.678-5"}' WHERE uuid = 'r4'; DELETE FROM captura WHERE uuid = 'r2';)");
  EXPECT_EQ(sql(bd(), "SELECT rut, id FROM captura_rut ORDER BY id, rut"),
            (prueba::Filas{{"761234560", "1"}, {"123456785", "4"}, {"111111111", "5"}}));
}

TEST_F(Listados, FormasDeTextoYDeTablero) {
  plantar(REGISTROS);
  struct Caso {
    std::vector<std::string> argumentos;
    std::string salida;
  };
  const std::string todos = std::string("[") + FILA_4 + ", " + FILA_3 + ", " + FILA_2 + ", " + FILA_1 + "]\n";
  const Caso casos[] = {
      {{"buscar", "credito"},
       "[2025-03-08T10:00] (sin tipo)  Sin tipo\n"
       "        uuid u4\n"
       "[2025-03-08T00:00] conversacion  \n"
       "        uuid u3\n"
       "[2025-03-07T23:59] boleta  Boleta sin total\n"
       "        uuid u2\n"
       "[2025-03-07T14:05] factura  Factura de Ferretería Ñuñoa\n"
       "        total $1.234.567\n"
       "        uuid u1\n"},
      {{"ultimas"},
       "[2025-03-08T10:00] (sin tipo)     Sin tipo\n"
       "        uuid u4\n"
       "[2025-03-08T00:00] conversacion   \n"
       "        uuid u3\n"
       "[2025-03-07T23:59] boleta         Boleta sin total\n"
       "        uuid u2\n"
       "[2025-03-07T14:05] factura        Factura de Ferretería Ñuñoa\n"
       "        uuid u1\n"},
      {{"ultimas", "--json"}, todos},
      {{"buscar", "CRÉDITO", "--json"}, todos},
      {{"buscar", "--limite", "-1", "credito", "--json"}, todos},
      {{"buscar", "credito", "--limite", "2", "--json"}, std::string("[") + FILA_4 + ", " + FILA_3 + "]\n"},
      {{"ultimas", "--limite", "1", "--json"}, std::string("[") + FILA_4 + "]\n"},
      {{"buscar", "12.345.678-5"}, "[2025-03-08T00:00] conversacion  \n        uuid u3\n"},
      {{"buscar", "ferreteria", "--json"}, std::string("[") + FILA_1 + "]\n"},
      {{"buscar", "credito", "--limite", "0"}, "Sin resultados para: credito\n"},
      {{"buscar", "  Nada Así  "}, "Sin resultados para:   Nada Así  \n"},
      {{"buscar", "nada", "--json"}, "[]\n"},
      {{"ultimas", "--limite", "0"}, ""},
      {{"ultimas", "--limite", "0", "--json"}, "[]\n"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(unir(c.argumentos));
    const auto r = m.correr(c.argumentos);
    EXPECT_EQ(r.estado, 0) << r.error;
    EXPECT_EQ(r.salida, c.salida);
    EXPECT_EQ(r.error, "");
  }
}

TEST_F(Listados, UnArchivoVacioNoMuestraNada) {
  struct Caso {
    std::vector<std::string> argumentos;
    std::string salida;
  };
  const Caso casos[] = {
      {{"ultimas"}, ""},
      {{"ultimas", "--json"}, "[]\n"},
      {{"buscar", "factura"}, "Sin resultados para: factura\n"},
      {{"buscar", "", "--json"}, "[]\n"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(unir(c.argumentos));
    const auto r = m.correr(c.argumentos);
    EXPECT_EQ(r.estado, 0) << r.error;
    EXPECT_EQ(r.salida, c.salida);
  }
}

// The line under a search result, by what `datos` says the total is.
TEST_F(Listados, LineaDelTotalSegunElDato) {
  plantar("");
  struct Caso {
    const char* datos;
    const char* debajo;
  };
  const Caso casos[] = {
      {R"({"total": 1234567})", "        total $1.234.567\n"},
      {R"({"total": 999})", "        total $999\n"},
      {R"({"total": 1234.5})", "        total $1.234\n"},
      {R"({"total": "15000"})", "        total $15.000\n"},
      {R"({"total": 0})", ""},
      {R"({"total": ""})", ""},
      {R"({"total": null})", ""},
      {R"({"neto": 5000})", ""},
      {"{}", ""},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.datos);
    sql(bd(), std::string("DELETE FROM captura; INSERT INTO captura (uuid, creado_en, tipo, resumen, texto, datos) "
                          "VALUES ('u', '2025-01-02T03:04:05+00:00', 'factura', 'Compra', 'total', '") +
                  c.datos + "')");
    const auto r = m.correr({"buscar", "total%"});
    EXPECT_EQ(r.estado, 0) << r.error;
    EXPECT_EQ(r.salida, std::string("[2025-01-02T03:04] factura  Compra\n") + c.debajo + "        uuid u\n");
  }
}

// A record whose `datos` is not JSON, which only another program could write, and a file that
// is not an archive at all: "Error: " on standard error, status 1, nothing on standard output.
// A record whose `datos` another program broke shows without them, named once on standard error;
// every other record still shows with its own.
TEST_F(Listados, UnDatosRotoNoTapaLosDemasYSeNombraUnaVez) {
  plantar(REGISTROS);
  const auto antes = m.correr({"buscar", "credito", "--json"});
  ASSERT_EQ(antes.estado, 0) << antes.error;
  sql(bd(), "UPDATE captura SET datos = '{roto' WHERE uuid = 'u2'");
  const std::string aviso = "Aviso: La captura u2 tiene datos que no son JSON válido: ";
  for (const auto& args : {std::vector<std::string>{"buscar", "credito"},
                           {"buscar", "credito", "--json"},
                           {"ultimas", "--json"},
                           {"ultimas"},
                           {"buscar", "ferreteria"}}) {
    SCOPED_TRACE(unir(args));
    const auto r = m.correr(args);
    EXPECT_EQ(r.estado, 0) << r.error;
    EXPECT_NE(r.salida, "");
    const bool lee_datos = args != std::vector<std::string>{"ultimas"} && args[1] != "ferreteria";
    if (!lee_datos) {
      EXPECT_EQ(r.error, "");
      continue;
    }
    EXPECT_EQ(r.error.rfind(aviso, 0), 0u) << r.error;
    EXPECT_EQ(std::count(r.error.begin(), r.error.end(), '\n'), 1) << r.error;
    EXPECT_NE(r.error.find("; se muestra sin datos.\n"), std::string::npos) << r.error;
  }
  // In the dashboard rows only u2 changed, and only in its datos.
  util::Json esperado = util::leer_json(antes.salida);
  for (auto& fila : esperado)
    if (fila["uuid"] == "u2") fila["datos"] = util::Json::object();
  EXPECT_EQ(util::leer_json(m.correr({"buscar", "credito", "--json"}).salida), esperado);
}

TEST_F(Listados, UnArchivoQueNoEsBaseDeDatosEsUnErrorSinSalida) {
  prueba::escribir(bd(), "esto no es una base de datos, sino texto suelto que ocupa más de cien bytes ............");
  for (const auto& args : {std::vector<std::string>{"buscar", "x"}, {"buscar", "x", "--json"}, {"ultimas", "--json"}}) {
    const auto r = m.correr(args);
    EXPECT_EQ(r.estado, 1);
    EXPECT_EQ(r.salida, "");
    EXPECT_EQ(r.error, "Error: file is not a database\n");
  }
}

// While another process keeps the archive locked the command waits, and Ctrl+C ends the wait.
TEST_F(Listados, CtrlCTerminaLaEsperaPorElArchivoTomado) {
  plantar(REGISTROS);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(bd().c_str(), &db), SQLITE_OK);
  // Readers of a write-ahead log are only kept out by a connection in exclusive locking mode.
  ASSERT_EQ(sqlite3_exec(db, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  auto e = m.lanzar({"ultimas", "--json"});
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  e.senal(SIGINT);
  const auto r = e.esperar(3);  // killed, and failed, if it sat out the whole five-second wait
  sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  EXPECT_EQ(r.estado, 0) << r.error;
  EXPECT_EQ(r.salida, "\nListo.\n");
  EXPECT_EQ(r.error, "");
}

}  // namespace
}  // namespace captura
