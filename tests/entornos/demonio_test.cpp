// The hotkey daemon under a real X server (Xvfb, openbox, xdotool): the listener in-process, `captura
// demonio` with a fake tesseract and with the real engine, and its notifications on a private bus.
#include "captura/atajo.h"
#include "captura/util/proceso.h"
#include "tests/apoyo/apoyo.h"
#include "tests/apoyo/avisos.h"
#include "tests/apoyo/escritorio.h"
#include "tests/apoyo/servidor_http.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <future>
#include <map>
#include <poll.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace captura {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using prueba::Mundo;

// Drives the hotkey listener and the daemon with synthetic key presses on one shared X display.
// The listener tests register actions in this process and count their calls in a Cuenta. The
// daemon tests launch the program from a MundoDemonio, whose environment and fake tesseract shape
// the run, then judge it by its output, its exit status and the rows in memoria.db. A press counts
// only once the combination is registered, and one holder excludes another on the same display, so
// a listener must be gone before the next one takes the hotkey. Waits poll for a visible effect
// instead of sleeping for a fixed time.
constexpr const char* ATAJO = "<ctrl>+<alt>+<shift>+s";
// The same combination as ATAJO in xdotool's notation; change both together, or the presses stop
// matching the registered hotkey.
constexpr const char* TECLAS = "ctrl+alt+shift+s";

using prueba::hasta;
using prueba::lanzar_xvfb;
using Proceso = prueba::Servidor;

std::string correr(const std::vector<std::string>& comando) { return prueba::salida_de(comando); }

// Each argument is one press of a combination, as xdotool names its keys.
void pulsar(const std::vector<std::string>& teclas) {
  // One xdotool process sends the whole list in order, 30 ms between keystrokes, which keeps
  // several presses closer together than separate launches would.
  std::vector<std::string> comando{"xdotool", "key", "--delay", "30"};
  comando.insert(comando.end(), teclas.begin(), teclas.end());
  correr(comando);
}

class ServidorX : public testing::Environment {
 public:
  prueba::Escritorio escritorio;
  // ASSERT_NO_THROW turns an exception from the desktop's start into a fatal failure of the
  // environment, so the tests do not run against a missing display.
  void SetUp() override { ASSERT_NO_THROW(escritorio.arrancar()); }
  void TearDown() override { escritorio.detener(); }
};

// The variable exists for its initializer, which registers the environment before main runs.
// GoogleTest takes ownership of the object, so nothing here deletes it.
const auto* servidor = testing::AddGlobalTestEnvironment(new ServidorX);

// The listener itself, with test actions.

struct Cuenta {
  // Guards n and hilo, which the listener's thread writes while the test's thread reads.
  std::mutex m;
  std::condition_variable cv;
  int n = 0;
  std::thread::id hilo;
  atajo::Accion accion() {
    // The action keeps a pointer to this Cuenta, so the Cuenta must outlive the listener. The
    // tests declare it first, and reverse destruction order then ends the listener before it.
    return [this] {
      {
        std::lock_guard<std::mutex> l(m);
        ++n;
        hilo = std::this_thread::get_id();
      }
      // Notified after the inner block has released the mutex, so the woken test does not run
      // straight into a held lock.
      cv.notify_all();
    };
  }
  bool llega_a(int k) {
    std::unique_lock<std::mutex> l(m);
    // The predicate is checked before sleeping, so presses that arrived earlier count as well.
    // After 10 s without reaching k it returns false.
    return cv.wait_for(l, 10s, [&] { return n >= k; });
  }
  // A locked snapshot that does not wait: a press still on its way is not in it, so call llega_a
  // first when the count must be final.
  int valor() {
    std::lock_guard<std::mutex> l(m);
    return n;
  }
};

// Lock keys switched on for a test and off again at its end.
struct Bloqueos {
  std::vector<std::string> teclas;
  explicit Bloqueos(std::vector<std::string> t) : teclas(std::move(t)) {
    if (!teclas.empty()) pulsar(teclas);
  }
  // A lock key toggles, so the same press that switched it on switches it off. Left on, it would
  // change the modifier state of the display that later tests share.
  ~Bloqueos() {
    if (!teclas.empty()) pulsar(teclas);
  }
};

struct CasoBloqueo {
  const char* nombre;
  std::vector<std::string> teclas;
};

class OyenteBloqueos : public testing::TestWithParam<CasoBloqueo> {};

TEST_P(OyenteBloqueos, CadaPulsacionLlegaAlHiloDelOyente) {
  Cuenta c;
  auto o = atajo::crear_oyente({{ATAJO, c.accion()}});
  atajo::iniciar(*o);
  // Created after the listener starts, so the locks change while the hotkey is already registered,
  // and destroyed before the listener is.
  Bloqueos b(GetParam().teclas);
  pulsar({TECLAS, TECLAS, TECLAS});
  ASSERT_TRUE(c.llega_a(3)) << "llegaron " << c.valor() << " de 3";
  // hilo is read without the mutex because the three presses sent have all been counted by now.
  // The assertion above also ensures it was set: a default id would differ from this thread's too.
  EXPECT_NE(c.hilo, std::this_thread::get_id());
}

// X reports Num Lock and Caps Lock as modifier bits beside ctrl, alt and shift, so a listener
// matching the exact modifier state would miss the hotkey with a lock on. The cases cover neither
// lock, each one and both.
INSTANTIATE_TEST_SUITE_P(X11, OyenteBloqueos,
                         testing::Values(CasoBloqueo{"sin_bloqueos", {}}, CasoBloqueo{"bloq_num", {"Num_Lock"}},
                                         CasoBloqueo{"bloq_mayus", {"Caps_Lock"}},
                                         CasoBloqueo{"ambos", {"Num_Lock", "Caps_Lock"}}),
                         [](const auto& i) { return std::string(i.param.nombre); });

TEST(Oyente, CadaCombinacionLlamaSoloASuAccion) {
  Cuenta s, f5, mas;
  // In "<ctrl>++" the first plus is the separator and the second is the key itself, which xdotool
  // calls ctrl+plus.
  auto o = atajo::crear_oyente({{ATAJO, s.accion()}, {"<ctrl>+<f5>", f5.accion()}, {"<ctrl>++", mas.accion()}});
  atajo::iniciar(*o);
  // Without shift, and with one modifier more, are other combinations; "+" needs shift on this keyboard.
  pulsar({"ctrl+alt+s", "ctrl+alt+shift+super+s", TECLAS, "ctrl+plus", "ctrl+F5", "ctrl+F5"});
  // The second ctrl+F5 is the last press sent, so once it has arrived the earlier ones have been
  // delivered and the two counts below can be read without waiting.
  ASSERT_TRUE(f5.llega_a(2));
  EXPECT_EQ(s.valor(), 1);
  EXPECT_EQ(mas.valor(), 1);
}

TEST(Oyente, UnAtajoQueOtroTieneEsUnErrorYAlSoltarloQuedaLibre) {
  Cuenta primero, otro;
  auto o = atajo::crear_oyente({{ATAJO, primero.accion()}});
  atajo::iniciar(*o);
  // Creating a second listener for a taken hotkey succeeds; the conflict only shows when it
  // starts.
  auto segundo = atajo::crear_oyente({{ATAJO, otro.accion()}});
  try {
    atajo::iniciar(*segundo);
    FAIL() << "el segundo oyente tomó un atajo ocupado";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(),
                 "El atajo \"<ctrl>+<alt>+<shift>+s\" ya lo usa otro programa: elige otra combinación "
                 "en CAPTURA_ATAJO.");
  }
  pulsar({TECLAS});
  ASSERT_TRUE(primero.llega_a(1));  // the first keeps it, and this process lives on

  // Destroying the first listener has to release the hotkey before tercero asks for it.
  o.reset();
  // segundo still exists at this point, so this start also shows that its failed attempt holds
  // nothing.
  auto tercero = atajo::crear_oyente({{ATAJO, otro.accion()}});
  atajo::iniciar(*tercero);
  pulsar({TECLAS});
  EXPECT_TRUE(otro.llega_a(1));
  // Still 1 after the second press: the destroyed listener received nothing more.
  EXPECT_EQ(primero.valor(), 1);
}

TEST(Oyente, UnaTeclaQueElTecladoNoTieneEsUnError) {
  // Built outside the try, so the combination must be accepted as written; the error has to come
  // from iniciar, where the key is looked up on the display's keyboard.
  auto o = atajo::crear_oyente({{"<alt>+ñ", [] {}}});
  try {
    atajo::iniciar(*o);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "La tecla del atajo \"<alt>+ñ\" no está en el teclado de esta pantalla.");
  }
}

TEST(Oyente, UnaAccionQueFallaTerminaLaEsperaConSuError) {
  std::promise<void> llamada;
  auto o = atajo::crear_oyente({{ATAJO, [&] {
                                   // Signalled before the throw, so the test knows the action ran.
                                   // A promise can be set only once, which fits the single press
                                   // below.
                                   llamada.set_value();
                                   throw std::runtime_error("la acción falló");
                                 }}});
  atajo::iniciar(*o);
  pulsar({TECLAS});
  // Bounded wait first: esperar is given no time limit, so it is called only once the action is
  // known to have run.
  ASSERT_EQ(llamada.get_future().wait_for(10s), std::future_status::ready);
  try {
    // The exception thrown on the listener's thread comes out here, on the thread that waits.
    atajo::esperar(*o);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "la acción falló");
  }
}

// The daemon, run as a program.

constexpr const char* TEXTO = "FACTURA ELECTRONICA N° 4521\nR.U.T.: 76.123.456-0\nTOTAL $ 1.487.500";

struct MundoDemonio : Mundo {
  // A fixed name makes the banner predictable on whichever machine runs the test.
  MundoDemonio() { entorno["CAPTURA_EQUIPO"] = "equipo-prueba"; }
  fs::path bd() const { return datos / "memoria.db"; }
  // The exact expected banner. Its last line is the text escuchando waits for, so the two must
  // change together.
  std::string banner(bool con_postgres_pendiente = true) const {
    return std::string("Agente de captura escuchando.\n") + "  Atajo:  " + ATAJO + "\n" + "  Equipo: equipo-prueba\n" +
           "  Datos:  " + bd().string() + "\n" +
           (con_postgres_pendiente
                ? "  Postgres sin configurar: todo se acumula local hasta que pongas CAPTURA_DATABASE_URL.\n"
                : "") +
           "Ctrl+C para salir.\n";
  }
  // A tesseract that reads `texto.txt`, or fails while `falla` exists. When `en_espera`, it notes
  // that it started in `empezo` and goes on only once the test writes `sigue`.
  void tesseract_falso(bool en_espera = false) {
    entorno["CAPTURA_OCR_BACKEND"] = "tesseract";
    prueba::escribir(raiz.ruta / "texto.txt", TEXTO);
    const std::string r = raiz.ruta.string();
    // The script looks for `falla` at each launch, so a test can make one capture fail and let the
    // next succeed by removing the file, with the same daemon running. What it writes to stderr
    // ends up in the daemon's error message.
    programa("tesseract",
             "[ -e " + r + "/falla ] && { echo 'sin idioma spa' >&2; exit 1; }\n" +
                 (en_espera ? "touch " + r + "/empezo; while [ ! -e " + r + "/sigue ]; do sleep 0.02; done\n" : "") +
                 "cat " + r + "/texto.txt");
  }
  // Returns once the hotkey is registered: the banner says so, and the listener's thread runs.
  prueba::EnMarcha escuchando() const {
    auto e = lanzar({"demonio"});
    e.esperar_salida("Ctrl+C para salir.\n");
    // The result is not checked here, and e is returned even if the wait ran out; callers that
    // need certainty look for the banner in e.leido_salida.
    hasta([&] { return hilos(e.pid) >= 2; });
    return e;
  }
  // The threads of a process: the daemon's main thread and its listener, plus one per capture running.
  static long hilos(pid_t pid) {
    // With the error code, a process already gone gives an end iterator and so a count of 0,
    // instead of an exception from opening its directory.
    std::error_code ec;
    return std::distance(fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec),
                         fs::directory_iterator());
  }
};

int registros(const fs::path& bd) {
  sqlite3* c = nullptr;
  // Stays -1 while the database or its table cannot be read, for instance before the daemon
  // creates it. Polls for a number of rows simply go on, and a check for 0 also proves that the
  // table exists.
  int n = -1;
  if (sqlite3_open_v2(bd.c_str(), &c, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    // The daemon may be writing at this moment. Without the timeout a locked database would fail
    // the query at once and look like an unreadable one.
    sqlite3_busy_timeout(c, 5000);
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(c, "SELECT count(*) FROM captura", -1, &s, nullptr) == SQLITE_OK &&
        sqlite3_step(s) == SQLITE_ROW)
      n = sqlite3_column_int(s, 0);
    // Finalized before the close, since an open statement would make sqlite3_close refuse. A null
    // statement from a failed prepare is accepted.
    sqlite3_finalize(s);
  }
  // Also needed after a failed open, because SQLite normally hands back a handle even then.
  sqlite3_close(c);
  return n;
}

// Reads the type of the row with the lowest id; an empty string means there was no row or the
// database could not be read.
std::string tipo_del_primero(const fs::path& bd) {
  sqlite3* c = nullptr;
  std::string tipo;
  if (sqlite3_open_v2(bd.c_str(), &c, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(c, "SELECT tipo FROM captura ORDER BY id LIMIT 1", -1, &s, nullptr) == SQLITE_OK &&
        sqlite3_step(s) == SQLITE_ROW)
      tipo = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    // The text pointer dies with the statement, so tipo took its copy before this.
    sqlite3_finalize(s);
  }
  sqlite3_close(c);
  return tipo;
}

std::size_t veces(const std::string& texto, const std::string& parte) {
  std::size_t n = 0;
  // Resumes after the whole match, so matches do not overlap: "aa" is found twice in "aaaa".
  // `parte` must not be empty, or the search would stay in place.
  for (auto i = texto.find(parte); i != std::string::npos; i = texto.find(parte, i + parte.size())) ++n;
  return n;
}

// Ctrl+C ends the daemon as it ends every command.
prueba::Salida terminar(prueba::EnMarcha& e) {
  e.senal(SIGINT);
  // The tests rely on the returned texts covering the run from its start, banner included,
  // although escuchando has already read part of it.
  return e.esperar(20);
}

TEST(Demonio, UnaCapturaALaVezYLasPulsacionesDeMasSePierden) {
  MundoDemonio m;
  // Held at its start, the fake OCR keeps the first capture open for as long as the test needs.
  m.tesseract_falso(true);
  auto e = m.escuchando();
  ASSERT_NE(e.leido_salida.find("Ctrl+C para salir."), std::string::npos) << e.leido_error;

  pulsar({TECLAS, TECLAS});  // both sent while the first capture is still on its way to the OCR
  ASSERT_TRUE(hasta([&] { return fs::exists(m.raiz.ruta / "empezo"); })) << e.leido_error;
  // The file stays in place, so the capture after this one passes the script's wait at once.
  prueba::escribir(m.raiz.ruta / "sigue", "");
  ASSERT_TRUE(hasta([&] { return registros(m.bd()) == 1; })) << e.leido_error;
  // Back to its main thread and its listener, nothing runs or waits: a press kept for later would
  // hold its thread until its own record was written.
  ASSERT_TRUE(hasta([&] { return MundoDemonio::hilos(e.pid) == 2; }));
  // Counted again now that no capture thread is left, so a late second record would show.
  EXPECT_EQ(registros(m.bd()), 1);

  pulsar({TECLAS});  // the first capture has ended: this one captures again
  ASSERT_TRUE(hasta([&] { return registros(m.bd()) == 2; }));

  const auto s = terminar(e);
  EXPECT_EQ(s.estado, 0);
  EXPECT_EQ(s.error, "");
  // rfind with position 0 can only match at the start, which makes this a prefix test.
  EXPECT_EQ(s.salida.rfind(m.banner(), 0), 0u) << s.salida;
  EXPECT_EQ(veces(s.salida, "✓ "), 2u) << s.salida;
  EXPECT_EQ(veces(s.salida, "caracteres desde "), 2u) << s.salida;
  // The closing text is 8 bytes long: a newline, the six characters of "Listo." and another
  // newline.
  EXPECT_EQ(s.salida.substr(s.salida.size() - 8), "\nListo.\n");
}

TEST(Demonio, UnaCapturaQueFallaSeInformaYLaSiguienteFunciona) {
  MundoDemonio m;
  m.tesseract_falso();
  // Without the in-process engine a failing tesseract fails the capture.
  m.entorno["LD_PRELOAD"] = CAPTURA_SIN_COMPONENTES;
  // Names the library that the preloaded one makes unavailable; further down libdbus and libX11
  // are withheld in the same way.
  m.entorno["CAPTURA_PRUEBA_SIN"] = "libtesseract";
  prueba::escribir(m.raiz.ruta / "falla", "");
  auto e = m.escuchando();

  pulsar({TECLAS});
  const std::string informe = "La captura falló: captura::ocr::ErrorOCR: tesseract falló: sin idioma spa\n";
  // esperar_error hands back what it read, so the search tells whether the report really came or
  // the wait ran out.
  ASSERT_NE(e.esperar_error(informe).find(informe), std::string::npos) << e.leido_error;
  // 0 and not -1: the database is there and readable, and the failed capture left no row.
  EXPECT_EQ(registros(m.bd()), 0);

  fs::remove(m.raiz.ruta / "falla");
  pulsar({TECLAS});
  ASSERT_TRUE(hasta([&] { return registros(m.bd()) == 1; })) << e.leido_error;

  const auto s = terminar(e);
  EXPECT_EQ(s.estado, 0);
  // Equality, not a search: the successful second capture must add nothing to standard error.
  EXPECT_EQ(s.error, informe);
  EXPECT_EQ(veces(s.salida, "✓ "), 1u) << s.salida;
}

TEST(Demonio, ConElMotorDeVerdadArchivaLaFacturaQueMuestraLaPantalla) {
  MundoDemonio m;
  Proceso visor(
      {"display", "-geometry", "+0+0", "-title", "factura-demonio", prueba::fuente("muestras/factura.png").string()});
  // The capture names the active window as its source, so the viewer must be in front before the
  // press. xdotool ends the title with a newline.
  ASSERT_TRUE(hasta([] { return correr({"xdotool", "getactivewindow", "getwindowname"}) == "factura-demonio\n"; }));
  // Mapped is not yet painted: painted once the window holds more than one colour.
  ASSERT_TRUE(hasta([] {
    // The standard deviation of the pixels is 0 for a window of one colour; an empty answer means
    // import could not read the window yet.
    const std::string d =
        correr({"import", "-window", "factura-demonio", "-format", "%[fx:standard_deviation]", "info:"});
    return !d.empty() && d != "0";
  }));
  auto e = m.escuchando();
  pulsar({TECLAS});
  // The real engine reads the screen here, hence a limit far longer than the default one.
  ASSERT_TRUE(hasta([&] { return registros(m.bd()) == 1; }, 120s)) << e.leido_error;
  EXPECT_EQ(tipo_del_primero(m.bd()), "factura");
  const auto s = terminar(e);
  EXPECT_EQ(s.estado, 0);
  EXPECT_EQ(s.error, "");
  EXPECT_NE(s.salida.find("✓ factura"), std::string::npos) << s.salida;
  EXPECT_NE(s.salida.find("desde factura-demonio, motor universal"), std::string::npos) << s.salida;
}

// Ctrl+C and the SIGTERM of a logout or of the service manager end it alike; systemd counts 143 a success.
TEST(Demonio, CtrlCYSigtermDicenListoYTerminanBien) {
  const struct {
    int senal;
    // SIGTERM is 15, so its case expects 128 + 15 = 143, while Ctrl+C expects 0.
    int estado;
  } casos[] = {{SIGINT, 0}, {SIGTERM, 128 + SIGTERM}};
  for (const auto& c : casos) {
    MundoDemonio m;
    auto e = m.escuchando();
    e.senal(c.senal);
    const auto s = e.esperar(20);
    EXPECT_EQ(s.estado, c.estado) << c.senal;
    EXPECT_EQ(s.salida, m.banner() + "\nListo.\n") << c.senal;
    EXPECT_EQ(s.error, "") << c.senal;
  }
}

// A logout's SIGTERM during a capture: the capture unwinds on its own thread and removes its
// temporary screenshot before the daemon ends.
TEST(Demonio, UnaSenalDeFinDuranteUnaCapturaBorraSuTemporal) {
  const struct {
    int senal;
    int estado;
  } casos[] = {{SIGTERM, 128 + SIGTERM}, {SIGINT, 0}};
  for (const auto& c : casos) {
    MundoDemonio m;
    // A temporary directory of the daemon's own, so that whether it is empty speaks of this run
    // alone.
    const fs::path tmp = m.raiz.ruta / "tmp", marca = m.raiz.ruta / "ocr-empezo";
    fs::create_directories(tmp);
    m.entorno["TMPDIR"] = tmp.string();
    m.entorno["CAPTURA_OCR_BACKEND"] = "tesseract";
    // exec makes the sleep take the place of the shell, so ending the process the daemon started
    // ends the sleep too. The redirection stops it from holding the daemon's pipes open.
    m.programa("tesseract", "touch " + marca.string() + "; exec sleep 30 >/dev/null 2>&1");
    auto e = m.escuchando();
    pulsar({TECLAS});
    ASSERT_TRUE(hasta([&] { return fs::exists(marca); })) << e.leido_error;
    // Shows that a temporary file exists during the OCR; without this the emptiness check at the
    // end could pass with nothing ever written.
    EXPECT_FALSE(fs::is_empty(tmp)) << c.senal;
    e.senal(c.senal);
    const auto s = e.esperar(20);
    EXPECT_EQ(s.estado, c.estado) << c.senal;
    EXPECT_EQ(s.salida, m.banner() + "\nListo.\n") << c.senal;
    EXPECT_EQ(s.error, "") << c.senal;
    EXPECT_TRUE(fs::is_empty(tmp)) << c.senal;
    EXPECT_EQ(registros(m.bd()), 0) << c.senal;
  }
}

// A failing AI costs no capture on the daemon's thread either: the rules' result is stored.
TEST(Demonio, UnaIAQueFallaNoCuestaLaCaptura) {
  MundoDemonio m;
  m.entorno["CAPTURA_OCR_BACKEND"] = "tesseract";
  prueba::escribir(m.raiz.ruta / "texto.txt", "RUT 12.345.678-5 $ 15.000");  // unsure: the AI is asked
  m.programa("tesseract", "cat " + (m.raiz.ruta / "texto.txt").string());
  prueba::ServidorHttp ia([](const prueba::PeticionRecibida&) {
    return prueba::RespuestaFalsa{
        401, R"({"type": "error", "error": {"type": "authentication_error", "message": "invalid x-api-key"}})"};
  });
  m.entorno["CAPTURA_IA_HABILITADA"] = "1";
  m.entorno["ANTHROPIC_API_KEY"] = "clave-de-prueba";
  // Sends the AI request to the server above, on this machine.
  m.entorno["ANTHROPIC_BASE_URL"] = ia.url();
  auto e = m.escuchando();
  pulsar({TECLAS});
  ASSERT_TRUE(hasta([&] { return registros(m.bd()) == 1; })) << e.leido_error;
  const auto s = terminar(e);
  EXPECT_EQ(s.estado, 0);
  EXPECT_EQ(s.error, "");
  // The two lines are matched as one text: the reason the AI was not used comes directly before
  // the result that the rules gave.
  EXPECT_NE(s.salida.find("  IA no usada: El servicio de IA respondió 401 (authentication_error): invalid x-api-key\n"
                          "✓ factura  (33% de confianza, por reglas)\n"),
            std::string::npos)
      << s.salida;
  // Exactly one request: a 401 is not tried again.
  EXPECT_EQ(ia.recibidas().size(), 1u);
}

TEST(Demonio, SiElServidorXSeVaTerminaSinMensajeYConEstadoCero) {
  // An X server for this test alone, since ending the shared one would break the tests that
  // follow.
  Proceso propio;
  const std::string pantalla = lanzar_xvfb(propio);
  ASSERT_FALSE(pantalla.empty());
  MundoDemonio m;
  m.entorno["DISPLAY"] = pantalla;
  auto e = m.escuchando();
  ASSERT_NE(e.leido_salida.find("Ctrl+C para salir."), std::string::npos) << e.leido_error;
  propio.terminar();
  const auto s = e.esperar(20);
  EXPECT_EQ(s.estado, 0);
  // The banner and nothing after it: unlike an end by signal, the loss of the display prints no
  // "Listo.".
  EXPECT_EQ(s.salida, m.banner());
  EXPECT_EQ(s.error, "");
}

// --- Desktop notifications, on a private session bus with a service of the test's own ---

struct MundoConAvisos : MundoDemonio {
  prueba::BusDeSesion bus;
  MundoConAvisos() {
    entorno["DBUS_SESSION_BUS_ADDRESS"] = bus.direccion;
    tesseract_falso(false);
  }
  // One press, and back once the n-th record is stored and its thread has ended, notification included.
  bool capturar(const prueba::EnMarcha& e, int n) const {
    pulsar({TECLAS});
    // The record alone is not enough: a press made while the capture's thread still runs would be
    // lost, so the next call could wait for a row that does not come.
    return hasta([&] { return registros(bd()) == n; }) && hasta([&] { return hilos(e.pid) == 2; });
  }
};

// What the notification shows of TEXTO: "76.123.456-0" loses its dots and becomes 76123456-0, and
// "$ 1.487.500" loses its space.
constexpr const char* CUERPO = "RUT 76123456-0 · total $1.487.500";

TEST(Avisos, UnoPorPulsacionConLoQueSeEncontroYLaSalidaNoCambia) {
  std::map<bool, std::string> salidas;
  for (bool avisos : {true, false}) {
    MundoConAvisos m;
    if (!avisos) m.entorno["CAPTURA_AVISOS"] = "no";
    // Runs in both rounds, so an empty list in the second means the daemon sent nothing, not that
    // nobody was listening.
    prueba::ServicioDeAvisos servicio(m.bus.direccion);
    auto e = m.escuchando();
    ASSERT_TRUE(m.capturar(e, 1)) << e.leido_error;
    ASSERT_TRUE(m.capturar(e, 2)) << e.leido_error;
    const auto s = terminar(e);
    EXPECT_EQ(s.error, "");
    // The banner is cut off because it carries the data path of its own Mundo, which would spoil
    // the comparison between the two runs.
    salidas[avisos] = s.salida.substr(m.banner().size());
    const auto r = servicio.recibidos();
    if (!avisos) {
      EXPECT_TRUE(r.empty());
      continue;
    }
    ASSERT_EQ(r.size(), 2u);
    for (const auto& a : r) {
      EXPECT_EQ(a.app, "captura");
      EXPECT_EQ(a.titulo, "Captura guardada: factura");
      // Compares what follows the first line of the body. Without a newline, npos + 1 wraps to 0
      // and the whole body is compared.
      EXPECT_EQ(a.cuerpo.substr(a.cuerpo.find('\n') + 1), CUERPO) << a.cuerpo;
      // In the desktop notification standard 1 is normal urgency; the failure below expects 2,
      // critical.
      EXPECT_EQ(a.urgencia, 1);
    }
  }
  EXPECT_EQ(salidas[true], salidas[false]);  // byte for byte
  // Two equal but empty outputs would satisfy the comparison above; this rules them out.
  EXPECT_EQ(veces(salidas[true], "✓ factura"), 2u) << salidas[true];
}

TEST(Avisos, UnaCapturaQueFallaAvisaSuError) {
  MundoConAvisos m;
  m.entorno["LD_PRELOAD"] = CAPTURA_SIN_COMPONENTES;
  m.entorno["CAPTURA_PRUEBA_SIN"] = "libtesseract";
  prueba::escribir(m.raiz.ruta / "falla", "");
  prueba::ServicioDeAvisos servicio(m.bus.direccion);
  auto e = m.escuchando();
  pulsar({TECLAS});
  // Waits for the notification to arrive before the first element is read.
  ASSERT_TRUE(servicio.esperar(1));
  const auto a = servicio.recibidos()[0];
  EXPECT_EQ(a.titulo, "La captura falló");
  EXPECT_EQ(a.cuerpo, "tesseract falló: sin idioma spa");
  EXPECT_EQ(a.urgencia, 2);
  const auto s = terminar(e);
  EXPECT_EQ(s.error, "La captura falló: captura::ocr::ErrorOCR: tesseract falló: sin idioma spa\n");
}

struct CasoSinAvisos {
  const char* nombre;
  // Changes the world before the daemon is launched and returns the service to keep alive, or null
  // when the case has none.
  std::function<std::unique_ptr<prueba::ServicioDeAvisos>(MundoConAvisos&)> preparar;
};

class AvisosQueNoLlegan : public testing::TestWithParam<CasoSinAvisos> {};

// Whatever stands in the notification's way, every press still captures, and says nothing of it.
TEST_P(AvisosQueNoLlegan, ElDemonioSigueCapturandoComoSiempre) {
  MundoConAvisos m;
  // Held until the test ends, so that the service stays up during both captures.
  const auto servicio = GetParam().preparar(m);
  auto e = m.escuchando();
  ASSERT_TRUE(m.capturar(e, 1)) << e.leido_error;
  ASSERT_TRUE(m.capturar(e, 2)) << e.leido_error;
  const auto s = terminar(e);
  EXPECT_EQ(s.estado, 0);
  EXPECT_EQ(s.error, "");
  EXPECT_EQ(veces(s.salida, "✓ factura"), 2u) << s.salida;
}

INSTANTIATE_TEST_SUITE_P(Casos, AvisosQueNoLlegan,
                         testing::Values(CasoSinAvisos{"sin_servicio", [](MundoConAvisos&) { return nullptr; }},
                                         CasoSinAvisos{"servicio_que_no_contesta",
                                                       [](MundoConAvisos& m) {
                                                         // capturar waits for the capture's thread to end, so
                                                         // this case also requires that a service without an
                                                         // answer does not hold that thread beyond the limit.
                                                         return std::make_unique<prueba::ServicioDeAvisos>(
                                                             m.bus.direccion, prueba::Conducta::mudo);
                                                       }},
                                         CasoSinAvisos{"sin_bus",
                                                       [](MundoConAvisos& m) {
                                                         // Removes the address that the constructor set; in
                                                         // "sin_servicio" the bus is there and only the
                                                         // service is missing.
                                                         m.entorno.erase("DBUS_SESSION_BUS_ADDRESS");
                                                         return nullptr;
                                                       }},
                                         CasoSinAvisos{"sin_libdbus",
                                                       [](MundoConAvisos& m) {
                                                         m.entorno["LD_PRELOAD"] = CAPTURA_SIN_COMPONENTES;
                                                         m.entorno["CAPTURA_PRUEBA_SIN"] = "libdbus";
                                                         // A working service is present, so the missing
                                                         // library is the only obstacle.
                                                         return std::make_unique<prueba::ServicioDeAvisos>(
                                                             m.bus.direccion);
                                                       }}),
                         [](const auto& i) { return std::string(i.param.nombre); });

struct CasoBanner {
  const char* nombre;
  std::map<std::string, std::string> entorno;
  bool linea_postgres;
};

class DemonioBanner : public testing::TestWithParam<CasoBanner> {};

// The banner shows each setting once the hotkey is held; the Postgres line depends on
// CAPTURA_DATABASE_URL alone, also when uploads go to the core.
TEST_P(DemonioBanner, ElBannerSaleCuandoElAtajoYaEscucha) {
  MundoDemonio m;
  // Laid over the base environment, so a case may also replace a value set by MundoDemonio.
  for (const auto& [k, v] : GetParam().entorno) m.entorno[k] = v;
  auto e = m.escuchando();
  const auto s = terminar(e);
  EXPECT_EQ(s.estado, 0);
  EXPECT_EQ(s.salida, m.banner(GetParam().linea_postgres) + "\nListo.\n");
}

// An invalid hotkey is never listened for, so no banner says it is.
TEST(Demonio, UnAtajoInvalidoEsUnErrorSinBanner) {
  MundoDemonio m;
  m.entorno["CAPTURA_ATAJO"] = "<ctrl>+<foo>";
  const auto s = m.correr({"demonio"});
  EXPECT_EQ(s.estado, 1);
  EXPECT_EQ(s.salida, "");
  // Only the beginning is fixed, since more text may follow on the line; the newline count below
  // keeps the error to a single line.
  EXPECT_EQ(s.error.rfind("Error: El atajo \"<ctrl>+<foo>\" no sirve: <foo> no es una tecla conocida", 0), 0u)
      << s.error;
  EXPECT_EQ(veces(s.error, "\n"), 1u);
}

// Nothing has to answer at these addresses: the test only starts and stops the daemon, without a
// capture.
INSTANTIATE_TEST_SUITE_P(
    Ajustes, DemonioBanner,
    testing::Values(
        CasoBanner{"nada", {}, true},
        CasoBanner{"postgres", {{"CAPTURA_DATABASE_URL", "postgresql://127.0.0.1:1/x"}}, false},
        CasoBanner{"solo_nucleo", {{"ZORVI_NUCLEO_URL", "http://127.0.0.1:1"}, {"ZORVI_INGESTA_TOKEN", "t"}}, true}),
    [](const auto& i) { return std::string(i.param.nombre); });

TEST(Demonio, UnAtajoQueTieneOtroProgramaEsUnErrorSinBanner) {
  // Holds the hotkey from the test's own process until the test ends, so the daemon finds it taken
  // on the shared display.
  auto otro = atajo::crear_oyente({{ATAJO, [] {}}});
  atajo::iniciar(*otro);
  MundoDemonio m;
  const auto s = m.correr({"demonio"});
  EXPECT_EQ(s.estado, 1);
  EXPECT_EQ(s.salida, "");
  EXPECT_EQ(s.error,
            "Error: El atajo \"<ctrl>+<alt>+<shift>+s\" ya lo usa otro programa: elige otra combinación en "
            "CAPTURA_ATAJO.\n");
}

// A display number nobody serves.
std::string pantalla_libre() {
  // Counts up from 4000 until a number has neither a socket nor a lock file, as either one marks a
  // display in use.
  for (int n = 4000;; ++n)
    if (!fs::exists("/tmp/.X11-unix/X" + std::to_string(n)) && !fs::exists("/tmp/.X" + std::to_string(n) + "-lock"))
      return ":" + std::to_string(n);
}
// Computed once, so the display given to the daemon and the one expected in its message are the
// same.
const std::string LIBRE = pantalla_libre();

struct CasoSinEscucha {
  const char* nombre;
  std::function<void(Mundo&)> preparar;
  // The complete standard error, compared for equality, final newline included.
  std::string error;
};

class DemonioNoPuedeEscuchar : public testing::TestWithParam<CasoSinEscucha> {};

// Nothing on standard output: no banner for a daemon that cannot listen.
TEST_P(DemonioNoPuedeEscuchar, TerminaConUnoYSinBanner) {
  MundoDemonio m;
  GetParam().preparar(m);
  const auto s = m.correr({"demonio"});
  EXPECT_EQ(s.estado, 1);
  EXPECT_EQ(s.salida, "");
  EXPECT_EQ(s.error, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Casos, DemonioNoPuedeEscuchar,
    testing::Values(
        CasoSinEscucha{"sin_libX11",
                       [](Mundo& m) {
                         m.entorno["LD_PRELOAD"] = CAPTURA_SIN_COMPONENTES;
                         m.entorno["CAPTURA_PRUEBA_SIN"] = "libX11";
                       },
                       "Error: Falta libX11 para escuchar el atajo. Instálalo con: sudo apt install libx11-6\n"},
        CasoSinEscucha{"sin_DISPLAY", [](Mundo& m) { m.sin.push_back("DISPLAY"); },
                       "Error: No hay una sesión gráfica X11 para escuchar el atajo: la variable DISPLAY está "
                       "vacía.\n"},
        CasoSinEscucha{"pantalla_que_no_existe", [](Mundo& m) { m.entorno["DISPLAY"] = LIBRE; },
                       "Error: No se pudo abrir la pantalla X11 \"" + LIBRE + "\" para escuchar el atajo.\n"}),
    [](const auto& i) { return std::string(i.param.nombre); });

}  // namespace
}  // namespace captura
