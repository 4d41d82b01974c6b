// The archive and the spending ledger in-process, on a real SQLite file in a temporary data
// directory: schema and permissions, saving, both roads of the search, listings and counts, the
// day's spending, and real processes that write at the same time or die in the middle of a write.
#include "captura/almacen.h"

#include "captura/almacen/sqlite.h"
#include "captura/config.h"
#include "tests/apoyo/apoyo.h"
#include "tests/apoyo/bd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <cstdlib>
#include <ctime>
#include <random>
#include <regex>
#include <set>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace captura {
namespace {

namespace fs = std::filesystem;
using prueba::sql;
using prueba::valor;

class Archivo : public ::testing::Test {
 protected:
  prueba::CarpetaTemporal tmp;

  void SetUp() override {
    setenv("CAPTURA_DIR_DATOS", (tmp.ruta / "datos").c_str(), 1);
    setenv("CAPTURA_EQUIPO", "equipo-prueba", 1);
    setenv("CAPTURA_USUARIO", "ana", 1);
    config::cargar();
  }

  static fs::path bd() { return config::BD_LOCAL; }

  static std::string guardar(const std::string& texto, const std::string& resumen = "",
                             const std::string& tipo = "otro") {
    return almacen::guardar({.texto = texto, .tipo = tipo, .confianza = 0.5, .resumen = resumen, .app = "prueba"});
  }

  static std::vector<long long> ids(const std::vector<almacen::Registro>& registros) {
    std::vector<long long> v;
    for (const auto& r : registros) v.push_back(r.at("id").get<long long>());
    return v;
  }

  static long long cuenta(const std::string& consulta) { return std::stoll(*valor(bd(), consulta)); }
};

// A file system without shared memory, as some network shares are: SQLite cannot keep a
// write-ahead log there. Files opened through it lose their shared-memory methods (one copy of
// each kind of methods: SQLite gives temporary files other ones than the archive).
struct SinMemoriaCompartida {
  static inline sqlite3_vfs* base = nullptr;
  static inline sqlite3_vfs vfs{};
  static inline std::vector<std::pair<const sqlite3_io_methods*, std::unique_ptr<sqlite3_io_methods>>> copias;

  SinMemoriaCompartida() {
    base = sqlite3_vfs_find(nullptr);
    vfs = *base;
    vfs.zName = "sin-memoria-compartida";
    vfs.xOpen = [](sqlite3_vfs*, const char* nombre, sqlite3_file* f, int banderas, int* salida) {
      const int r = base->xOpen(base, nombre, f, banderas, salida);
      if (r != SQLITE_OK || !f->pMethods) return r;
      auto copia = std::find_if(copias.begin(), copias.end(), [&](const auto& c) { return c.first == f->pMethods; });
      if (copia == copias.end()) {
        auto nuevos = std::make_unique<sqlite3_io_methods>(*f->pMethods);
        nuevos->iVersion = 1;  // no xShmMap: no write-ahead log
        copias.emplace_back(f->pMethods, std::move(nuevos));
        copia = copias.end() - 1;
      }
      f->pMethods = copia->second.get();
      return r;
    };
    sqlite3_vfs_register(&vfs, 1);
  }
  ~SinMemoriaCompartida() {
    sqlite3_vfs_register(base, 1);
    sqlite3_vfs_unregister(&vfs);
  }
};

// Refused the log, the archive works in its rollback journal, and keeps every record.
TEST_F(Archivo, SinDiarioAnticipadoTodoSigueEnElDiarioComun) {
  const SinMemoriaCompartida sin_memoria;
  for (int i = 0; i < 3; ++i)
    guardar("factura de prueba " + std::to_string(i) + " RUT 76.123.456-0", "resumen", "factura");
  EXPECT_EQ(almacen::ultimas().size(), 3u);
  EXPECT_EQ(almacen::buscar("prueba").size(), 3u);
  EXPECT_EQ(almacen::buscar("76.123.456-0").size(), 3u);
  EXPECT_EQ(almacen::buscar("6-").size(), 3u);
  EXPECT_EQ(almacen::conteo_por_tipo(),
            (std::vector<std::pair<std::optional<std::string>, long long>>{{"factura", 3}}));
  EXPECT_EQ(almacen::pendientes_de_sincronia(), 3);
  EXPECT_EQ(*valor(bd(), "PRAGMA journal_mode"), "delete");
  EXPECT_FALSE(fs::exists(bd().string() + "-wal"));
}

// The day's totals in one line, to compare every field at once.
std::string linea(const almacen::GastoDelDia& d) {
  return util::json_linea(util::Json{{"fecha", d.fecha},
                                     {"llamadas", d.llamadas},
                                     {"tokens_entrada", d.tokens_entrada},
                                     {"tokens_salida", d.tokens_salida},
                                     {"clp", d.clp}});
}

std::string octal(const fs::path& p) {
  struct stat st {};
  if (stat(p.c_str(), &st) != 0) return "no existe";
  char buf[8];
  std::snprintf(buf, sizeof buf, "%03o", static_cast<unsigned>(st.st_mode & 0777));
  return buf;
}

TEST_F(Archivo, UnArchivoNuevoNaceConSuEsquemaVacioYSoloParaSuDueno) {
  umask(022);
  EXPECT_FALSE(fs::exists(bd()));
  almacen::preparar();
  EXPECT_EQ(octal(config::DIR_DATOS), "700");
  EXPECT_EQ(octal(bd()), "600");

  const std::string objetos =
      "SELECT name FROM sqlite_master WHERE name NOT LIKE 'captura_fts_%' AND name NOT LIKE 'captura_trigramas_%' "
      "AND name NOT LIKE 'sqlite_%' ORDER BY name";
  const prueba::Filas esperado = {{"captura"},
                                  {"captura_cuenta"},
                                  {"captura_cuenta_alta"},
                                  {"captura_cuenta_baja"},
                                  {"captura_cuenta_cambio"},
                                  {"captura_fts"},
                                  {"captura_rut"},
                                  {"captura_rut_alta"},
                                  {"captura_rut_baja"},
                                  {"captura_rut_cambio"},
                                  {"captura_trigramas"},
                                  {"comentario_en_entrega"},
                                  {"comentario_pendiente"},
                                  {"gasto_ia"},
                                  {"idx_captura_cuenta"},
                                  {"idx_captura_sync"},
                                  {"idx_captura_tipo"}};
  EXPECT_EQ(sql(bd(), objetos), esperado);
  const auto esquema = sql(bd(), "SELECT name, sql FROM sqlite_master ORDER BY name");
  EXPECT_TRUE(almacen::ultimas().empty());
  EXPECT_TRUE(almacen::conteo_por_tipo().empty());
  EXPECT_EQ(almacen::pendientes_de_sincronia(), 0);
  almacen::preparar();
  EXPECT_EQ(sql(bd(), "SELECT name, sql FROM sqlite_master ORDER BY name"), esquema);

  // Modes loosened by someone else are narrowed again by the next operation.
  fs::permissions(config::DIR_DATOS, fs::perms::all);
  fs::permissions(bd(),
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  almacen::pendientes_de_sincronia();
  EXPECT_EQ(octal(config::DIR_DATOS), "700");
  EXPECT_EQ(octal(bd()), "600");
}

TEST_F(Archivo, GuardarEscribeCadaColumnaYElDatosEnSuFormaComun) {
  util::Json datos = util::Json::object();
  datos["proveedor"] = "Ñandú Ltda.";
  datos["montos"] = {1500, 2.5};
  datos["nota"] = "café";
  datos["pendiente"] = nullptr;
  const std::string antes = almacen::ahora();
  const std::string uuid = almacen::guardar({.texto = "Factura 12\nSeñor",
                                             .tipo = "factura",
                                             .confianza = 0.75,
                                             .resumen = "Factura de Ñandú",
                                             .datos = datos,
                                             .app = "archivo:boleta.png"});
  const std::string con_imagen = almacen::guardar({.texto = "b",
                                                   .tipo = "boleta",
                                                   .confianza = 0.0,
                                                   .resumen = "r",
                                                   .app = "Safari",
                                                   .origen = "ia",
                                                   .ruta_imagen = "/i/a.png"});
  const std::string despues = almacen::ahora();

  EXPECT_TRUE(std::regex_match(uuid, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << uuid;
  EXPECT_NE(uuid, con_imagen);

  const auto filas =
      sql(bd(),
          "SELECT id, uuid, creado_en, equipo, usuario, app, tipo, typeof(confianza), confianza, resumen, "
          "texto, datos, origen, quote(ruta_imagen), sincronizado FROM captura ORDER BY id");
  ASSERT_EQ(filas.size(), 2u);
  const prueba::Filas esperado_primera = {
      {"1", uuid, filas[0][2], "equipo-prueba", "ana", "archivo:boleta.png", "factura", "real", "0.75",
       "Factura de Ñandú", "Factura 12\nSeñor",
       R"({"proveedor": "Ñandú Ltda.", "montos": [1500, 2.5], "nota": "café", "pendiente": null})", "reglas", "NULL",
       "0"}};
  EXPECT_EQ(prueba::Filas{filas[0]}, esperado_primera);
  EXPECT_EQ(filas[1][12], "ia");
  EXPECT_EQ(filas[1][13], "'/i/a.png'");
  EXPECT_EQ(filas[1][11], "{}");

  const std::string creado = *filas[0][2];
  EXPECT_TRUE(std::regex_match(creado, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\+00:00)"))) << creado;
  EXPECT_LE(antes, creado);
  EXPECT_LE(creado, despues);

  // Rows come back with SQLite's own types, by column name in table order.
  const auto r = almacen::ultimas(1).at(0);
  EXPECT_EQ(r.at("id"), 2);
  EXPECT_TRUE(r.at("confianza").is_number_float());
  EXPECT_EQ(r.at("ruta_imagen"), "/i/a.png");
  EXPECT_TRUE(almacen::ultimas(2).at(1).at("ruta_imagen").is_null());
  EXPECT_EQ(r.begin().key(), "id");
  EXPECT_EQ(r.size(), 14u);
}

TEST_F(Archivo, RegistrosDelMismoSegundoSeOrdenanPorIdNuncaPorFecha) {
  std::set<std::string> uuids;
  for (int i = 0; i < 5; ++i) uuids.insert(guardar("registro " + std::to_string(i)));
  EXPECT_EQ(uuids.size(), 5u);
  // A moment written by hand far ahead does not move the oldest record to the top.
  sql(bd(), "UPDATE captura SET creado_en = '2099-01-01T00:00:00+00:00' WHERE id = 1");
  EXPECT_EQ(ids(almacen::ultimas()), (std::vector<long long>{5, 4, 3, 2, 1}));
  EXPECT_EQ(ids(almacen::ultimas(2)), (std::vector<long long>{5, 4}));
  EXPECT_TRUE(almacen::ultimas(0).empty());
  EXPECT_EQ(ids(almacen::ultimas(-1)).size(), 5u);
  EXPECT_EQ(ids(almacen::buscar("", -3)), (std::vector<long long>{5, 4, 3, 2, 1}));
}

TEST_F(Archivo, RelojesEnUtcYFechaLocal) {
  // POSIX form, so no zone database is needed: local time is 14 hours ahead of UTC.
  const prueba::VariableDeEntorno zona{"TZ", "XYZ-14"};
  tzset();
  auto formato = [](std::time_t t, const char* f) {
    std::tm p{};
    gmtime_r(&t, &p);
    char b[64];
    return std::string(b, std::strftime(b, sizeof b, f, &p));
  };
  const std::time_t t0 = std::time(nullptr);
  const std::string hoy = almacen::hoy(), ahora = almacen::ahora();
  const std::time_t t1 = std::time(nullptr);
  EXPECT_TRUE(hoy == formato(t0 + 14 * 3600, "%Y-%m-%d") || hoy == formato(t1 + 14 * 3600, "%Y-%m-%d")) << hoy;
  EXPECT_TRUE(ahora == formato(t0, "%Y-%m-%dT%H:%M:%S+00:00") || ahora == formato(t1, "%Y-%m-%dT%H:%M:%S+00:00"))
      << ahora;
  zona.restaurar();
  tzset();
}

// The two roads of the search over one small archive, newest first.
TEST_F(Archivo, BuscarPorPalabrasOPorSubcadena) {
  guardar("Factura electrónica 4521 Crédito fiscal señor Pérez", "Factura de Ferretería");  // 1
  guardar("Transferencia a 12.345.678-5 por $50.000", "Transferencia a Juan");              // 2
  guardar("De: ANA@Empresa.cl Asunto: cotización 100% lista", "Correo de Ana");             // 3
  guardar("Boleta número 77", "Compra con crédito en Los Andes");                           // 4
  guardar("chat sobre los andes", "Conversación");                                          // 5

  struct Caso {
    const char* consulta;
    long long limite;
    std::vector<long long> ids;
  };
  const Caso casos[] = {
      // Whole words, blind to case and accents, in either column, all of them needed.
      {"credito", 20, {4, 1}},
      {"CRÉDITO", 20, {4, 1}},
      {"senor", 20, {1}},
      {"credito fiscal", 20, {1}},
      {"andes chat", 20, {5}},
      {"\"los andes\"", 20, {5, 4}},
      {"resumen:andes", 20, {4}},
      {"juan", 20, {2}},
      // The beginning of a word alone finds nothing; with FTS5's prefix mark it does.
      {"cred", 20, {}},
      {"cred*", 20, {4, 1}},
      // Not FTS5 syntax: the substring road over `texto` only, ASCII letters in any case.
      {"12.345.678-5", 20, {2}},
      {"ana@empresa.cl", 20, {3}},
      {"$50.000", 20, {2}},
      {"AND", 20, {5}},
      {"COTIZACIÓN 100%", 20, {}},
      {"cotización 100%", 20, {3}},
      {"100%lista", 20, {3}},
      {"foo:bar", 20, {}},
      {"", 3, {5, 4, 3}},
      // LIMIT unchanged on both roads: 0 gives nothing, a negative value everything.
      {"credito", 0, {}},
      {"credito", 1, {4}},
      {"credito", -1, {4, 1}},
      {"e", 0, {}},
      {"", -1, {5, 4, 3, 2, 1}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(std::string("consulta «") + c.consulta + "» limite " + std::to_string(c.limite));
    EXPECT_EQ(ids(almacen::buscar(c.consulta, c.limite)), c.ids);
  }
  EXPECT_EQ(almacen::buscar("credito").at(0).at("resumen"), "Compra con crédito en Los Andes");
}

TEST_F(Archivo, ElIndiceSoloConoceLoQueGuardarLeDio) {
  guardar("palabra original", "uno");
  guardar("otra cosa", "dos");
  // Written by another program: no index entry.
  sql(bd(),
      "INSERT INTO captura (uuid, creado_en, tipo, texto) VALUES ('x', '2025-01-01T00:00:00+00:00', 'otro', "
      "'palabra ajena')");
  sql(bd(), "UPDATE captura SET texto = 'texto cambiado' WHERE id = 1");
  sql(bd(), "DELETE FROM captura WHERE id = 2");

  // A text changed by hand is still found by the words it was saved with.
  EXPECT_EQ(ids(almacen::buscar("palabra")), (std::vector<long long>{1}));
  EXPECT_EQ(ids(almacen::buscar("cambiado")), (std::vector<long long>{}));
  EXPECT_EQ(ids(almacen::buscar("otra")), (std::vector<long long>{}));
  EXPECT_EQ(ids(almacen::buscar("palabra ajena%")), (std::vector<long long>{3}));
  EXPECT_EQ(ids(almacen::ultimas()), (std::vector<long long>{3, 1}));
}

TEST_F(Archivo, UnIndiceCorruptoSeInformaEnVezDeEsconderseTrasLaSubcadena) {
  guardar("hola mundo");
  sql(bd(), "UPDATE captura_fts_data SET block = x'ffffffffffffffff' WHERE id > 10");
  try {
    almacen::buscar("hola");
    FAIL() << "la búsqueda no falló";
  } catch (const almacen::detalle::ErrorSQLite& e) {
    EXPECT_EQ(e.codigo, SQLITE_CORRUPT) << e.what();
  }
}

TEST_F(Archivo, GuardarDejaElRegistroYSuEntradaDelIndiceONinguno) {
  almacen::preparar();
  sql(bd(), "CREATE TRIGGER romper AFTER INSERT ON captura_fts_docsize BEGIN SELECT RAISE(ABORT, 'índice roto'); END");
  EXPECT_THROW(guardar("se pierde entero"), almacen::detalle::ErrorSQLite);
  EXPECT_EQ(cuenta("SELECT count(*) FROM captura"), 0);
  EXPECT_TRUE(almacen::ultimas().empty());

  sql(bd(), "DROP TRIGGER romper");
  guardar("ahora sí");
  EXPECT_EQ(cuenta("SELECT count(*) FROM captura"), 1);
  EXPECT_EQ(ids(almacen::buscar("ahora")), (std::vector<long long>{1}));
}

TEST_F(Archivo, ConteoPorTipoEnTodoEstadoYPendientesSoloLosPorSubir) {
  for (const char* t : {"factura", "correo", "factura", "boleta", "correo", "factura", "boleta"}) guardar("x", "r", t);
  sql(bd(),
      "INSERT INTO captura (uuid, creado_en, tipo) VALUES ('a', 'x', NULL), ('b', 'x', NULL), ('c', 'x', ''), "
      "('d', 'x', '')");
  sql(bd(),
      "UPDATE captura SET sincronizado = 1 WHERE id IN (1, 2); UPDATE captura SET sincronizado = 2 WHERE id IN (3, 4)");

  using Par = std::pair<std::optional<std::string>, long long>;
  const std::vector<Par> esperado = {{"factura", 3}, {"", 2}, {"boleta", 2}, {"correo", 2}, {std::nullopt, 2}};
  EXPECT_EQ(almacen::conteo_por_tipo(), esperado);
  EXPECT_EQ(almacen::pendientes_de_sincronia(), 7);
}

// ---- the spending ledger ----

TEST_F(Archivo, ElGastoSeAcumulaPorDiaLocalYNoTocaLosDiasAnteriores) {
  EXPECT_EQ(
      linea(almacen::gasto_del_dia()),
      R"({"fecha": ")" + almacen::hoy() + R"(", "llamadas": 0, "tokens_entrada": 0, "tokens_salida": 0, "clp": 0.0})");
  almacen::preparar();
  sql(bd(), "INSERT INTO gasto_ia VALUES ('2000-01-01', 7, 10, 20, 99.5)");

  const double primera = config::costo_clp(1200, 300);
  EXPECT_EQ(almacen::registrar_gasto(1200, 300), primera);
  EXPECT_EQ(almacen::registrar_gasto(0, 0), primera);
  const double total = almacen::registrar_gasto(5000, 40);
  EXPECT_EQ(total, primera + config::costo_clp(5000, 40));

  EXPECT_EQ(linea(almacen::gasto_del_dia()), R"({"fecha": ")" + almacen::hoy() +
                                                 R"(", "llamadas": 3, "tokens_entrada": 6200, )"
                                                 R"("tokens_salida": 340, "clp": )" +
                                                 util::numero_real(total) + "}");
  EXPECT_EQ(sql(bd(), "SELECT * FROM gasto_ia WHERE fecha = '2000-01-01'"),
            (prueba::Filas{{"2000-01-01", "7", "10", "20", "99.5"}}));
}

TEST_F(Archivo, HayPresupuestoMientrasElGastoDelDiaEsteBajoElTope) {
  struct Caso {
    double tope;
    std::optional<double> gastado;
    bool hay;
  };
  const Caso casos[] = {
      {500, std::nullopt, true}, {0, std::nullopt, false}, {500, 499.99, true},
      {500, 500.0, false},       {500, 612.4, false},
  };
  almacen::preparar();
  for (const Caso& c : casos) {
    SCOPED_TRACE(std::to_string(c.tope) + " / " + (c.gastado ? std::to_string(*c.gastado) : "sin fila"));
    sql(bd(), "DELETE FROM gasto_ia");
    if (c.gastado)
      sql(bd(),
          "INSERT INTO gasto_ia VALUES ('" + almacen::hoy() + "', 1, 1, 1, " + util::numero_real(*c.gastado) + ")");
    config::TOPE_DIARIO_CLP = c.tope;
    EXPECT_EQ(almacen::hay_presupuesto(), c.hay);
  }
}

// ---- real processes on the same file ----

// Runs `trabajo` in a child process; the child ends with 0, or 1 after printing its error.
template <class F>
pid_t hijo(F trabajo) {
  const pid_t pid = fork();
  if (pid == 0) {
    try {
      trabajo();
      _exit(0);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "hijo %d: %s\n", getpid(), e.what());
      _exit(1);
    }
  }
  return pid;
}

int esperar_hijo(pid_t pid) {
  int st = 0;
  waitpid(pid, &st, 0);
  return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

TEST_F(Archivo, DosProcesosQueGuardanALaVezNoPierdenNingunRegistro) {
  almacen::preparar();
  constexpr int POR_PROCESO = 200;
  int salida[2];
  ASSERT_EQ(pipe(salida), 0);
  std::vector<pid_t> hijos;
  for (int p = 0; p < 2; ++p) {
    hijos.push_back(hijo([&, p] {
      close(salida[1]);
      char c;
      if (read(salida[0], &c, 1) != 1) throw std::runtime_error("sin señal de partida");
      for (int i = 0; i < POR_PROCESO; ++i) {
        guardar("proceso " + std::to_string(p) + " registro " + std::to_string(i) + " comun", "r");
        if (i % 10 == 0) almacen::registrar_gasto(100, 10);
      }
    }));
  }
  close(salida[0]);
  ASSERT_EQ(write(salida[1], "ab", 2), 2);  // both start at once
  close(salida[1]);
  for (pid_t h : hijos) EXPECT_EQ(esperar_hijo(h), 0);

  const auto filas = sql(bd(), "SELECT id, texto FROM captura ORDER BY id");
  ASSERT_EQ(filas.size(), 2u * POR_PROCESO);
  EXPECT_EQ(cuenta("SELECT count(DISTINCT uuid) FROM captura"), 2 * POR_PROCESO);
  // Each process's records got ids that grow in the order in which it saved them.
  int siguiente[2] = {0, 0};
  for (const auto& f : filas) {
    int p = -1, i = -1;
    ASSERT_EQ(std::sscanf(f[1]->c_str(), "proceso %d registro %d", &p, &i), 2) << *f[1];
    EXPECT_EQ(i, siguiente[p]++) << "proceso " << p << " en el id " << *f[0];
  }
  EXPECT_EQ(almacen::buscar("comun", -1).size(), 2u * POR_PROCESO);
  EXPECT_EQ(almacen::gasto_del_dia().llamadas, 2 * POR_PROCESO / 10);
}

// Another process holds the file's exclusive lock for `ms` milliseconds; returns once it holds it.
pid_t cerrojo_ajeno(int ms) {
  int listo[2];
  if (pipe(listo) != 0) throw std::runtime_error("pipe");
  const pid_t pid = hijo([&] {
    sqlite3* db = nullptr;
    sqlite3_open(config::BD_LOCAL.c_str(), &db);
    if (sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) != SQLITE_OK) _exit(3);
    if (write(listo[1], "x", 1) != 1) _exit(2);
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  });
  char c;
  if (read(listo[0], &c, 1) != 1) throw std::runtime_error("el otro proceso no tomó el cerrojo");
  close(listo[0]);
  close(listo[1]);
  return pid;
}

// Five seconds by default; the suite shortens the wait instead of sitting it out.
// An archive of the first schema that another process keeps writing is read in its first form
// meanwhile, with the same answers, and upgraded by the first operation after that process let go.
TEST_F(Archivo, UnArchivoTomadoSeActualizaDespuesYMientrasSeLeeComoEstaba) {
  struct Restaurar {
    ~Restaurar() { almacen::detalle::espera_por_cerrojo = std::chrono::seconds(5); }
  } restaurar;
  almacen::detalle::espera_por_cerrojo = std::chrono::milliseconds(300);
  fs::create_directories(config::DIR_DATOS);
  sql(bd(),
      std::string("PRAGMA journal_mode=WAL;") + almacen::detalle::ESQUEMA_LOCAL +
          "INSERT INTO captura (uuid, creado_en, tipo, texto, resumen, sincronizado) VALUES "
          "('u1', 'x', 'factura', 'RUT 76.123.456-0 pago', 'uno', 0), ('u2', 'x', 'boleta', 'otro pago', 'dos', 1);"
          "INSERT INTO captura_fts (rowid, texto, resumen) SELECT id, texto, resumen FROM captura;");
  const pid_t otro = cerrojo_ajeno(60000);
  EXPECT_EQ(almacen::buscar("pago").size(), 2u);
  EXPECT_EQ(almacen::buscar("76.123.456-0").size(), 1u);
  EXPECT_EQ(almacen::pendientes_de_sincronia(), 1);
  EXPECT_EQ(almacen::conteo_por_tipo(),
            (std::vector<std::pair<std::optional<std::string>, long long>>{{"boleta", 1}, {"factura", 1}}));
  EXPECT_EQ(*valor(bd(), "PRAGMA user_version"), "0");
  kill(otro, SIGKILL);
  esperar_hijo(otro);
  EXPECT_EQ(almacen::buscar("76.123.456-0").size(), 1u);  // now through the trigram index
  EXPECT_EQ(*valor(bd(), "PRAGMA user_version"), std::to_string(almacen::detalle::VERSION_ESQUEMA));
  EXPECT_EQ(almacen::pendientes_de_sincronia(), 1);  // now from the counts the upgrade filled
}

// An archive of version 1 gains the RUT index from the records it holds, in the same upgrade that
// every later write relies on; the records it had are found by their RUTs at once.
TEST_F(Archivo, UnArchivoDeLaVersionUnoGanaElIndiceDeRuts) {
  almacen::guardar({.texto = "pago", .tipo = "factura", .datos = {{"ruts", {"76123456-0", "12345678-5"}}}});
  sql(bd(),
      "DROP TRIGGER captura_rut_alta; DROP TRIGGER captura_rut_baja; DROP TRIGGER captura_rut_cambio; "
      "DROP TABLE captura_rut; PRAGMA user_version = 1;"
      "INSERT INTO captura (uuid, creado_en, texto, datos) VALUES ('v1', 'x', 'otro', '{\"rut\": \"7.654.333-K\"}');");
  EXPECT_EQ(ids(almacen::buscar("7654333k", 20, "7654333k")), (std::vector<long long>{2}));
  EXPECT_EQ(*valor(bd(), "PRAGMA user_version"), std::to_string(almacen::detalle::VERSION_ESQUEMA));
  EXPECT_EQ(sql(bd(), "SELECT rut, id FROM captura_rut ORDER BY id, rut"),
            (prueba::Filas{{"123456785", "1"}, {"761234560", "1"}, {"7654333k", "2"}}));
}

TEST_F(Archivo, EsperaElCerrojoDeOtroProcesoElTiempoFijado) {
  EXPECT_EQ(almacen::detalle::espera_por_cerrojo, std::chrono::seconds(5));
  struct Restaurar {
    ~Restaurar() { almacen::detalle::espera_por_cerrojo = std::chrono::seconds(5); }
  } restaurar;
  almacen::detalle::espera_por_cerrojo = std::chrono::milliseconds(400);
  almacen::preparar();
  // Held for a moment: the save waits for it and goes through.
  pid_t otro = cerrojo_ajeno(100);
  EXPECT_NO_THROW(guardar("después de esperar"));
  EXPECT_EQ(esperar_hijo(otro), 0);
  EXPECT_EQ(almacen::ultimas().size(), 1u);

  // Held for longer than the wait: SQLite's busy error reaches the caller, nothing is stored.
  otro = cerrojo_ajeno(60000);
  const auto inicio = std::chrono::steady_clock::now();
  try {
    guardar("no entra");
    ADD_FAILURE() << "guardó con el archivo tomado";
  } catch (const almacen::detalle::ErrorSQLite& e) {
    EXPECT_EQ(e.codigo, SQLITE_BUSY);
    EXPECT_STREQ(e.what(), "database is locked");
  }
  EXPECT_GE(std::chrono::steady_clock::now() - inicio, std::chrono::milliseconds(400));
  kill(otro, SIGKILL);
  esperar_hijo(otro);
  EXPECT_EQ(almacen::ultimas().size(), 1u);
}

TEST_F(Archivo, UnProcesoMuertoAMitadDeEscrituraDejaCadaRegistroConSuIndiceONinguno) {
  almacen::preparar();
  // Big records make each transaction long enough for the kill to land inside many of them.
  std::string relleno;
  for (int i = 0; i < 6000; ++i) relleno += "palabra" + std::to_string(i % 997) + " ";
  std::mt19937 azar(12345);
  int a_medias = 0, intentos = 0;
  long long confirmados = 0;
  while (intentos < 60 && (a_medias < 3 || intentos < 5)) {
    ++intentos;
    int aviso[2];
    ASSERT_EQ(pipe(aviso), 0);
    // The writer says "e" as it enters a save and "g" once the save returned.
    const pid_t pid = hijo([&] {
      close(aviso[0]);
      for (;;) {
        if (write(aviso[1], "e", 1) != 1) _exit(2);
        guardar("comun " + relleno, "resumen comun");
        if (write(aviso[1], "g", 1) != 1) _exit(2);
      }
    });
    close(aviso[1]);
    char c = 0, ultimo = 0;
    for (int k = 0; k < 2;) {
      ASSERT_EQ(read(aviso[0], &c, 1), 1);
      if (c == 'g') ++k;
    }
    confirmados += 2;
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 4000)(azar)));
    kill(pid, SIGKILL);
    esperar_hijo(pid);
    while (read(aviso[0], &c, 1) == 1) {
      ultimo = c;
      if (c == 'g') ++confirmados;
    }
    close(aviso[0]);
    if (ultimo == 'e') ++a_medias;

    // Opening the file recovers from the dead writer's unfinished transaction.
    EXPECT_EQ(valor(bd(), "PRAGMA integrity_check"), "ok");
    EXPECT_NO_THROW(sql(bd(), "INSERT INTO captura_fts (captura_fts) VALUES ('integrity-check')"));
    EXPECT_EQ(sql(bd(), "SELECT id FROM captura ORDER BY id"),
              sql(bd(), "SELECT id FROM captura_fts_docsize ORDER BY id"));
    EXPECT_GE(cuenta("SELECT count(*) FROM captura"), confirmados);
    EXPECT_EQ(cuenta("SELECT count(*) FROM captura_fts WHERE captura_fts MATCH 'comun'"),
              cuenta("SELECT count(*) FROM captura"));
    if (HasFailure()) break;
  }
  std::printf("%d de %d muertes cayeron en medio de una escritura\n", a_medias, intentos);
  EXPECT_GE(a_medias, 1) << "ninguna muerte cayó en medio de una escritura en " << intentos << " intentos";
}

}  // namespace
}  // namespace captura
