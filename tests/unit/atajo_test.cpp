// The hotkey daemon without a display: reading hotkey texts, the X11 key of each, and the body
// of a capture thread (the non-waiting lock, the failure report, Ctrl+C inside a capture), and the
// notification of a failed capture.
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

struct CasoValido {
  const char* nombre;
  const char* texto;
  unsigned modificadores;
  const char* tecla;
  bool nombrada;
};

class AtajoValido : public testing::TestWithParam<CasoValido> {};

TEST_P(AtajoValido, DaLosModificadoresYLaTecla) {
  const auto& caso = GetParam();
  const Combinacion c = leer_atajo(caso.texto);
  EXPECT_EQ(c.modificadores, caso.modificadores);
  EXPECT_EQ(c.tecla, caso.tecla);
  EXPECT_EQ(c.nombrada, caso.nombrada);
}

INSTANTIATE_TEST_SUITE_P(
    Textos, AtajoValido,
    testing::Values(CasoValido{"ctrl_alt_shift_s", "<ctrl>+<alt>+<shift>+s", CTRL | ALT | SHIFT, "s", false},
                    CasoValido{"cmd_alt_shift_s", "<cmd>+<alt>+<shift>+s", CMD | ALT | SHIFT, "s", false},
                    CasoValido{"mayusculas", "<Ctrl>+S", CTRL, "s", false},  // names and letters in any case
                    CasoValido{"blancos_y_f12", " <ctrl> + <f12> ", CTRL, "f12", true},
                    CasoValido{"tecla_sola", "<f9>", 0, "f9", true},  // a lone key is a hotkey too
                    CasoValido{"mas_como_tecla", "<ctrl>++", CTRL, "+", false},
                    CasoValido{"menor_como_tecla", "<ctrl>+<", CTRL, "<", false},
                    CasoValido{"enie_mayuscula", "<alt>+Ñ", ALT, "ñ", false},
                    CasoValido{"super_es_cmd", "<super>+<space>", CMD, "space", true},
                    CasoValido{"win_es_cmd", "<win>+<page_down>", CMD, "page_down", true},
                    CasoValido{"tecla_antes_del_modificador", "s+<shift>", SHIFT, "s", false}),
    [](const testing::TestParamInfo<CasoValido>& i) { return std::string(i.param.nombre); });

struct CasoInvalido {
  const char* nombre;
  const char* texto;
  const char* motivo;  // part of the message
};

class AtajoInvalido : public testing::TestWithParam<CasoInvalido> {};

TEST_P(AtajoInvalido, SeRechazaConUnMotivoClaro) {
  const auto& caso = GetParam();
  try {
    leer_atajo(caso.texto);
    FAIL() << "aceptado: " << caso.texto;
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(caso.motivo), std::string::npos) << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Textos, AtajoInvalido,
    testing::Values(CasoInvalido{"vacio", "", "El atajo está vacío"},
                    CasoInvalido{"solo_blancos", "  ", "El atajo está vacío"},
                    CasoInvalido{"sin_tecla", "<ctrl>+<alt>", "\"<ctrl>+<alt>\" no sirve: le falta la tecla"},
                    CasoInvalido{"termina_en_mas", "<ctrl>+", "termina en + sin una tecla"},
                    CasoInvalido{"dos_caracteres", "<ctrl>+a+b", "tiene dos teclas, a y b"},
                    CasoInvalido{"nombrada_y_caracter", "<ctrl>+<f1>+s", "tiene dos teclas, <f1> y s"},
                    CasoInvalido{"modificador_repetido", "<ctrl>+<CTRL>+s", "repite <CTRL>"},
                    CasoInvalido{"nombre_desconocido", "<control>+s", "<control> no es una tecla conocida"},
                    CasoInvalido{"f25", "<f25>", "<f25> no es una tecla conocida"},
                    CasoInvalido{"nombre_vacio", "<ctrl>+<>", "<> no es una tecla conocida"},
                    CasoInvalido{"modificador_sin_corchetes", "ctrl+s", "falta un + después de c"},
                    CasoInvalido{"caracter_de_control", "<ctrl>+\x01", "un carácter que no es una tecla"},
                    CasoInvalido{"utf8_roto", "<ctrl>+\xff", "un carácter que no es una tecla"}),
    [](const testing::TestParamInfo<CasoInvalido>& i) { return std::string(i.param.nombre); });

TEST(Atajo, ElMensajeDeUnaTeclaDesconocidaListaLasQueHay) {
  try {
    leer_atajo("<ctrl>+<espacio>");
    FAIL();
  } catch (const std::runtime_error& e) {
    const std::string m = e.what();
    for (const char* parte : {"<ctrl>, <alt>, <shift>, <cmd>", "<f1> a <f24>", "<space>", "<print_screen>"})
      EXPECT_NE(m.find(parte), std::string::npos) << m;
  }
}

TEST(Atajo, CadaTeclaNombradaYCadaCaracterTieneSuTeclaX11) {
  for (std::size_t i = 0; i < N_TECLAS_NOMBRADAS; ++i) {
    const Combinacion c = leer_atajo(std::string("<ctrl>+<") + TECLAS_NOMBRADAS[i] + ">");
    EXPECT_NE(detalle::_simbolo_x11(c), 0ul) << TECLAS_NOMBRADAS[i];
  }
  // Latin-1 keysyms are the code points; others are Unicode keysyms.
  EXPECT_EQ(detalle::_simbolo_x11(leer_atajo("s")), 0x73ul);
  EXPECT_EQ(detalle::_simbolo_x11(leer_atajo("ñ")), 0xf1ul);
  EXPECT_EQ(detalle::_simbolo_x11(leer_atajo("€")), 0x10020acul);
  EXPECT_EQ(detalle::_simbolo_x11(leer_atajo("<f12>")), 0xffc9ul);
  EXPECT_EQ(detalle::_simbolo_x11(leer_atajo("<enter>")), 0xff0dul);
}

// The body of a capture thread.

TEST(Disparar, ConElCandadoTomadoNoCapturaNiDiceNada) {
  std::mutex trabajando;
  trabajando.lock();
  bool capturo = false;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  detalle::_disparar(trabajando, [&] { capturo = true; });
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(capturo);
  trabajando.unlock();
}

struct CasoFallo {
  const char* nombre;
  std::function<void()> captura;
  const char* informe;  // "" when nothing may be written
};

class DispararFalla : public testing::TestWithParam<CasoFallo> {};

TEST_P(DispararFalla, InformaSoloLoQueCorrespondeYSueltaElCandado) {
  std::mutex trabajando;
  testing::internal::CaptureStderr();
  detalle::_disparar(trabajando, GetParam().captura);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), GetParam().informe);
  ASSERT_TRUE(trabajando.try_lock());  // released whatever happened
  trabajando.unlock();
}

INSTANTIATE_TEST_SUITE_P(
    Casos, DispararFalla,
    testing::Values(
        CasoFallo{"Bien", [] {}, ""},
        CasoFallo{"ErrorOCR", [] { throw ocr::ErrorOCR("tesseract terminó con estado 1"); },
                  "La captura falló: captura::ocr::ErrorOCR: tesseract terminó con estado 1\n"},
        CasoFallo{"ConCausa",
                  [] {
                    try {
                      throw std::runtime_error("disco lleno");
                    } catch (...) {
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
  const auto captura = [&] {
    ++capturas;
    dentro.set_value();
    soltar.get_future().wait();
  };
  std::thread primera([&] { detalle::_disparar(trabajando, captura); });
  dentro.get_future().wait();
  detalle::_disparar(trabajando, captura);  // returns at once, without waiting
  soltar.set_value();
  primera.join();
  EXPECT_EQ(capturas, 1);
}

TEST(Disparar, ElHiloDeFondoNoRecibeLasSenalesDeFin) {
  std::promise<sigset_t> mascara;
  detalle::_en_segundo_plano([&] {
    sigset_t m;
    pthread_sigmask(SIG_BLOCK, nullptr, &m);
    mascara.set_value(m);
  });
  const sigset_t alla = mascara.get_future().get();
  sigset_t aqui;  // and the caller's own mask is as it was
  pthread_sigmask(SIG_BLOCK, nullptr, &aqui);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) {
    EXPECT_EQ(sigismember(&alla, s), 1) << s;
    EXPECT_EQ(sigismember(&aqui, s), 0) << s;
  }
}

TEST(AvisoDeFallo, DiceElMensajeDelError) {
  const auto a = detalle::_aviso_de_fallo(std::make_exception_ptr(ocr::ErrorOCR("tesseract falló: sin idioma spa")));
  EXPECT_EQ(a.titulo, "La captura falló");
  EXPECT_EQ(a.cuerpo, "tesseract falló: sin idioma spa");
  EXPECT_TRUE(a.es_error);
  EXPECT_EQ(detalle::_aviso_de_fallo(std::make_exception_ptr(42)).cuerpo, "error desconocido");
}

}  // namespace
}  // namespace captura::atajo
