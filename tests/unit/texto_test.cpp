// The shared text rules: code points, invalid bytes, the whitespace set, trimming, line
// splitting, lower-casing, padding, the number readers and the peso format.
#include "captura/util/texto.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace captura::util {
namespace {

TEST(Texto, CuentaYCortaPuntosDeCodigo) {
  EXPECT_EQ(contar_caracteres("ñandú"), 5u);
  EXPECT_EQ(contar_caracteres("😀x"), 2u);
  EXPECT_EQ(cortar_caracteres("ñandú", 2), "ña");
  EXPECT_EQ(cortar_caracteres("ñandú", 0), "");
  EXPECT_EQ(cortar_caracteres("ñandú", 99), "ñandú");
  EXPECT_EQ(cortar_caracteres("ñandú", -1), "ñand");  // as a slice [:-1]
  EXPECT_EQ(cortar_caracteres("ñandú", -9), "");
}

TEST(Texto, BytesInvalidosSeReemplazanSinPerderElResto) {
  EXPECT_EQ(reparar_utf8("a\xFF"
                         "b"),
            "a\uFFFD"
            "b");
  EXPECT_EQ(reparar_utf8("\xE2\x82"), "\uFFFD");                  // truncated sequence: one replacement
  EXPECT_EQ(reparar_utf8("\xED\xA0\x80"), "\uFFFD\uFFFD\uFFFD");  // an encoded surrogate
  EXPECT_EQ(reparar_utf8("\xC0\xAF"), "\uFFFD\uFFFD");            // overlong
  EXPECT_TRUE(es_utf8_valido("\uFFFD ñ"));
  EXPECT_FALSE(es_utf8_valido("\xF5"));
  // A bad byte or a good accent anywhere in a longer ASCII text, whichever eight bytes hold it.
  for (std::size_t k = 0; k < 20; ++k) {
    std::string texto(20, 'a');
    EXPECT_TRUE(es_utf8_valido(texto.insert(k, "ñ"))) << k;
    texto = std::string(20, 'a');
    EXPECT_FALSE(es_utf8_valido(texto.insert(k, "\xFF"))) << k;
  }
}

TEST(Texto, ParaLaTerminalLosControlesSeVenComoReemplazo) {
  const struct {
    std::string entrada, salida;
  } casos[] = {
      {"a\x1B[31mrojo", "a\uFFFD[31mrojo"},
      {"línea\ncon\ttab", "línea\ncon\ttab"},  // the two controls that text needs stay
      {"x\ry\bz\x7F", "x\uFFFDy\uFFFDz\uFFFD"},
      {std::string("nul\0o", 5), "nul\uFFFDo"},
      {"c1 \xC2\x9B"
       "2J \xC2\x85",
       "c1 \uFFFD2J \uFFFD"},                  // CSI and NEL
      {"ñ \xC2\xA0 \xC2", "ñ \xC2\xA0 \xC2"},  // a no-break space and a lone byte are no controls
      {"\xFF\xFE", "\xFF\xFE"},                // invalid bytes are not this rule's business
  };
  for (const auto& c : casos) EXPECT_EQ(para_terminal(c.entrada), c.salida) << c.entrada;
}

TEST(Texto, RecortaExactamenteElConjuntoDeEspacios) {
  EXPECT_EQ(recortar("\t\u00A0 hola mundo\u3000\u2028\x1C"), "hola mundo");
  EXPECT_EQ(recortar("\u200Bx\u200B"), "\u200Bx\u200B");  // zero-width space is no whitespace
  EXPECT_EQ(recortar("\u180Ex"), "\u180Ex");
  EXPECT_EQ(recortar(" \n "), "");
  EXPECT_EQ(recortar(""), "");
}

TEST(Texto, PartirLineas) {
  using V = std::vector<std::string>;
  EXPECT_EQ(partir_lineas(""), V{});
  EXPECT_EQ(partir_lineas("a\n"), V{"a"});
  EXPECT_EQ(partir_lineas("a\r\nb\rc\n\nd"), (V{"a", "b", "c", "", "d"}));
  EXPECT_EQ(partir_lineas("a\u2028b\x0B"
                          "c\x1F"
                          "d\u0085e"),
            (V{"a", "b",
               "c\x1F"
               "d",
               "e"}));
  EXPECT_EQ(partir_lineas("\n"), V{""});
}

TEST(Texto, MinusculasCompletasConLocaleRaiz) {
  EXPECT_EQ(minusculas("ÁREA Ñandú"), "área ñandú");
  EXPECT_EQ(minusculas("I"), "i");  // never a dotless ı, whatever the process locale
  EXPECT_EQ(minusculas("İ"), "i\u0307");
  EXPECT_EQ(minusculas("SÍ"), "sí");
}

TEST(Texto, MinusculasAsciiYRelleno) {
  EXPECT_EQ(minusculas_ascii("HTTPS Ñandú"), "https Ñandú");  // only A to Z
  EXPECT_EQ(rellenar("año", 5), "año  ");                     // to a width in code points
  EXPECT_EQ(rellenar("conversacion", 5), "conversacion");
}

TEST(Texto, LeerEntero) {
  struct Caso {
    const char* texto;
    std::optional<long long> valor;
  };
  const Caso casos[] = {
      {"512", 512},
      {" -7 ", -7},
      {"+3", 3},
      {"1_000", 1000},
      {"007", 7},
      {"١٢", 12},
      {"\u00A042", 42},
      {"1.5", {}},
      {"1e3", {}},
      {"0x10", {}},
      {"", {}},
      {"abc", {}},
      {"1__0", {}},
      {"_1", {}},
      {"1_", {}},
      {"- 1", {}},
      {"9223372036854775807", 9223372036854775807LL},
      {"9223372036854775808", {}},
      {"-9223372036854775808", INT64_MIN},
  };
  for (const auto& c : casos) EXPECT_EQ(leer_entero(c.texto), c.valor) << c.texto;
}

TEST(Texto, LeerReal) {
  struct Caso {
    const char* texto;
    std::optional<double> valor;
  };
  const Caso casos[] = {
      {"1e3", 1000.0},     {" 950 ", 950.0}, {"1_000.5", 1000.5}, {".5", 0.5},  {"5.", 5.0}, {"-2.5e-1", -0.25},
      {"1,5", {}},         {"", {}},         {"1e", {}},          {"1_.5", {}}, {"e3", {}},  {"٣.٥", 3.5},
      {"1e999", HUGE_VAL}, {"0x1p3", {}},
  };
  for (const auto& c : casos) EXPECT_EQ(leer_real(c.texto), c.valor) << c.texto;
  EXPECT_EQ(leer_real("-Infinity"), -HUGE_VAL);
  EXPECT_EQ(leer_real("INF"), HUGE_VAL);
  EXPECT_TRUE(std::isnan(*leer_real("NaN")));
  EXPECT_FALSE(leer_real("nan(1)"));
}

TEST(Texto, FormatoDePesos) {
  EXPECT_EQ(formatear_pesos(1234567, 0), "1.234.567");
  EXPECT_EQ(formatear_pesos(1234.5, 2), "1.234.50");
  EXPECT_EQ(formatear_pesos(0.0, 2), "0.00");
  EXPECT_EQ(formatear_pesos(500.0, 0), "500");
  EXPECT_EQ(formatear_pesos(0.5, 0), "0");  // ties go to the even neighbour
  EXPECT_EQ(formatear_pesos(1.5, 0), "2");
  EXPECT_EQ(formatear_pesos(2.5, 0), "2");
  EXPECT_EQ(formatear_pesos(1234567.8, 0), "1.234.568");
  EXPECT_EQ(formatear_pesos(0.9215, 2), "0.92");
  EXPECT_EQ(formatear_pesos(-1234.0, 0), "-1.234");
  EXPECT_EQ(formatear_pesos(999.999, 2), "1.000.00");
}

}  // namespace
}  // namespace captura::util
