// The hotkey daemon without a display: the X11 key of each hotkey, the body of a capture thread
// (the non-waiting lock, the failure report, Ctrl+C inside a capture), and a failure's notification.
#include "captura/atajo.h"

#include "captura/ocr.h"
#include "captura/util/interrupcion.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <future>
#include <pthread.h>
#include <stdexcept>

namespace captura::atajo {
namespace {

// Walking the table by its own count means a new named key is checked without touching this test.
// Zero is X11's NoSymbol, so a key left without a keysym fails here, with its name in the message.
TEST(Atajo, CadaTeclaNombradaYCadaCaracterTieneSuTeclaX11) {
  for (std::size_t i = 0; i < N_TECLAS_NOMBRADAS; ++i) {
    const Combinacion c = leer_atajo(std::string("<ctrl>+<") + TECLAS_NOMBRADAS[i] + ">");
    EXPECT_NE(detalle::_simbolo_x11(c), 0ul) << TECLAS_NOMBRADAS[i];
  }
  // Latin-1 keysyms are the code points; others are Unicode keysyms.
  EXPECT_EQ(detalle::_simbolo_x11(leer_atajo("s")), 0x73ul);
  EXPECT_EQ(detalle::_simbolo_x11(leer_atajo("ñ")), 0xf1ul);
  // U+20AC lies outside Latin-1, so its keysym is 0x01000000 + 0x20AC = 0x010020AC, while ñ
  // (U+00F1) stays at plain 0xF1.
  EXPECT_EQ(detalle::_simbolo_x11(leer_atajo("€")), 0x10020acul);
  EXPECT_EQ(detalle::_simbolo_x11(leer_atajo("<f12>")), 0xffc9ul);
  EXPECT_EQ(detalle::_simbolo_x11(leer_atajo("<enter>")), 0xff0dul);
}

// Each Wayland desktop's own writing of a hotkey, from the same key table.
TEST(Atajo, CadaEscritorioLoEscribeASuManera) {
  // Modifiers come out in a fixed order whatever order they were typed in: "<cmd>+<shift>+2" gives
  // Shift before Super. The last "+" of "<ctrl>+<alt>++" is the key itself. For ñ, two of the
  // writings need the keysym name U00F1, while the third takes the character.
  const struct {
    const char* atajo;
    const char* gnome;
    const char* sway;
    const char* kde;
  } casos[] = {
      {"<ctrl>+<alt>+<shift>+s", "<Control><Alt><Shift>s", "Ctrl+Alt+Shift+s", "Ctrl+Alt+Shift+S"},
      {"<cmd>+<shift>+2", "<Shift><Super>2", "Shift+Super+2", "Shift+Meta+2"},
      {"<ctrl>+<f9>", "<Control>F9", "Ctrl+F9", "Ctrl+F9"},
      {"<alt>+<print_screen>", "<Alt>Print", "Alt+Print", "Alt+Print"},
      {"<super>+<page_down>", "<Super>Page_Down", "Super+Page_Down", "Meta+PgDown"},
      {"<ctrl>+<esc>", "<Control>Escape", "Ctrl+Escape", "Ctrl+Esc"},
      {"<ctrl>+<space>", "<Control>space", "Ctrl+space", "Ctrl+Space"},
      {"<ctrl>+<alt>++", "<Control><Alt>plus", "Ctrl+Alt+plus", "Ctrl+Alt++"},
      {"<ctrl>+ñ", "<Control>U00F1", "Ctrl+U00F1", "Ctrl+ñ"},
  };
  for (const auto& c : casos) {
    const Combinacion k = leer_atajo(c.atajo);
    EXPECT_EQ(detalle::_atajo_gnome(k), c.gnome) << c.atajo;
    EXPECT_EQ(detalle::_atajo_sway(k), c.sway) << c.atajo;
    EXPECT_EQ(detalle::_atajo_kde(k), c.kde) << c.atajo;
  }
  // A writing equal to the bare modifier would mean that the key after it had no name, so any key
  // of the table missing from the mapping shows up here.
  for (std::size_t i = 0; i < N_TECLAS_NOMBRADAS; ++i) {
    const Combinacion k = leer_atajo(std::string("<ctrl>+<") + TECLAS_NOMBRADAS[i] + ">");
    EXPECT_NE(detalle::_atajo_gnome(k), "<Control>") << TECLAS_NOMBRADAS[i];
    EXPECT_NE(detalle::_atajo_kde(k), "Ctrl+") << TECLAS_NOMBRADAS[i];
  }
}

// The body of a capture thread.

TEST(Disparar, ConElCandadoTomadoNoCapturaNiDiceNada) {
  std::mutex trabajando;
  trabajando.lock();
  bool capturo = false;
  // Both streams are captured, because a message on either one would break the rule that a skipped
  // press is silent.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  detalle::_disparar(trabajando, [&] { capturo = true; });
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(capturo);
  trabajando.unlock();
}

// One way a capture can end, with the exact and complete text expected on stderr, line feeds
// included.
struct CasoFallo {
  const char* nombre;
  std::function<void()> captura;
  const char* informe;  // "" when nothing may be written
};

class DispararFalla : public testing::TestWithParam<CasoFallo> {};

// The body runs on the test's own thread, so an exception that got out of it would fail the case.
// On a real capture thread the same escape would end the whole process through std::terminate.
TEST_P(DispararFalla, InformaSoloLoQueCorrespondeYSueltaElCandado) {
  std::mutex trabajando;
  testing::internal::CaptureStderr();
  detalle::_disparar(trabajando, GetParam().captura);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), GetParam().informe);
  ASSERT_TRUE(trabajando.try_lock());  // released whatever happened
  // Destroying a mutex that is still locked is undefined behaviour, so the lock just taken is
  // given back before the test ends.
  trabajando.unlock();
}

INSTANTIATE_TEST_SUITE_P(
    Casos, DispararFalla,
    testing::Values(CasoFallo{"Bien", [] {}, ""},
                    CasoFallo{"ErrorOCR", [] { throw ocr::ErrorOCR("tesseract terminó con estado 1"); },
                              "La captura falló: captura::ocr::ErrorOCR: tesseract terminó con estado 1\n"},
                    CasoFallo{"ConCausa",
                              [] {
                                try {
                                  throw std::runtime_error("disco lleno");
                                } catch (...) {
                                  // throw_with_nested attaches the exception being handled, so it
                                  // has to be called inside the handler. The report then unrolls
                                  // the chain, outermost first, with one "a causa de" line for the
                                  // cause.
                                  std::throw_with_nested(std::runtime_error("no se pudo guardar"));
                                }
                              },
                              "La captura falló: std::runtime_error: no se pudo guardar\n"
                              "  a causa de: std::runtime_error: disco lleno\n"},
                    CasoFallo{"NoEsUnaExcepcion", [] { throw 42; }, "La captura falló: int\n"},
                    CasoFallo{"CtrlC", [] { throw util::Interrupcion{}; }, ""}),
    [](const testing::TestParamInfo<CasoFallo>& i) { return std::string(i.param.nombre); });

TEST(Disparar, UnaSegundaPulsacionDuranteUnaCapturaSePierde) {
  std::mutex trabajando;
  std::promise<void> dentro, soltar;
  std::atomic<int> capturas{0};
  // The counter goes up before the promise is set. A second run would throw at set_value, since a
  // promise is set only once, but the count of 2 would already give it away.
  const auto captura = [&] {
    ++capturas;
    dentro.set_value();
    soltar.get_future().wait();
  };
  std::thread primera([&] { detalle::_disparar(trabajando, captura); });
  // Once this returns, the first thread is inside the capture and holds the lock. Without the
  // wait, the second press could come first and win it.
  dentro.get_future().wait();
  // Waiting for the lock here would hang the test, because the first capture is only let go by the
  // next statement.
  detalle::_disparar(trabajando, captura);  // returns at once, without waiting
  soltar.set_value();
  primera.join();
  EXPECT_EQ(capturas, 1);
}

// At the daemon's end a capture under way gets a moment to unwind, and no more.
TEST(Disparar, AlTerminarSeEsperaUnMomentoALaCapturaEnCurso) {
  using namespace std::chrono_literals;
  std::mutex trabajando;
  EXPECT_TRUE(detalle::_esperar_fin_de_captura(trabajando, 0ms));  // none running

  std::promise<void> dentro;
  std::thread captura([&] {
    const std::lock_guard<std::mutex> l(trabajando);
    dentro.set_value();
    std::this_thread::sleep_for(100ms);
  });
  // The lock must already be held by the other thread, or the wait below could succeed before that
  // capture had even begun.
  dentro.get_future().wait();
  // Five seconds is only a ceiling: the capture lets go after about 100 ms, and true says that it
  // ended within the limit.
  EXPECT_TRUE(detalle::_esperar_fin_de_captura(trabajando, 5s));
  captura.join();

  trabajando.lock();  // one that never ends
  // Taken before the call so that the difference covers the whole wait; a false that came back
  // early would fail the check on 50 ms.
  const auto antes = std::chrono::steady_clock::now();
  EXPECT_FALSE(detalle::_esperar_fin_de_captura(trabajando, 50ms));
  EXPECT_GE(std::chrono::steady_clock::now() - antes, 50ms);
  trabajando.unlock();
}

TEST(Disparar, ElHiloDeFondoNoRecibeLasSenalesDeFin) {
  std::promise<sigset_t> mascara;
  detalle::_en_segundo_plano([&] {
    sigset_t m;
    // With a null new set the call changes nothing and only reads the mask of the thread it runs
    // on.
    pthread_sigmask(SIG_BLOCK, nullptr, &m);
    mascara.set_value(m);
  });
  const sigset_t alla = mascara.get_future().get();
  sigset_t aqui;  // and the caller's own mask is as it was
  pthread_sigmask(SIG_BLOCK, nullptr, &aqui);
  // A signal sent to the process goes to a thread that does not block it, so these must be blocked
  // in the background thread. A new thread inherits its creator's mask, hence the second check:
  // the caller must not be left blocking them.
  for (int s : {SIGINT, SIGTERM, SIGHUP}) {
    EXPECT_EQ(sigismember(&alla, s), 1) << s;
    EXPECT_EQ(sigismember(&aqui, s), 0) << s;
  }
}

TEST(AvisoDeFallo, DiceElMensajeDelError) {
  const auto a =
      detalle::_notificacion_de_fallo(std::make_exception_ptr(ocr::ErrorOCR("tesseract falló: sin idioma spa")));
  EXPECT_EQ(a.titulo, "La captura falló");
  EXPECT_EQ(a.cuerpo, "tesseract falló: sin idioma spa");
  EXPECT_TRUE(a.es_error);
  // The notification carries only the message, without the type name that the stderr report has. A
  // thrown int has no message, so a fixed text stands in.
  EXPECT_EQ(detalle::_notificacion_de_fallo(std::make_exception_ptr(42)).cuerpo, "error desconocido");
}

}  // namespace
}  // namespace captura::atajo
