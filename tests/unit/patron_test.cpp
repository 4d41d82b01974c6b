// The pattern wrapper: the four classes and the word boundary exactly as the text rules define
// them (over every code point), ".", case, find-all with groups and empty matches, bad input.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "captura/util/patron.h"
#include "captura/util/texto.h"

#include <gtest/gtest.h>
#include <pcre2.h>
#include <unicode/uchar.h>

#include <cstdio>

namespace captura {
namespace {

using util::Patron;

std::string cp(char32_t c) { return util::a_utf8(std::u32string(1, c)); }

bool es_palabra(char32_t c) {
  const int8_t t = u_charType(static_cast<UChar32>(c));
  const bool letra = t == U_UPPERCASE_LETTER || t == U_LOWERCASE_LETTER || t == U_TITLECASE_LETTER ||
                     t == U_MODIFIER_LETTER || t == U_OTHER_LETTER;
  const bool numero = t == U_DECIMAL_DIGIT_NUMBER || t == U_LETTER_NUMBER || t == U_OTHER_NUMBER;
  return letra || numero || c == '_';
}

// Every code point of the Basic Multilingual Plane and the first supplementary one, against the
// definitions: \s the listed set, \d a decimal digit, \w a letter, a number or "_".
TEST(Patron, ClasesSobreCadaCaracter) {
  const Patron s(R"(^\s$)"), d(R"(^\d$)"), w(R"(^\w$)"), en_clase(R"(^[\s\d]$)"), no_s(R"(^\S$)");
  // PCRE2 and ICU may know different Unicode versions: only what both know is compared.
  char version[32] = {};
  pcre2_config(PCRE2_CONFIG_UNICODE_VERSION, version);
  int mayor = 0, menor = 0;
  ASSERT_EQ(std::sscanf(version, "%d.%d", &mayor, &menor), 2) << version;
  int distintos = 0;
  for (char32_t c = 0; c < 0x20000; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const std::string t = cp(c);
    UVersionInfo edad;
    u_charAge(static_cast<UChar32>(c), edad);
    if (edad[0] > mayor || (edad[0] == mayor && edad[1] > menor)) continue;
    if (s.hay(t) != util::es_espacio(c)) ++distintos;
    if (no_s.hay(t) == util::es_espacio(c)) ++distintos;
    if (d.hay(t) != (util::valor_digito(c) >= 0)) ++distintos;
    if (w.hay(t) != es_palabra(c)) ++distintos;
    if (en_clase.hay(t) != (util::es_espacio(c) || util::valor_digito(c) >= 0)) ++distintos;
    EXPECT_EQ(distintos, 0) << std::hex << "U+" << static_cast<unsigned>(c);
    if (distintos) return;
  }
}

TEST(Patron, FronteraDePalabraYPunto) {
  const std::pair<std::string, std::vector<std::size_t>> fronteras[] = {
      {"ab cd", {0, 2, 3, 5}},
      {"a\u0301b", {0, 1, 3, 4}},  // a combining mark is no word character
      {"x_1²", {0, 5}},            // "_" and a superscript digit are
      {"", {}},
      {"  ", {}},
  };
  const Patron b(R"(\b)");
  for (const auto& [texto, posiciones] : fronteras) {
    std::vector<std::size_t> obtenidas;
    for (const auto& m : b.todas(texto)) obtenidas.push_back(m.inicio);
    EXPECT_EQ(obtenidas, posiciones) << texto;
  }
  // The boundary looks at the character before the place where the search starts.
  EXPECT_FALSE(Patron(R"(\bb)").buscar("ab", 1));
  EXPECT_TRUE(Patron(R"(\Bb)").buscar("ab", 1));

  const Patron punto(R"(a.b)");
  for (const char* sep : {"\r", "\v", "\f", "\u0085", "\u2028", "\u2029", "\u00a0", "\xc3\xb1"})
    EXPECT_TRUE(punto.hay(std::string("a") + sep + "b")) << sep;
  EXPECT_FALSE(punto.hay("a\nb"));
}

TEST(Patron, MayusculasSoloCuandoSePide) {
  EXPECT_TRUE(Patron("uf", true).hay("UF"));
  EXPECT_TRUE(Patron("uf", true).hay("Uf"));
  EXPECT_TRUE(Patron("ñandú", true).hay("ÑANDÚ"));
  EXPECT_FALSE(Patron("uf").hay("UF"));
  EXPECT_TRUE(Patron(R"(\bUF\s*([\d.,]+))", true).hay("valor uf 12"));
}

TEST(Patron, BuscarTodasDaLosGruposDeIzquierdaADerecha) {
  const Patron dos(R"((\d+)-(\w))");
  const auto todas = dos.todas("1-a 22-b 3-");
  ASSERT_EQ(todas.size(), 2u);
  EXPECT_EQ(todas[1].texto, "22-b");
  EXPECT_EQ(todas[1].inicio, 4u);
  EXPECT_EQ(todas[1].grupos, (std::vector<std::string_view>{"22", "b"}));

  EXPECT_EQ(Patron(R"(\$(\d+))").textos("$1 $22 $"), (std::vector<std::string_view>{"1", "22"}));
  EXPECT_EQ(Patron(R"(\d+)").textos("1 22"), (std::vector<std::string_view>{"1", "22"}));
  // A group that takes no part gives the empty text.
  EXPECT_EQ(Patron(R"(a(x)?)").textos("aa"), (std::vector<std::string_view>{"", ""}));
  // Matches do not overlap, and after an empty match the next one may not be empty there.
  EXPECT_EQ(Patron("aa").textos("aaaaa").size(), 2u);
  EXPECT_EQ(Patron("x*").textos("axxb"), (std::vector<std::string_view>{"", "xx", "", ""}));
  EXPECT_EQ(Patron("x*").contar("axxb", 2), 2u);
  EXPECT_EQ(Patron(R"(\d)").contar("12345", 3), 3u);
}

TEST(Patron, LiteralesEscapados) {
  const Patron p(util::escapar_patron("a.b(c)$ [d]"));
  EXPECT_TRUE(p.hay("xa.b(c)$ [d]"));
  EXPECT_FALSE(p.hay("axb(c)$ [d]"));
}

TEST(Patron, EntradaInvalida) {
  // A pattern is compiled at its first use, which reports a bad one.
  EXPECT_THROW(Patron(R"(\d+(?)").hay("1"), std::invalid_argument);
  EXPECT_THROW(Patron(R"([\w)").hay("1"), std::invalid_argument);
  EXPECT_THROW(Patron("x\\").grupos(), std::invalid_argument);
  const Patron p(R"(\d)");
  EXPECT_THROW(p.hay("1\xff"), std::invalid_argument);
  EXPECT_THROW(p.todas("\xc3"), std::invalid_argument);
  EXPECT_THROW(p.buscar("ñ1", 1), std::invalid_argument);  // the middle of a character
  EXPECT_TRUE(p.buscar("ñ1", 2));
  EXPECT_FALSE(p.buscar("1", 2));
}

// A repeated group over a very long run needs more backtracking memory than the default stack:
// the search still succeeds.
TEST(Patron, RepeticionesMuyLargas) {
  std::string s = "$1";
  for (int i = 0; i < 2000000; ++i) s += ".000";
  const auto m = Patron(R"(\$\s?(\d{1,3}(?:\.\d{3})+|\d+))").buscar(s);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->grupos[0].size(), s.size() - 1);
}

}  // namespace
}  // namespace captura
