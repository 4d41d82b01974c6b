// `captura sincronizar` on the PostgreSQL road, against a real server that this suite starts on
// loopback and stops on every way out: the batch in one transaction, the conflict clause, the
// rollback of a failed batch, unreadable and non-UTF-8 records, and messages that never show the password.
#include "captura/almacen/sqlite.h"
#include "captura/config.h"
#include "captura/util/json.h"
#include "captura/util/proceso.h"
#include "tests/apoyo/apoyo.h"
#include "tests/apoyo/bd.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

extern char** environ;

namespace captura {
namespace {

namespace fs = std::filesystem;
using prueba::Mundo;
using util::Json;

constexpr const char* TABLA = R"sql(
CREATE TABLE captura (
  id bigserial PRIMARY KEY,
  uuid text NOT NULL UNIQUE,
  creado_en timestamptz NOT NULL,
  equipo text,
  usuario text,
  app text,
  tipo text,
  confianza double precision,
  resumen text,
  texto text,
  datos jsonb,
  origen text,
  ruta_imagen text,
  recibido_en timestamptz NOT NULL DEFAULT now()
);
-- The same table with tighter columns, reached through the search path.
CREATE SCHEMA estrecha;
CREATE TABLE estrecha.captura (LIKE public.captura INCLUDING DEFAULTS, UNIQUE (uuid),
                               CHECK (confianza <= 1));
ALTER TABLE estrecha.captura ALTER COLUMN tipo TYPE varchar(10);
-- A table that refuses the batch only at COMMIT: every summary must differ, checked at the end.
CREATE SCHEMA diferida;
CREATE TABLE diferida.captura (LIKE public.captura INCLUDING DEFAULTS, UNIQUE (uuid),
                               UNIQUE (resumen) DEFERRABLE INITIALLY DEFERRED);
-- A view in the table's place, which COPY cannot fill.
CREATE SCHEMA vista;
CREATE TABLE vista.filas (LIKE public.captura INCLUDING ALL);
CREATE VIEW vista.captura AS SELECT * FROM vista.filas;
-- A table whose trigger talks to the client.
CREATE SCHEMA avisos;
CREATE TABLE avisos.captura (LIKE public.captura INCLUDING ALL);
CREATE FUNCTION avisos.avisar() RETURNS trigger LANGUAGE plpgsql AS
  $$BEGIN RAISE NOTICE E'recibidas \x1b[31mya'; RETURN NULL; END$$;
CREATE TRIGGER avisar AFTER INSERT ON avisos.captura FOR EACH STATEMENT EXECUTE FUNCTION avisos.avisar();)sql";

int puerto_libre() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t largo = sizeof a;
  const bool hecho = bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                     getsockname(s, reinterpret_cast<sockaddr*>(&a), &largo) == 0;
  close(s);
  if (!hecho) throw std::runtime_error("no se pudo tomar un puerto en 127.0.0.1");
  return ntohs(a.sin_port);
}

// The newest PostgreSQL server programs that Debian installed.
fs::path carpeta_postgres() {
  std::vector<fs::path> hallados;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/usr/lib/postgresql", ec))
    if (fs::exists(e.path() / "bin" / "initdb")) hallados.push_back(e.path() / "bin");
  if (hallados.empty()) throw std::runtime_error("no hay un servidor PostgreSQL en /usr/lib/postgresql");
  std::sort(hallados.begin(), hallados.end(), [](const fs::path& a, const fs::path& b) {
    return std::stoi(a.parent_path().filename().string()) < std::stoi(b.parent_path().filename().string());
  });
  return hallados.back();
}

// One server for the whole suite, in a temporary folder, as the postgres account when run as
// root (the server programs refuse root). A watcher in its own session stops it and removes the
// folder when this process ends by any road, a crash or a kill included.
class ServidorPostgres : public ::testing::Environment {
 public:
  static inline std::string url;
  static inline fs::path bin;
  static inline int puerto = 0;

  void SetUp() override {
    bin = carpeta_postgres();
    std::string plantilla = (fs::temp_directory_path() / "captura-pg-XXXXXX").string();
    if (!mkdtemp(plantilla.data())) throw std::runtime_error("mkdtemp");
    raiz_ = plantilla;
    fs::permissions(raiz_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    datos_ = raiz_ / "datos";
    fs::create_directories(datos_);
    if (geteuid() == 0) {
      const passwd* pw = getpwnam("postgres");
      if (!pw) throw std::runtime_error("falta la cuenta postgres");
      como_ = {"runuser", "-u", "postgres", "--"};
      if (chown(raiz_.c_str(), pw->pw_uid, pw->pw_gid) || chown(datos_.c_str(), pw->pw_uid, pw->pw_gid))
        throw std::runtime_error("chown");
    }
    vigilar();
    correr({(bin / "initdb").string(), "-D", datos_.string(), "--no-sync", "-A", "trust", "-U", "postgres", "-E",
            "UTF8", "--locale=C.UTF-8"});
    for (int intento = 0;; ++intento) {
      puerto = puerto_libre();
      const auto r = util::correr(comando({(bin / "pg_ctl").string(), "-D", datos_.string(), "-l",
                                           (raiz_ / "servidor.log").string(), "-w", "-t", "30", "-o",
                                           "-p " + std::to_string(puerto) + " -k " + raiz_.string() +
                                               " -c listen_addresses=127.0.0.1 -c fsync=off -c synchronous_commit=off"
                                               " -c full_page_writes=off",
                                           "start"}));
      if (r.estado == 0) break;
      if (intento == 2)
        throw std::runtime_error("pg_ctl start: " + r.salida + r.error + prueba::leer(raiz_ / "servidor.log"));
    }
    url = "postgresql://postgres@127.0.0.1:" + std::to_string(puerto) + "/postgres";
    psql(TABLA);
  }

  void TearDown() override {
    util::correr(comando({(bin / "pg_ctl").string(), "-D", datos_.string(), "-m", "immediate", "stop"}));
    std::error_code ec;
    fs::remove_all(raiz_, ec);
  }

  // Runs SQL with psql and gives its unaligned output without the final line break.
  static std::string psql(const std::string& sql) {
    const auto r = util::correr({(bin / "psql").string(), url, "-X", "-q", "-At", "-v", "ON_ERROR_STOP=1", "-c", sql});
    if (r.estado != 0) throw std::runtime_error("psql: " + r.error + " en: " + sql);
    std::string s = r.salida;
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  }

 private:
  std::vector<std::string> comando(std::vector<std::string> c) const {
    c.insert(c.begin(), como_.begin(), como_.end());
    return c;
  }
  void correr(const std::vector<std::string>& c) const {
    const auto r = util::correr(comando(c));
    if (r.estado != 0) throw std::runtime_error(c[0] + ": " + r.salida + r.error);
  }

  // The watcher reads its standard input, the other end of a pipe that only this process holds;
  // the end of file comes when this process is gone, however it went.
  void vigilar() {
    int tubo[2];
    if (pipe2(tubo, O_CLOEXEC)) throw std::runtime_error("pipe");
    std::string guion = "cat >/dev/null; ";
    for (const auto& p : como_) guion += p + " ";
    guion += "'" + (bin / "pg_ctl").string() + "' -D '" + datos_.string() + "' -m immediate stop; rm -rf '" +
             raiz_.string() + "'";
    posix_spawn_file_actions_t acc;
    posix_spawn_file_actions_init(&acc);
    posix_spawn_file_actions_adddup2(&acc, tubo[0], 0);
    posix_spawn_file_actions_addopen(&acc, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&acc, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    std::vector<std::string> args = {"/bin/sh", "-c", guion};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    const int r = posix_spawn(&pid, "/bin/sh", &acc, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&acc);
    posix_spawnattr_destroy(&attr);
    close(tubo[0]);
    if (r != 0) throw std::runtime_error("no se pudo lanzar el vigilante del servidor");
    // The write end stays open, unseen by children (close-on-exec), until this process ends.
  }

  fs::path raiz_, datos_;
  std::vector<std::string> como_;
};

const auto* const servidor = ::testing::AddGlobalTestEnvironment(new ServidorPostgres);

struct Postgres : ::testing::Test {
  Mundo mundo;
  fs::path bd;
  int sembrados = 0;

  Postgres() : bd(mundo.datos / "memoria.db") {
    mundo.entorno["CAPTURA_DATABASE_URL"] = ServidorPostgres::url;
    fs::create_directories(mundo.datos);
    prueba::sql(bd, almacen::detalle::ESQUEMA_LOCAL);
    ServidorPostgres::psql("TRUNCATE captura, estrecha.captura, diferida.captura, vista.filas, avisos.captura");
  }

  // The INSERT of one pending record as the archive holds it, with these columns changed.
  std::string insercion(const Json& cambios, std::string* uuid_sembrado = nullptr) {
    ++sembrados;
    char uuid[40];
    std::snprintf(uuid, sizeof uuid, "7d3e0b1a-0000-4000-8000-%012d", sembrados);
    Json r = {{"uuid", uuid}};
    r.update(cambios);
    if (uuid_sembrado) *uuid_sembrado = r["uuid"];
    return prueba::insercion_pendiente(r);
  }
  std::string sembrar(const Json& cambios = Json::object()) {
    std::string uuid;
    prueba::sql(bd, insercion(cambios, &uuid));
    return uuid;
  }
  void sembrar_varios(int n) {
    std::string guion = "BEGIN;";
    for (int i = 0; i < n; ++i) guion += insercion(Json::object());
    prueba::sql(bd, guion + "COMMIT;");
  }

  std::vector<int> estados() const {
    std::vector<int> e;
    for (const auto& f : prueba::sql(bd, "SELECT sincronizado FROM captura ORDER BY id")) e.push_back(std::stoi(*f[0]));
    return e;
  }

  // The uuids that PostgreSQL holds, in the order they arrived.
  static std::string en_el_servidor(const std::string& tabla = "captura") {
    return ServidorPostgres::psql("SELECT coalesce(string_agg(uuid, ',' ORDER BY id), '') FROM " + tabla);
  }
  std::string uuids_locales(const std::string& donde = "true") const {
    std::string s;
    for (const auto& f : prueba::sql(bd, "SELECT uuid FROM captura WHERE " + donde + " ORDER BY id"))
      s += (s.empty() ? "" : ",") + *f[0];
    return s;
  }

  static std::string linea(int subidas, int quedan) {
    return "Subidas " + std::to_string(subidas) + " capturas. Quedan " + std::to_string(quedan) + " pendientes.\n";
  }
};

TEST_F(Postgres, UnLoteSubeCompletoYQuedaMarcado) {
  const std::string a = sembrar({{"tipo", "boleta"},
                                 {"confianza", 0.5},
                                 {"ruta_imagen", "/home/ana/.qv-captura/imagenes/2025-03-07_11-05-09.png"},
                                 {"datos", R"({"proveedor": "Ñandú Ltda.", "montos": [1.5, 2], "comentario": "ojo"})"},
                                 {"texto", "línea 1\nlínea 'dos'"}});
  const std::string b = sembrar({{"datos", nullptr}, {"tipo", nullptr}, {"confianza", nullptr}, {"equipo", nullptr}});
  const std::string c = sembrar({{"datos", ""}, {"origen", "ia"}});
  const auto s = mundo.correr({"sincronizar"});
  EXPECT_EQ(s.salida, linea(3, 0));
  EXPECT_EQ(s.error, "");
  EXPECT_EQ(s.estado, 0);
  EXPECT_EQ(estados(), (std::vector<int>{1, 1, 1}));
  EXPECT_EQ(ServidorPostgres::psql(
                "SELECT concat_ws('|', creado_en = '2025-03-07T14:05:09+00:00', equipo, usuario, app, tipo, confianza, "
                "resumen, texto, datos = '{\"proveedor\": \"Ñandú Ltda.\", \"montos\": [1.5, 2], \"comentario\": "
                "\"ojo\"}'::jsonb, origen, ruta_imagen) FROM captura WHERE uuid = '" +
                a + "'"),
            "t|pc-ana|ana|Firefox|boleta|0.5|Factura de Ferretería Sur|línea 1\nlínea 'dos'|t|reglas|"
            "/home/ana/.qv-captura/imagenes/2025-03-07_11-05-09.png");
  EXPECT_EQ(ServidorPostgres::psql("SELECT concat_ws('|', tipo IS NULL, confianza IS NULL, equipo IS NULL, "
                                   "ruta_imagen IS NULL, datos::text) FROM captura WHERE uuid = '" +
                                   b + "'"),
            "t|t|t|t|{}");
  EXPECT_EQ(ServidorPostgres::psql("SELECT datos::text || origen FROM captura WHERE uuid = '" + c + "'"), "{}ia");
}

// Every byte that COPY's text form escapes arrives as it was, wherever it falls in the text.
TEST_F(Postgres, LoQueCopyEscapaLlegaTalCual) {
  std::string texto;
  for (const char especial : {'\\', '\t', '\n', '\r'})
    for (int k = 0; k < 17; ++k) texto += std::string(static_cast<std::size_t>(k), 'x') + especial;
  texto += "ñandú \x01\x0f\\";
  std::string literal = "E'";
  for (const char ch : texto) {
    switch (ch) {
      case '\\':
        literal += "\\\\";
        break;
      case '\'':
        literal += "\\'";
        break;
      case '\t':
        literal += "\\t";
        break;
      case '\n':
        literal += "\\n";
        break;
      case '\r':
        literal += "\\r";
        break;
      case '\x01':
        literal += "\\x01";
        break;
      case '\x0f':
        literal += "\\x0f";
        break;
      default:
        literal += ch;
    }
  }
  literal += "'";
  const std::string uuid = sembrar({{"texto", texto}, {"resumen", "\\\t\n\r"}});
  const auto s = mundo.correr({"sincronizar"});
  ASSERT_EQ(s.estado, 0) << s.error;
  EXPECT_EQ(ServidorPostgres::psql("SELECT texto = " + literal + " AND resumen = E'\\\\\\t\\n\\r' FROM captura " +
                                   "WHERE uuid = '" + uuid + "'"),
            "t");
}

TEST_F(Postgres, ElLoteLimitaCadaCorrida) {
  sembrar_varios(5);
  EXPECT_EQ(mundo.correr({"sincronizar", "--lote", "2"}).salida, linea(2, 3));
  EXPECT_EQ(ServidorPostgres::psql("SELECT count(*) FROM captura"), "2");
  EXPECT_EQ(mundo.correr({"sincronizar", "--lote", "0"}).salida, linea(0, 3));
  EXPECT_EQ(mundo.correr({"sincronizar", "--lote", "-1"}).salida, linea(3, 0));
  EXPECT_EQ(ServidorPostgres::psql("SELECT count(*) FROM captura"), "5");
}

TEST_F(Postgres, UnLoteGrandeViajaEntero) {
  sembrar_varios(700);
  EXPECT_EQ(mundo.correr({"sincronizar", "--lote", "1000"}).salida, linea(700, 0));
  EXPECT_EQ(ServidorPostgres::psql("SELECT count(DISTINCT uuid) FROM captura"), "700");
}

// Records are read a page at a time: a batch of several pages, cut by the batch size in the middle
// of one, arrives whole and in order, and a batch whose first records the server already holds
// (their marks were lost, say) goes the other way, skipping them, with the order kept.
TEST_F(Postgres, UnLoteDeVariasPaginasLlegaEnOrdenYQuedaMarcado) {
  sembrar_varios(1000);
  EXPECT_EQ(mundo.correr({"sincronizar", "--lote", "300"}).salida, linea(300, 700));
  EXPECT_EQ(en_el_servidor(), uuids_locales("id <= 300"));
  prueba::sql(bd, "UPDATE captura SET sincronizado = 0");
  const auto s = mundo.correr({"sincronizar", "--lote", "-1"});
  EXPECT_EQ(s.salida, linea(1000, 0));
  EXPECT_EQ(s.error, "");
  EXPECT_EQ(en_el_servidor(), uuids_locales());
  EXPECT_EQ(estados(), std::vector<int>(1000, 1));
}

TEST_F(Postgres, UnUuidYaPresenteSeSaltaYSeMarca) {
  sembrar();
  const std::string b = sembrar();
  sembrar();
  ServidorPostgres::psql("INSERT INTO captura (uuid, creado_en, resumen) VALUES ('" + b +
                         "', '2024-01-01T00:00:00+00:00', 'ya estaba')");
  const auto s = mundo.correr({"sincronizar"});
  EXPECT_EQ(s.salida, linea(3, 0));
  EXPECT_EQ(estados(), (std::vector<int>{1, 1, 1}));
  EXPECT_EQ(ServidorPostgres::psql("SELECT count(*) FROM captura"), "3");
  EXPECT_EQ(ServidorPostgres::psql("SELECT resumen FROM captura WHERE uuid = '" + b + "'"), "ya estaba");
}

TEST_F(Postgres, UnaVistaEnLugarDeLaTablaRecibeElLote) {
  sembrar_varios(3);
  mundo.entorno["CAPTURA_DATABASE_URL"] = ServidorPostgres::url + "?options=-csearch_path%3Dvista";
  const auto s = mundo.correr({"sincronizar"});
  EXPECT_EQ(s.salida, linea(3, 0));
  EXPECT_EQ(s.error, "");
  EXPECT_EQ(en_el_servidor("vista.filas"), uuids_locales());
  EXPECT_EQ(estados(), (std::vector<int>{1, 1, 1}));
}

// The server's notices reach standard error as warnings, harmless for a terminal.
TEST_F(Postgres, LosAvisosDelServidorSonAvisos) {
  sembrar_varios(2);
  mundo.entorno["CAPTURA_DATABASE_URL"] = ServidorPostgres::url + "?options=-csearch_path%3Davisos";
  const auto s = mundo.correr({"sincronizar"});
  EXPECT_EQ(s.salida, linea(2, 0));
  EXPECT_EQ(s.error, "Aviso: PostgreSQL: recibidas \uFFFD[31mya\n");
}

// A row that the server refuses, on either way in, stays pending and is named once per run on
// standard error; the others go, in order, and the next runs do the same, losing nothing.
TEST_F(Postgres, UnaFilaRechazadaQuedaPendienteYLasDemasSuben) {
  const struct {
    const char* nombre;
    Json cambios;          // of the fifth record of six
    bool estrecha;         // into the table with tighter columns
    bool segunda_ya_esta;  // the second record already on the server: the batch goes the other way
    std::string error;     // after "Aviso: La captura <uuid> no entró en PostgreSQL: "
  } casos[] = {
      {"fecha que no es fecha",
       {{"creado_en", "ayer"}},
       false,
       false,
       "invalid input syntax for type timestamp with time zone: \"ayer\""},
      {"fecha que no es fecha, por la tabla de paso",
       {{"creado_en", "ayer"}},
       false,
       true,
       "invalid input syntax for type timestamp with time zone: \"ayer\""},
      {"texto demasiado largo",
       {{"tipo", "conversacion larga"}},
       true,
       false,
       "value too long for type character varying(10)"},
      {"texto demasiado largo, por la tabla de paso",
       {{"tipo", "conversacion larga"}},
       true,
       true,
       "value too long for type character varying(10)"},
      {"restricción de la tabla",
       {{"confianza", 1.5}},
       true,
       false,
       "new row for relation \"captura\" violates check constraint"},
      {"restricción de la tabla, por la tabla de paso",
       {{"confianza", 1.5}},
       true,
       true,
       "new row for relation \"captura\" violates check constraint"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    fs::remove(bd);
    prueba::sql(bd, almacen::detalle::ESQUEMA_LOCAL);
    const std::string tabla = c.estrecha ? "estrecha.captura" : "captura";
    ServidorPostgres::psql("TRUNCATE " + tabla);
    mundo.entorno["CAPTURA_DATABASE_URL"] = ServidorPostgres::url +
                                            (c.estrecha ? "?options=-csearch_path%3Destrecha" : "");
    std::vector<std::string> uuids;
    for (int i = 0; i < 6; ++i) uuids.push_back(sembrar(i == 4 ? c.cambios : Json::object()));
    ServidorPostgres::psql("INSERT INTO " + tabla + " (uuid, creado_en) VALUES ('de-otro-equipo', now())" +
                           (c.segunda_ya_esta ? ", ('" + uuids[1] + "', now())" : std::string()));
    // In the order they reached the server: the second one first when it was already there.
    std::string esperado = "de-otro-equipo" + (c.segunda_ya_esta ? "," + uuids[1] : std::string());
    for (int i : {0, 1, 2, 3, 5})
      if (i != 1 || !c.segunda_ya_esta) esperado += "," + uuids[i];
    for (int corrida = 0; corrida < 2; ++corrida) {
      const auto s = mundo.correr({"sincronizar"});
      EXPECT_EQ(s.estado, 0) << s.error;
      EXPECT_EQ(s.salida, linea(corrida == 0 ? 5 : 0, 1));
      const std::string inicio = "Aviso: La captura " + uuids[4] + " no entró en PostgreSQL: " + c.error;
      EXPECT_EQ(s.error.substr(0, inicio.size()), inicio) << s.error;
      EXPECT_EQ(s.error.find("Aviso:", 1), std::string::npos) << s.error;  // the server's detail may hold a line break
      EXPECT_TRUE(s.error.ends_with("; queda pendiente.\n")) << s.error;
      EXPECT_EQ(estados(), (std::vector<int>{1, 1, 1, 1, 0, 1}));
      EXPECT_EQ(en_el_servidor(tabla), esperado);
    }
  }
}

// Many refused records, one after another, in one run: every good record arrives in order, each
// refused one is named once, and the batch limit counts the refused ones too.
TEST_F(Postgres, MuchasFilasRechazadasNoDetienenLaCola) {
  std::string guion = "BEGIN;";
  std::vector<std::string> uuids(60);
  for (int i = 0; i < 60; ++i) guion += insercion(i % 2 ? Json{{"creado_en", "ayer"}} : Json::object(), &uuids[i]);
  prueba::sql(bd, guion + "COMMIT;");
  const auto primera = mundo.correr({"sincronizar", "--lote", "41"});
  EXPECT_EQ(primera.salida, linea(21, 39));
  EXPECT_EQ(std::count(primera.error.begin(), primera.error.end(), '\n'), 20) << primera.error;
  const auto segunda = mundo.correr({"sincronizar", "--lote", "-1"});
  EXPECT_EQ(segunda.salida, linea(9, 30));
  EXPECT_EQ(std::count(segunda.error.begin(), segunda.error.end(), '\n'), 30) << segunda.error;
  std::string buenos;
  for (int i = 0; i < 60; i += 2) buenos += (buenos.empty() ? "" : ",") + uuids[i];
  EXPECT_EQ(en_el_servidor(), buenos);
  EXPECT_EQ(uuids_locales("sincronizado = 1"), buenos);
}

// A NUL in `datos` (a comment or a stamp's field), which jsonb refuses as \u0000, arrives as U+FFFD
// as it does in the text columns; an escaped backslash before "u0000" stays as it is.
TEST_F(Postgres, UnNulEnLosDatosLlegaComoCaracterDeReemplazo) {
  const std::string a = sembrar({{"datos", R"({"comentario": "pagar\u0000el lunes", "receptor": "\\u0000"})"}});
  const std::string b = sembrar();
  const auto s = mundo.correr({"sincronizar"});
  EXPECT_EQ(s.salida, linea(2, 0));
  EXPECT_EQ(s.error, "");
  EXPECT_EQ(ServidorPostgres::psql("SELECT concat_ws('|', datos->>'comentario', datos->>'receptor') FROM captura "
                                   "WHERE uuid = '" +
                                   a + "'"),
            "pagar\uFFFDel lunes|\\u0000");
  EXPECT_EQ(en_el_servidor(), a + "," + b);
}

// The marks of a long batch, written while its rows travel, stay only when the server committed:
// not after a row refused near its end, nor after a COMMIT that the server refuses; and a batch
// that has to go the other way (the server holds one of its rows) ends wholly marked.
TEST_F(Postgres, LasMarcasDeUnLoteLargoQuedanSoloSiElServidorConfirma) {
  const struct {
    const char* nombre;
    const char* esquema;
    int rechazada;         // the record that the table refuses, if any
    bool segunda_ya_esta;  // the server already holds the second record
    bool sube;
  } casos[] = {
      {"una fila rechazada cerca del final", "public", 550, false, true},
      {"el servidor rechaza el COMMIT", "diferida", -1, false, false},
      {"una fila ya estaba en el servidor", "public", -1, true, true},
  };
  constexpr int N = 600;
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    fs::remove(bd);
    prueba::sql(bd, almacen::detalle::ESQUEMA_LOCAL);
    const std::string tabla = std::string(c.esquema) + ".captura";
    ServidorPostgres::psql("TRUNCATE " + tabla);
    mundo.entorno["CAPTURA_DATABASE_URL"] = ServidorPostgres::url + "?options=-csearch_path%3D" + c.esquema;
    std::string guion = "BEGIN;";
    std::vector<std::string> uuids(N);
    for (int i = 0; i < N; ++i)
      guion += insercion(i == c.rechazada ? Json{{"creado_en", "ayer"}} : Json::object(), &uuids[i]);
    prueba::sql(bd, guion + "COMMIT;");
    if (c.segunda_ya_esta)
      ServidorPostgres::psql("INSERT INTO " + tabla + " (uuid, creado_en) VALUES ('" + uuids[1] + "', now())");
    const std::string antes = en_el_servidor(tabla);

    const auto s = mundo.correr({"sincronizar", "--lote", "1000"});
    EXPECT_EQ(s.estado, c.sube ? 0 : 1) << s.error;
    std::vector<int> marcadas(N, c.sube ? 1 : 0);
    if (c.rechazada >= 0) marcadas[c.rechazada] = 0;  // only the refused record stays pending
    EXPECT_EQ(estados(), marcadas);
    if (c.sube) {
      EXPECT_EQ(ServidorPostgres::psql("SELECT count(*) FROM " + tabla),
                std::to_string(N - (c.rechazada >= 0 ? 1 : 0)));
    } else {
      EXPECT_TRUE(en_el_servidor(tabla) == antes);
    }
  }
}

// A record whose stored `datos` is not JSON stays out of the batch and pending, named once per run;
// the others go, in order.
TEST_F(Postgres, UnosDatosIlegiblesNoDetienenAlResto) {
  std::vector<std::string> buenos;
  for (int i = 0; i < 2; ++i) buenos.push_back(sembrar());
  const std::string roto = sembrar();
  prueba::sql(bd, "UPDATE captura SET datos = '{\"total\": 11900,' WHERE uuid = '" + roto + "'");
  for (int i = 0; i < 3; ++i) buenos.push_back(sembrar());
  const std::string aviso = "Aviso: La captura " + roto + " tiene datos que no son JSON válido: ";
  for (const int subidas : {5, 0}) {
    const auto s = mundo.correr({"sincronizar"});
    EXPECT_EQ(s.estado, 0);
    EXPECT_EQ(s.salida, linea(subidas, 1));
    EXPECT_EQ(s.error.substr(0, aviso.size()), aviso) << s.error;
    EXPECT_EQ(std::count(s.error.begin(), s.error.end(), '\n'), 1) << s.error;
    EXPECT_TRUE(s.error.ends_with("; queda pendiente.\n")) << s.error;
  }
  std::string en_orden;
  for (const auto& u : buenos) en_orden += (en_orden.empty() ? "" : ",") + u;
  EXPECT_EQ(en_el_servidor(), en_orden);
  EXPECT_EQ(estados(), (std::vector<int>{1, 1, 0, 1, 1, 1}));
}

// Bytes that are not UTF-8 (old rows, edits by hand) arrive as U+FFFD instead of making the server
// refuse the batch on every run; tabs, backslashes and line breaks arrive as they are.
TEST_F(Postgres, ElTextoQueNoEsUtf8SeReparaAlSalir) {
  const std::string a = sembrar({{"app",
                                  "Fire\xFF"
                                  "fox"},
                                 {"ruta_imagen", "/home/ana/im\xC3genes/a.png"},
                                 {"texto", "col 1\tcol\\2\r\nfin \xE2\x82"},
                                 {"datos",
                                  "{\"proveedor\": \"\xD1"
                                  "and\xFA\"}"}});
  const std::string b = sembrar();
  // A NUL, which no PostgreSQL text holds, written as SQLite allows it.
  prueba::sql(bd, "UPDATE captura SET resumen = CAST(X'61006221' AS TEXT) WHERE uuid = '" + b + "'");
  const std::string c = sembrar();
  const auto s = mundo.correr({"sincronizar"});
  EXPECT_EQ(s.salida, linea(3, 0));
  EXPECT_EQ(s.error, "");
  EXPECT_EQ(en_el_servidor(), a + "," + b + "," + c);
  // The text is compared on the server, the carriage return included.
  EXPECT_EQ(
      ServidorPostgres::psql("SELECT concat_ws('|', app, ruta_imagen, texto = E'col 1\\tcol\\\\2\\r\\nfin \uFFFD', "
                             "datos->>'proveedor') FROM captura WHERE uuid = '" +
                             a + "'"),
      "Fire\uFFFDfox|/home/ana/im\uFFFDgenes/a.png|t|\uFFFDand\uFFFD");
  EXPECT_EQ(ServidorPostgres::psql("SELECT resumen FROM captura WHERE uuid = '" + b + "'"), "a\uFFFDb!");
}

// libpq quotes an address, or pieces of it, in its messages. Whatever the form of the address, no
// output of any command shows its password, as written or unescaped, nor the whole address.
TEST_F(Postgres, LaContrasenaNoSeMuestraNunca) {
  const std::string servidor = "127.0.0.1:" + std::to_string(ServidorPostgres::puerto);
  const struct {
    const char* nombre;
    std::string direccion;
    std::vector<std::string> ocultos;
    int estado;         // of sincronizar
    std::string error;  // all of its standard error, when it is known to the byte
  } casos[] = {
      {"escape mal formado en la contraseña",
       "postgresql://captura:Pa%ss-s3cr3t@127.0.0.1:15432/zorvi",
       {"Pa%ss-s3cr3t"},
       1,
       "Error: invalid percent-encoded token: \"***\"\n"},
      {"escape mal formado en el parámetro",
       "postgresql://captura@127.0.0.1:15432/zorvi?password=Pa%ss-s3cr3t",
       {"Pa%ss-s3cr3t"},
       1,
       "Error: invalid percent-encoded token: \"***\"\n"},
      {"dirección mal formada",
       "postgresql://captura:s3cr3t-Clave@[127.0.0.1/zorvi",
       {"s3cr3t-Clave"},
       1,
       "Error: end of string reached when looking for matching \"]\" in IPv6 host address in URI: \"***\"\n"},
      {"arroba sin escapar",
       "postgresql://captura:s3cr3t@Clave2024@127.0.0.1:1/zorvi",
       {"s3cr3t@Clave2024", "Clave2024"},
       1,
       ""},
      {"contraseña escapada y base que no existe",
       "postgresql://postgres:Pa%25ss-s3cr3t@" + servidor + "/zorvi",
       {"Pa%25ss-s3cr3t", "Pa%ss-s3cr3t"},
       1,
       "Error: No se pudo conectar con PostgreSQL en " + servidor + ": connection to server at \"127.0.0.1\", port " +
           std::to_string(ServidorPostgres::puerto) + " failed: FATAL:  database \"zorvi\" does not exist\n"},
      {"clave=valor entre comillas",
       "host=127.0.0.1 port=1 user=captura password='s3cr3t Clave'",
       {"s3cr3t Clave"},
       1,
       ""},
      {"clave=valor mal cerrada",
       "host=127.0.0.1 port=1 password='s3cr3t Clave",
       {"s3cr3t Clave"},
       1,
       "Error: unterminated quoted string in connection info string\n"},
      {"contraseña escapada, al servidor",
       "postgresql://postgres:Pa%25ss-s3cr3t@" + servidor + "/postgres",
       {"Pa%25ss-s3cr3t", "Pa%ss-s3cr3t"},
       0,
       ""},
      {"parámetro, al servidor",
       "postgresql://postgres@" + servidor + "/postgres?password=Clave%20s3cr3ta",
       {"Clave%20s3cr3ta", "Clave s3cr3ta"},
       0,
       ""},
      {"clave=valor sin comillas, al servidor",
       "host=127.0.0.1 port=" + std::to_string(ServidorPostgres::puerto) +
           " user=postgres dbname=postgres password=s3cr3t\\ Clave",
       {"s3cr3t\\ Clave", "s3cr3t Clave"},
       0,
       ""},
  };
  // A capture uploads at once and notes in its summary why it could not.
  mundo.sin = {"DISPLAY", "WAYLAND_DISPLAY"};
  mundo.entorno["CAPTURA_OCR_BACKEND"] = "tesseract";
  mundo.programa("tesseract", "echo 'BOLETA ELECTRONICA Total $ 1.990'");
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    fs::remove(bd);
    prueba::sql(bd, almacen::detalle::ESQUEMA_LOCAL);
    sembrar();
    mundo.entorno["CAPTURA_DATABASE_URL"] = c.direccion;
    const auto s = mundo.correr({"sincronizar"});
    EXPECT_EQ(s.estado, c.estado) << s.error;
    if (!c.error.empty()) {
      EXPECT_EQ(s.error, c.error);
    }
    for (const auto& argumentos : std::vector<std::vector<std::string>>{
             {"sincronizar"}, {"capturar", "--imagen", "doc.png"}, {"estado"}, {"estado", "--json"}}) {
      const auto r = argumentos == std::vector<std::string>{"sincronizar"} ? s : mundo.correr(argumentos);
      for (const std::string& salida : {r.salida, r.error}) {
        EXPECT_EQ(salida.find(c.direccion), std::string::npos) << argumentos[0] << ": " << salida;
        for (const auto& oculto : c.ocultos)
          EXPECT_EQ(salida.find(oculto), std::string::npos) << argumentos[0] << ": " << salida;
      }
    }
  }
}

// The same, read apart: what each form of address gives to hide.
TEST(SecretosDePostgres, CadaFormaDaSuContrasena) {
  const struct {
    std::string direccion;
    std::vector<std::string> secretos;  // among others
  } casos[] = {
      {"postgresql://ana:Pa%ss-s3cr3t@h/db", {"postgresql://ana:Pa%ss-s3cr3t@h/db", "Pa%ss-s3cr3t"}},
      {"postgres://ana:Pa%25ss-s3cr3t@h:5432/db", {"Pa%25ss-s3cr3t", "Pa%ss-s3cr3t"}},
      {"postgresql://ana:s3cr3t@Clave2024@h/db", {"s3cr3t@Clave2024", "Clave2024"}},
      {"postgresql://ana@h/db?sslmode=disable&password=Clave%20s3cr3ta", {"Clave%20s3cr3ta", "Clave s3cr3ta"}},
      {"postgresql://ana@h/db?sslpassword=llave-del-certificado", {"llave-del-certificado"}},
      {"host=h password='s3cr3t \\' Clave' user=ana", {"s3cr3t \\' Clave", "s3cr3t ' Clave"}},
      {"host=h password = s3cr3t\\ Clave2 user=ana", {"s3cr3t\\ Clave2", "s3cr3t Clave2"}},
      {"host=h password='sin cerrar nunca", {"sin cerrar nunca"}},
      {"dbname='postgresql://ana:OtraClave99@h/db' connect_timeout=5", {"OtraClave99"}},
  };
  for (const auto& c : casos) {
    const auto hallados = config::detalle::_secretos_de_postgres(c.direccion);
    for (const auto& s : c.secretos)
      EXPECT_NE(std::find(hallados.begin(), hallados.end(), s), hallados.end()) << c.direccion << " sin " << s;
  }
}

TEST_F(Postgres, SinTokenDelNucleoSeTomaEsteCamino) {
  sembrar();
  mundo.entorno["ZORVI_NUCLEO_URL"] = "http://127.0.0.1:1";
  EXPECT_EQ(mundo.correr({"sincronizar"}).salida, linea(1, 0));
  EXPECT_EQ(ServidorPostgres::psql("SELECT count(*) FROM captura"), "1");
}

// A server that goes away in the middle of a batch (a restart ends every session the same way) is
// one Spanish error line naming the server, with libpq's words after it; nothing is marked.
TEST_F(Postgres, UnCorteDelServidorEsUnaLineaEnEspanol) {
  ServidorPostgres::psql(R"sql(
CREATE SCHEMA IF NOT EXISTS cortada;
CREATE TABLE IF NOT EXISTS cortada.captura (LIKE public.captura INCLUDING ALL);
CREATE OR REPLACE FUNCTION cortada.cortar() RETURNS trigger LANGUAGE plpgsql AS
  $$ BEGIN PERFORM pg_terminate_backend(pg_backend_pid()); PERFORM pg_sleep(5); RETURN NEW; END $$;
DROP TRIGGER IF EXISTS cortar ON cortada.captura;
CREATE TRIGGER cortar BEFORE INSERT ON cortada.captura FOR EACH ROW EXECUTE FUNCTION cortada.cortar();
)sql");
  sembrar_varios(3);
  mundo.entorno["CAPTURA_DATABASE_URL"] = ServidorPostgres::url + "?options=-csearch_path%3Dcortada";
  const auto s = mundo.correr({"sincronizar"});
  EXPECT_EQ(s.estado, 1);
  const std::string inicio =
      "Error: Se cortó la conexión con PostgreSQL en 127.0.0.1:" + std::to_string(ServidorPostgres::puerto) + ": ";
  EXPECT_EQ(s.error.substr(0, inicio.size()), inicio) << s.error;
  EXPECT_EQ(std::count(s.error.begin(), s.error.end(), '\n'), 1) << s.error;
  EXPECT_EQ(estados(), (std::vector<int>{0, 0, 0}));
}

TEST_F(Postgres, FaltasQueLleganComoErrores) {
  const struct {
    const char* nombre;
    std::map<std::string, std::string> entorno;
    std::string error;  // the start of standard error
  } casos[] = {
      {"sin direccion",
       {{"CAPTURA_DATABASE_URL", ""}},
       "Error: Falta CAPTURA_DATABASE_URL. Mientras no esté, todo queda guardado en el buffer local.\n"},
      {"sin libpq",
       {{"LD_PRELOAD", CAPTURA_SIN_COMPONENTES}, {"CAPTURA_PRUEBA_SIN", "libpq"}},
       "Error: Falta el conector de Postgres. Instálalo con: sudo apt install libpq5\n"},
      {"servidor que no escucha",
       {{"CAPTURA_DATABASE_URL", "postgresql://postgres@127.0.0.1:1/postgres"}},
       "Error: No se pudo conectar con PostgreSQL en 127.0.0.1:1: connection to server at \"127.0.0.1\", port 1 "
       "failed: Connection refused Is the server running on that host and accepting TCP/IP connections?\n"},
      {"cadena mal formada", {{"CAPTURA_DATABASE_URL", "postgresql://["}}, "Error: "},
      {"tabla que falta",
       {{"CAPTURA_DATABASE_URL", ServidorPostgres::url.substr(0, ServidorPostgres::url.rfind('/')) + "/template1"}},
       "Error: PostgreSQL rechazó la subida: relation \"captura\" does not exist\n"},
  };
  sembrar();
  for (const auto& c : casos) {
    Mundo m;
    m.entorno = mundo.entorno;
    for (const auto& [k, v] : c.entorno) m.entorno[k] = v;
    fs::create_directories(m.datos);
    fs::copy_file(bd, m.datos / "memoria.db");
    const auto s = m.correr({"sincronizar"});
    EXPECT_EQ(s.error.substr(0, c.error.size()), c.error) << c.nombre;
    EXPECT_EQ(s.salida, "") << c.nombre;
    EXPECT_EQ(s.estado, 1) << c.nombre;
    EXPECT_EQ(prueba::valor(m.datos / "memoria.db", "SELECT sincronizado FROM captura"), "0") << c.nombre;
    // With nothing pending no connection is tried, so nothing is missing.
    prueba::sql(m.datos / "memoria.db", "UPDATE captura SET sincronizado = 1");
    EXPECT_EQ(m.correr({"sincronizar"}).salida, linea(0, 0)) << c.nombre;
  }
  EXPECT_EQ(ServidorPostgres::psql("SELECT count(*) FROM captura"), "0");
}

}  // namespace
}  // namespace captura
