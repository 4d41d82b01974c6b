// Child processes for real: arguments reach the child untouched (no shell), both streams are
// captured without deadlock, the time-out kills the child even while it keeps writing, extra
// variables reach one child only, line breaks and invalid bytes are cleaned, PATH is searched.
#include "captura/util/proceso.h"
#include "captura/util/sistema.h"

#include "tests/apoyo/apoyo.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>

namespace captura {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using util::correr;
using util::OpcionesProceso;

TEST(Proceso, LosArgumentosLleganTalCualSinPasarPorUnaConcha) {
  const auto r = correr({"printf", "[%s]", "a b", "$HOME", "x;y", "'q'", "*", "", "-n"});
  EXPECT_EQ(r.estado, 0);
  EXPECT_EQ(r.salida, "[a b][$HOME][x;y]['q'][*][][-n]");
  EXPECT_EQ(r.error, "");
}

TEST(Proceso, CapturaAmbasSalidasYElEstado) {
  const auto r = correr({"sh", "-c", "echo fuera; echo dentro >&2; exit 3"});
  EXPECT_EQ(r.estado, 3);
  EXPECT_EQ(r.salida, "fuera\n");
  EXPECT_EQ(r.error, "dentro\n");
}

TEST(Proceso, SalidasGrandesEnLosDosFlujosNoSeTraban) {
  // Far more than a pipe holds, on both streams at once.
  const auto r =
      correr({"sh", "-c", "head -c 300000 /dev/zero | tr '\\0' a; head -c 300000 /dev/zero | tr '\\0' b >&2"});
  EXPECT_EQ(r.salida, std::string(300000, 'a'));
  EXPECT_EQ(r.error, std::string(300000, 'b'));
}

TEST(Proceso, UnaSenalDaCientoVeintiochoMasSuNumero) {
  EXPECT_EQ(correr({"sh", "-c", "kill -9 $$"}).estado, 128 + SIGKILL);
}

TEST(Proceso, LaEntradaDelHijoEstaVacia) { EXPECT_EQ(correr({"sh", "-c", "cat; echo fin"}).salida, "fin\n"); }

// Both a silent child and one that never stops writing are killed at the time-out.
TEST(Proceso, ElLimiteMataAlHijo) {
  prueba::CarpetaTemporal t;
  const fs::path pid = t.ruta / "pid";
  for (const std::string cuerpo : {"exec sleep 30", "exec yes"}) {
    SCOPED_TRACE(cuerpo);
    OpcionesProceso op;
    op.limite = 300ms;
    try {
      correr({"sh", "-c", "echo $$ > " + pid.string() + "; " + cuerpo}, op);
      FAIL() << "no se detuvo";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()),
                "El comando sh -c echo $$ > " + pid.string() + "; " + cuerpo + " no terminó en 0,3 segundos");
    }
    // Reaped, so the process no longer exists.
    const pid_t hijo = std::atoi(prueba::leer(pid).c_str());
    ASSERT_GT(hijo, 0);
    EXPECT_EQ(kill(hijo, 0), -1);
    EXPECT_EQ(errno, ESRCH);
  }
}

TEST(Proceso, ElMensajeDelLimiteDiceLosSegundos) {
  EXPECT_EQ(util::mensaje_limite({"tesseract", "x.png", "stdout"}, 180s),
            "El comando tesseract x.png stdout no terminó en 180 segundos");
}

TEST(Proceso, ElEntornoExtraEsSoloParaEseHijo) {
  setenv("CAPTURA_PRUEBA_PROPIA", "padre", 1);
  OpcionesProceso op;
  op.entorno_extra = {{"CAPTURA_PRUEBA_EXTRA", "sí = 1"}, {"CAPTURA_PRUEBA_PROPIA", "hijo"}};
  const auto r = correr({"sh", "-c", "echo \"$CAPTURA_PRUEBA_EXTRA|$CAPTURA_PRUEBA_PROPIA|${PATH:+hay}\""}, op);
  EXPECT_EQ(r.salida, "sí = 1|hijo|hay\n");
  EXPECT_EQ(std::getenv("CAPTURA_PRUEBA_EXTRA"), nullptr);
  EXPECT_STREQ(std::getenv("CAPTURA_PRUEBA_PROPIA"), "padre");
  // Replaced, not doubled: the child sees one definition.
  EXPECT_EQ(correr({"sh", "-c", "env | grep -c '^CAPTURA_PRUEBA_PROPIA='"}, op).salida, "1\n");
}

TEST(Proceso, SaltosDeLineaYBytesInvalidos) {
  EXPECT_EQ(correr({"printf", "a\\r\\nb\\rc\\n\\r\\r\\n"}).salida, "a\nb\nc\n\n\n");
  // Invalid UTF-8 becomes U+FFFD; valid text around it is kept.
  EXPECT_EQ(correr({"printf", "\\377ñ\\303"}).salida,
            "\xEF\xBF\xBD"
            "ñ"
            "\xEF\xBF\xBD");
  EXPECT_EQ(correr({"sh", "-c", "printf 'x\\r\\n\\377' >&2"}).error, "x\n\xEF\xBF\xBD");
}

TEST(Proceso, NormalizarSaltos) {
  const std::pair<const char*, const char*> casos[] = {
      {"", ""},          {"a\r\nb", "a\nb"}, {"a\rb", "a\nb"}, {"\r\r\n\n", "\n\n\n"}, {"sin saltos", "sin saltos"},
      {"fin\r", "fin\n"}};
  for (const auto& [entrada, esperado] : casos) EXPECT_EQ(util::normalizar_saltos(entrada), esperado) << entrada;
}

TEST(Proceso, UnProgramaQueNoExisteNoSePuedeEjecutar) {
  try {
    correr({"captura-programa-que-no-existe"});
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "No se pudo ejecutar captura-programa-que-no-existe: no se encontró el programa");
  }
}

struct Busqueda : ::testing::Test {
  prueba::CarpetaTemporal t;
  prueba::VariableDeEntorno path{"PATH"};
  fs::path a = t.ruta / "a", b = t.ruta / "b";
  Busqueda() {
    fs::create_directories(a);
    fs::create_directories(b);
    prueba::escribir(a / "solo-lectura", "#!/bin/sh\n");
    fs::create_directories(a / "carpeta");
    for (const fs::path& p : {b / "solo-lectura", b / "carpeta", b / "programa", a / "programa"})
      prueba::programa(p, "echo " + p.string());
    path.poner(a.string() + ":" + b.string());
  }
};

TEST_F(Busqueda, ElPrimeroEjecutableDelPathGana) {
  EXPECT_EQ(util::buscar_programa("programa"), a / "programa");
  // Not executable, or a folder: passed over for the next directory.
  EXPECT_EQ(util::buscar_programa("solo-lectura"), b / "solo-lectura");
  EXPECT_EQ(util::buscar_programa("carpeta"), b / "carpeta");
  EXPECT_EQ(util::buscar_programa("nada"), std::nullopt);
  EXPECT_EQ(util::buscar_programa(""), std::nullopt);
  // A name with a slash is a path, not looked up.
  EXPECT_EQ(util::buscar_programa((b / "programa").string()), b / "programa");
  EXPECT_EQ(util::buscar_programa("a/programa"), std::nullopt);
  // And running finds the same one.
  EXPECT_EQ(correr({"programa"}).salida, (a / "programa").string() + "\n");
}


// A child that parses a file from outside gets a ceiling on its address space: the limit
// reaches the child, the streams and the time-out work as without it, and an allocation past
// it fails in the child alone.
TEST(ProcesoConMemoriaLimitada, ElTopeLlegaAlHijoYLoDemasSigueIgual) {
  OpcionesProceso op;
  op.memoria_max = std::size_t{256} << 20;
  op.entorno_extra = {{"CAPTURA_PRUEBA_X", "sí"}};
  const auto r = correr({"sh", "-c", "ulimit -v; echo \"$CAPTURA_PRUEBA_X\" >&2; exit 3"}, op);
  EXPECT_EQ(r.salida, "262144\n");
  EXPECT_EQ(r.error, "sí\n");
  EXPECT_EQ(r.estado, 3);

  // A string doubled past 300 MB: awk runs out of memory under the ceiling.
  const auto grande = correr({"awk", "BEGIN { s = \"x\"; while (length(s) < 300000000) s = s s }"}, op);
  EXPECT_NE(grande.estado, 0);
  EXPECT_NE(grande.error.find("out of memory"), std::string::npos) << grande.error;

  op.limite = 200ms;
  EXPECT_THROW(correr({"sleep", "5"}, op), std::runtime_error);
}

TEST(ProcesoConMemoriaLimitada, UnProgramaQueNoExisteDaElMismoMensaje) {
  OpcionesProceso op;
  op.memoria_max = std::size_t{256} << 20;
  try {
    correr({"captura-no-existe-este-programa"}, op);
    FAIL() << "debió fallar";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "No se pudo ejecutar captura-no-existe-este-programa: no se encontró el programa");
  }
}

// With SIGCHLD ignored the system reaps children itself and waitpid has no status to give: the
// child's end is unknown, which must never pass for a clean exit. At start-up the agent puts
// SIGCHLD back to its default, so that a parent that ignores it cannot do that to us.
TEST(Proceso, UnEstadoQueNoSePuedeSaberNuncaEsCero) {
  struct sigaction antes {};
  struct sigaction ignorar {};
  ignorar.sa_handler = SIG_IGN;
  sigaction(SIGCHLD, &ignorar, &antes);
  for (const bool limitado : {false, true}) {
    SCOPED_TRACE(limitado ? "con tope de memoria" : "sin tope");
    OpcionesProceso op;
    if (limitado) op.memoria_max = std::size_t{256} << 20;
    try {
      const auto r = correr({"sh", "-c", "exit 3"}, op);
      ADD_FAILURE() << "dio el estado " << r.estado;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "No se supo cómo terminó sh: No child processes");
    }
  }
  util::preparar_arranque();
  EXPECT_EQ(correr({"sh", "-c", "exit 3"}).estado, 3);
  sigaction(SIGCHLD, &antes, nullptr);
}

}  // namespace
}  // namespace captura
