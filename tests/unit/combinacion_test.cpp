// Reading hotkey texts, the same on every system: the modifiers and the key of each valid text,
// and a Spanish reason for each invalid one. The Windows test build runs these too.
#include "captura/atajo.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace captura::atajo {
namespace {

struct CasoValido {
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
    testing::Values(CasoValido{"<ctrl>+<alt>+<shift>+s", CTRL | ALT | SHIFT, "s", false},
                    CasoValido{"<cmd>+<alt>+<shift>+s", CMD | ALT | SHIFT, "s", false},
                    CasoValido{"<Ctrl>+S", CTRL, "s", false},  // names and letters in any case
                    CasoValido{" <ctrl> + <f12> ", CTRL, "f12", true},
                    CasoValido{"<f9>", 0, "f9", true},  // a lone key is a hotkey too
                    CasoValido{"<ctrl>++", CTRL, "+", false},
                    CasoValido{"<ctrl>+<", CTRL, "<", false},
                    CasoValido{"<alt>+Ñ", ALT, "ñ", false},
                    CasoValido{"<super>+<space>", CMD, "space", true},
                    CasoValido{"<win>+<page_down>", CMD, "page_down", true},
                    CasoValido{"s+<shift>", SHIFT, "s", false}));

struct CasoInvalido {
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
    testing::Values(CasoInvalido{"", "El atajo está vacío"}, CasoInvalido{"  ", "El atajo está vacío"},
                    CasoInvalido{"<ctrl>+<alt>", "\"<ctrl>+<alt>\" no sirve: le falta la tecla"},
                    CasoInvalido{"<ctrl>+", "termina en + sin una tecla"},
                    CasoInvalido{"<ctrl>+a+b", "tiene dos teclas, a y b"},
                    CasoInvalido{"<ctrl>+<f1>+s", "tiene dos teclas, <f1> y s"},
                    CasoInvalido{"<ctrl>+<CTRL>+s", "repite <CTRL>"},
                    CasoInvalido{"<control>+s", "<control> no es una tecla conocida"},
                    CasoInvalido{"<f25>", "<f25> no es una tecla conocida"},
                    CasoInvalido{"<ctrl>+<>", "<> no es una tecla conocida"},
                    CasoInvalido{"ctrl+s", "falta un + después de c"},
                    CasoInvalido{"<ctrl>+\x01", "un carácter que no es una tecla"},
                    CasoInvalido{"<ctrl>+\xff", "un carácter que no es una tecla"}));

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

}  // namespace
}  // namespace captura::atajo
