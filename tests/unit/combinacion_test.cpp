// Reading hotkey texts, the same on every system: the modifiers and the key of each valid text,
// and a Spanish reason for each invalid one. The Windows test build runs these too.
#include "captura/atajo.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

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

}  // namespace
}  // namespace captura::atajo
