// The command line from outside: usage errors and help with their streams and statuses, help that
// creates nothing, errors only on standard error, and Ctrl+C ending in "Listo." with status 0.
#include "tests/apoyo/apoyo.h"
#include "tests/apoyo/escritorio.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <thread>

namespace captura {
namespace {

using prueba::Mundo;

TEST(LineaDeComandos, RechazosDelParser) {
  Mundo m;
  // `--json` belongs to the subcommand, so it is refused before it. "-hola" is taken as an option,
  // not as a query, and `--imagen` fails for want of its value.
  const std::vector<std::vector<std::string>> malas = {
      {},
      {"--json", "estado"},
      {"nada"},
      {"buscar"},
      {"buscar", "--limite", "x", "hola"},
      {"buscar", "-hola"},
      {"capturar", "--imagen"},
      {"ultimas", "--bla"},
  };
  for (const auto& args : malas) {
    SCOPED_TRACE(testing::PrintToString(args));
    auto r = m.correr(args);
    EXPECT_EQ(r.estado, 2);
    EXPECT_EQ(r.salida, "");
    EXPECT_EQ(r.error.rfind("uso: captura", 0), 0u) << r.error;
    EXPECT_NE(r.error.find(": error: "), std::string::npos);
    EXPECT_EQ(std::count(r.error.begin(), r.error.end(), '\n'), 2);  // usage line and one error line
  }
  // All the runs share one Mundo, so a single check at the end covers every rejected line.
  EXPECT_FALSE(std::filesystem::exists(m.datos));
}

TEST(LineaDeComandos, AyudaDeCadaSubcomando) {
  Mundo m;
  // `textos` are fragments looked up one by one, so the layout and order of the help can change
  // without breaking the test.
  struct Caso {
    std::vector<std::string> args;
    std::vector<const char*> textos;
  };
  const Caso casos[] = {
      {{"--help"},
       {"Agente de captura de escritorio", "una captura ahora", "queda escuchando el atajo de teclado",
        "busca en todo lo capturado", "las últimas capturas", "sube el buffer local a Postgres",
        "prueba el OCR sobre una imagen", "mandarle un mensaje a Zorvi", "diagnóstico del computador y del gasto",
        "borra capturas de este computador", "los ajustes en uso y de dónde viene cada uno", "--version",
        "muestra la versión y termina"}},
      {{"capturar", "-h"},
       {"--json", "salida para otro programa", "--sin-ia", "no llamar a la IA aunque esté habilitada", "--imagen",
        "procesar una imagen que ya tienes en vez de capturar la pantalla", "--comentario",
        "lo que la persona escribió al archivar; un guion lo lee de la entrada estándar"}},
      {{"demonio", "--help"}, {"queda escuchando el atajo de teclado"}},
      {{"buscar", "--help"}, {"consulta", "--limite"}},
      {{"ultimas", "--help"}, {"--limite", "--json"}},
      {{"sincronizar", "--help"}, {"--lote"}},
      {{"ocr", "--help"}, {"imagen", "--json"}},
      {{"decir", "--help"}, {"texto", "el mensaje; un guion lo lee de la entrada estándar"}},
      {{"estado", "--help"}, {"salida para otro programa (la usa la app de la barra)"}},
      {{"borrar", "--help"}, {"uuid [uuid ...]", "el uuid de la captura, como lo muestran ultimas y buscar"}},
      {{"ajustes", "--help"}, {"--json"}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    auto r = m.correr(c.args);
    EXPECT_EQ(r.estado, 0);
    EXPECT_EQ(r.error, "");
    // The same opening as in a usage error, but here on standard output and with status 0.
    EXPECT_EQ(r.salida.rfind("uso: captura", 0), 0u);
    for (const char* t : c.textos) EXPECT_NE(r.salida.find(t), std::string::npos) << t;
  }
  EXPECT_FALSE(std::filesystem::exists(m.datos));
}

// The package's one version, on the program only; it creates nothing, like help.
TEST(LineaDeComandos, LaVersionDelPaquete) {
  Mundo m;
  const auto r = m.correr({"--version"});
  EXPECT_EQ(r.estado, 0);
  // The literals are joined at compile time, so CAPTURA_VERSION has to be defined as a quoted
  // string.
  EXPECT_EQ(r.salida, "captura " CAPTURA_VERSION "\n");
  EXPECT_EQ(r.error, "");
  // After a subcommand the option is a usage error, hence status 2.
  EXPECT_EQ(m.correr({"estado", "--version"}).estado, 2);
  EXPECT_FALSE(std::filesystem::exists(m.datos));
}

TEST(LineaDeComandos, UnErrorVaSoloAErrorEstandar) {
  Mundo m;
  // A regular file in the middle of the path makes it impossible to create the data folder below
  // it, even for root, whom permissions would not stop.
  prueba::escribir(m.raiz.ruta / "archivo", "x");
  m.entorno["CAPTURA_DIR_DATOS"] = (m.raiz.ruta / "archivo" / "datos").string();
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"ultimas"}, {"ultimas", "--json"}, {"estado", "--json"}}) {
    auto r = m.correr(args);
    EXPECT_EQ(r.estado, 1);
    EXPECT_EQ(r.salida, "");
    EXPECT_EQ(r.error.rfind("Error: ", 0), 0u) << r.error;
    // One newline means the whole failure is told in a single line, also under `--json`.
    EXPECT_EQ(std::count(r.error.begin(), r.error.end(), '\n'), 1);
  }
}

TEST(LineaDeComandos, UnArchivoDeAjustesIlegibleEsUnError) {
  Mundo m;
  // The byte E9 opens a three-byte sequence in UTF-8, and the newline after it cannot continue
  // one, so the file is invalid.
  prueba::escribir(m.datos / ".env", "CAPTURA_EQUIPO=caf\xE9\n");
  // Even help, which needs no setting, ends with status 1 here: the settings file is read before
  // help is answered.
  auto r = m.correr({"--help"});
  EXPECT_EQ(r.estado, 1);
  EXPECT_EQ(r.salida, "");
  EXPECT_NE(r.error.find("no está escrito en UTF-8"), std::string::npos);
}

TEST(LineaDeComandos, CtrlCTerminaConListo) {
  Mundo m;
  auto e = m.lanzar({"decir", "-"});  // waits for the message on standard input
  // Gives the program time to install its handler; a SIGINT arriving earlier would kill it by
  // default, and the status would not be 0.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  e.senal(SIGINT);
  auto r = e.esperar(10);
  EXPECT_EQ(r.estado, 0);
  EXPECT_EQ(r.salida, "\nListo.\n");
  EXPECT_EQ(r.error, "");
}

// One line of /proc/PID/status ("SigCgt", "SigIgn") as a signal mask.
unsigned long long mascara(pid_t pid, const std::string& campo) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  for (std::string l; std::getline(f, l);)
    if (l.rfind(campo + ":", 0) == 0) return std::stoull(l.substr(campo.size() + 1), nullptr, 16);
  // If the process is gone or the field is absent, the mask is empty and `en` answers false, so a
  // polling caller keeps waiting.
  return 0;
}
// Signal n is bit n - 1 of the mask: SIGTERM, 15 on Linux, is bit 14, or 0x4000.
bool en(unsigned long long m, int senal) { return (m >> (senal - 1)) & 1; }

// Under nohup SIGHUP stays ignored, so a daemon started that way outlives its terminal.
TEST(LineaDeComandos, BajoNohupUnSighupNoLoTermina) {
  Mundo m;
  // nohup replaces itself with the program named in its first argument, so `e.pid` ends up being
  // the binary under test.
  m.binario = "/usr/bin/nohup";
  auto e = m.lanzar({CAPTURA_BINARIO, "decir", "-"});
  // nohup installs no SIGTERM handler, so a caught SIGTERM shows that the binary has taken over
  // and prepared its signals. Signalling before that could hit nohup itself.
  ASSERT_TRUE(prueba::hasta([&] { return en(mascara(e.pid, "SigCgt"), SIGTERM); }));
  // An ignored signal stays ignored across exec unless the new program changes it; this checks
  // that the binary left it alone.
  EXPECT_TRUE(en(mascara(e.pid, "SigIgn"), SIGHUP));
  EXPECT_TRUE(en(mascara(e.pid, "SigCgt"), SIGINT));
  // SIGHUP goes first: had it ended the process, the SIGINT after it could not produce "Listo."
  // with status 0.
  e.senal(SIGHUP);
  e.senal(SIGINT);
  auto r = e.esperar(10);
  EXPECT_EQ(r.estado, 0);
  EXPECT_EQ(r.salida, "\nListo.\n");
}

}  // namespace
}  // namespace captura
