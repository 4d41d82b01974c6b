// The local rules classifier in-process: normalization, RUTs, amounts, the extracted data, the
// summary, the scoring, and the engine forms of the patterns against the texts they stand for.
#include "captura/clasificador.h"
#include "captura/clasificador/interno.h"
#include "captura/util/json.h"
#include "captura/util/patron.h"
#include "captura/util/texto.h"

#include <gtest/gtest.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <random>
#include <thread>

namespace captura {
namespace {

namespace cl = clasificador;
using util::Json;

// Results are compared as one line of text, so a change in key order or in how a number is written
// (0.0 against 0) fails a test just as a wrong value does.
std::string linea(const Json& j) { return util::json_linea(j); }

// The classification as the OCR trial prints it, keys in their order.
std::string linea(const cl::Clasificacion& c) {
  return linea(Json{{"tipo", c.tipo},
                    {"confianza", c.confianza},
                    {"puntaje", c.puntaje},
                    {"datos", c.datos},
                    {"necesita_ia", c.necesita_ia}});
}

// Repeats a whole string rather than a char, as a letter such as ñ takes two bytes in UTF-8. A
// count of zero or less gives an empty string.
std::string repetir(const std::string& s, int n) {
  std::string salida;
  for (int i = 0; i < n; ++i) salida += s;
  return salida;
}

// The data of a text for a given kind, with the evidence computed as the scoring does.
Json datos(const std::string& tipo, const std::string& texto) {
  // RUTs and amounts are read from the raw text, but the folio from the normalized one. Mixing the
  // two up would change results, since normalizing turns full-width digits and signs into ASCII.
  const std::string plano = cl::normalizar(texto);
  std::optional<std::string> folio;
  // The folio stays text, so "Folio 0099" keeps its zeros. When nothing matches it stays empty and
  // the key is left out of the data.
  if (const auto m = cl::detalle::RE_FOLIO.buscar(plano)) folio = std::string(m->grupos[0]);
  return cl::detalle::_extraer_datos(tipo, texto, plano, cl::ruts(texto), cl::montos(texto), folio);
}

// ---------------------------------------------------------------------------------------------
// Normalization

struct CasoTexto {
  // An input and its expected output, shared by several tables below; for the extracted data and
  // the scoring the output is a line of JSON.
  std::string entrada;
  std::string esperado;
};

TEST(Normalizar, TablaDeCaracteres) {
  // Compatibility decomposition, dropping of marks and lower-casing together explain each row.
  // "Nº" gives "no" because º decomposes to o, while the degree sign has no decomposition and
  // stays. A lone ´ decomposes to a space plus a mark, so the space is left. Letters such as ø and
  // ł do not decompose. The literal with bad bytes is split because a hex escape would otherwise
  // swallow the b after it.
  const CasoTexto casos[] = {
      {"Señor(es)", "senor(es)"},
      {"Nº", "no"},
      {"N°", "n°"},
      {"Escribiendo…", "escribiendo..."},
      {"ÁREA", "area"},
      {"á é í ó ú ü Á É Í Ó Ú Ü", "a e i o u u a e i o u u"},
      {"ñÑçÇ", "nncc"},
      {"ºª", "oa"},
      {"№", "no"},
      {"a\u00a0b\u2000c\u200ad\u202fe\u205ff\u3000g", "a b c d e f g"},
      {"\u00b4\u00a8\u02dc\u00b8\u00af", "     "},  // lone spacing accents
      {"ＡＢ１＄", "ab1$"},
      {"ﬁﬀ", "fiff"},
      {"²½™", "21\u20442tm"},
      {"İ", "i"},
      {"ßøæœł ØÆŒŁ", "ßøæœł øæœł"},
      {"–—\u200b\u1680\u2028", "–—\u200b\u1680\u2028"},
      {"e\u0301", "e"},                               // an accent already decomposed
      {"\u212a \u212b \u216b \u01c5", "k a xii dz"},  // Kelvin, Angstrom, Roman twelve, a digraph
      {"한", "\u1112\u1161\u11ab"},                   // Hangul decomposes into its jamo
      {"\u039f\u0394\u039f\u03a3 \u03a3\u039f\u03a6\u039f\u03a3",
       "\u03bf\u03b4\u03bf\u03c2 \u03c3\u03bf\u03c6\u03bf\u03c2"},
      // A final sigma: a line feed ends the word, a full stop does not.
      {"\u0391\u03a3\n\u0392 \u0391\u03a3.\u0392", "\u03b1\u03c2\n\u03b2 \u03b1\u03c3.\u03b2"},
      {"a\xff"
       "b\xc3",
       "a\ufffdb\ufffd"},
      {"", ""},
  };
  for (const auto& c : casos) EXPECT_EQ(cl::normalizar(c.entrada), c.esperado) << c.entrada;
}

TEST(Normalizar, NoDependeDeLaConfiguracionRegionalDelProceso) {
  // ICU calls do nothing when the status they are given already holds a failure, so it has to
  // start at U_ZERO_ERROR.
  UErrorCode estado = U_ZERO_ERROR;
  const icu::Locale antes = icu::Locale::getDefault();
  icu::Locale::setDefault(icu::Locale("tr", "TR"), estado);
  ASSERT_TRUE(U_SUCCESS(estado));
  const std::string plano = cl::normalizar("DIŞ KAPI I");
  // The default locale is shared by the whole process, so it is put back before anything else
  // runs.
  icu::Locale::setDefault(antes, estado);
  EXPECT_EQ(plano, "dis kapi i");
}

// Decomposing per character and lower-casing per line must give what the three steps give when
// applied to a whole text: every BMP code point, with letters and line feeds between them.
TEST(Normalizar, EquivaleALosTresPasosSobreElTextoEntero) {
  std::u32string puntos;
  for (char32_t c = 1; c < 0x10000; ++c) {
    // Surrogates are not characters and have no valid UTF-8 form, so they would come back as
    // replacement characters.
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    puntos += c;
    // Sigma is the letter whose lower case depends on its neighbours (σ inside a word, ς at its
    // end). Scattering it among all the code points tests the places where working piece by piece
    // could lose that context.
    if (c % 7 == 0) puntos += U'Σ';
    if (c % 61 == 0) puntos += U'\n';
  }
  const std::string texto = util::a_utf8(puntos);

  UErrorCode estado = U_ZERO_ERROR;
  // The normalizer is a shared instance owned by ICU and must not be deleted.
  const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(estado);
  icu::UnicodeString u = nfkd->normalize(icu::UnicodeString::fromUTF8(texto), estado);
  ASSERT_TRUE(U_SUCCESS(estado));
  icu::UnicodeString sin_marcas;
  // Steps by code point, not by UTF-16 unit, so a character stored as a surrogate pair is neither
  // split nor read twice. Only marks with a non-zero combining class are dropped.
  for (int32_t i = 0; i < u.length(); i = u.moveIndex32(i, 1))
    if (u_getCombiningClass(u.char32At(i)) == 0) sin_marcas.append(u.char32At(i));
  // The root locale keeps the reference result independent of the process's own locale.
  sin_marcas.toLower(icu::Locale::getRoot());
  std::string esperado;
  sin_marcas.toUTF8String(esperado);

  // Compared as a plain bool, so that a mismatch does not print two texts of tens of thousands of
  // characters.
  EXPECT_TRUE(cl::normalizar(texto) == esperado);
}

// ---------------------------------------------------------------------------------------------
// RUTs

struct CasoRuts {
  std::string texto;
  std::vector<std::string> esperado;
};

// The accepted form is a body without dots, a hyphen and a lower-case k, with repeats given once.
// The check character follows the modulo 11 rule: for 12345678 the digits from the right times 2,
// 3, 4, 5, 6, 7, 2, 3 add up to 138, 138 mod 11 is 6, and 11 - 6 = 5. A result of 10 is written k
// and 11 is written 0.
TEST(Ruts, TablaDeCasos) {
  const CasoRuts casos[] = {
      {"RUT: 12.345.678-5", {"12345678-5"}},
      {"12345678-5", {"12345678-5"}},
      {"12.345678-5", {"12345678-5"}},
      {"12.345.678 - 5", {"12345678-5"}},
      {"12.345.678\n-5", {"12345678-5"}},
      {"12.345.678\u00a0-\u20035", {"12345678-5"}},
      {"RUT12.345.678-5", {}},
      {"RUT:12.345.678-5", {"12345678-5"}},
      {"12.345.678-5a", {}},
      {"_12.345.678-5", {}},
      {"12.345.678-5_", {}},
      {"(12.345.678-5).", {"12345678-5"}},
      {"11.111.112-K", {"11111112-k"}},
      {"11.111.112-k", {"11111112-k"}},
      {"10.000.004-0", {"10000004-0"}},
      {"8.888.888-K", {"8888888-k"}},
      {"12.345.678-9", {}},
      {"123.456.789-0", {}},
      {"012.345.678-5", {}},
      {"1.234.56-7", {}},
      {"12.345.678–5", {}},  // an en dash is no hyphen
      {"12.345.678-5 y 12345678-5", {"12345678-5"}},
      {"11.111.112-k, 12.345.678-5 y 11111112-K", {"11111112-k", "12345678-5"}},
      {"１２３４５６７８-5", {"１２３４５６７８-5"}},
      {"１２３４５６７８-５", {}},  // the check character is always ASCII
      {"", {}},
  };
  // A letter, digit or underscore touching either end rules a match out, so "RUT12.345.678-5"
  // gives nothing while "RUT:12.345.678-5" does.
  for (const auto& c : casos) EXPECT_EQ(cl::ruts(c.texto), c.esperado) << c.texto;
}

// A search that is one valid RUT, in any of the ways people write one, and nothing else.
TEST(Clasificador, UnaBusquedaQueEsUnRut) {
  // Stricter than the search inside a text: dots go in every place or in none, so "76.123456-0" is
  // refused, and no space may surround the hyphen. The hyphen itself is optional, and the result
  // drops dots, hyphen and leading zero, as in "07.654.333-k" to "7654333k".
  const std::pair<const char*, std::optional<std::string>> casos[] = {
      {"76.123.456-0", "761234560"},  {"76123456-0", "761234560"},  {"761234560", "761234560"},
      {" 76123456-0 ", "761234560"},  {"7.654.333-K", "7654333k"},  {"7654333k", "7654333k"},
      {"07.654.333-k", "7654333k"},   {"76123456-1", std::nullopt}, {"76.123456-0", std::nullopt},
      {"7.6123.456-0", std::nullopt}, {"12345-5", std::nullopt},    {"factura", std::nullopt},
      {"76123456 - 0", std::nullopt}, {"", std::nullopt},           {"761234560 1", std::nullopt},
  };
  for (const auto& [consulta, esperado] : casos) EXPECT_EQ(cl::rut_buscado(consulta), esperado) << consulta;
}

TEST(Ruts, DigitoVerificador) {
  struct Caso {
    std::string cuerpo, dv;
    bool ok;
  };
  // Dots in the body are skipped and digits of other scripts count, but the check character must
  // be exactly one ASCII character. A body without digits would add up to 0, for which the modulo
  // rule gives the check digit 0, so "" and "..." need their own refusal.
  const Caso casos[] = {
      {"12.345.678", "5", true}, {"12.345.678", "9", false}, {"12345678", "5", true},   {"11.111.112", "K", true},
      {"11.111.112", "k", true}, {"11.111.112", "1", false}, {"10.000.004", "0", true}, {"10.000.004", "k", false},
      {"١٢٣٤٥٦٧٨", "5", true},   {"", "0", false},           {"...", "0", false},       {"12a45678", "5", false},
      {"12345678", "5 ", false}, {"12345678", "５", false},
  };
  for (const auto& c : casos) EXPECT_EQ(cl::digito_verificador_ok(c.cuerpo, c.dv), c.ok) << c.cuerpo << "-" << c.dv;
}

// ---------------------------------------------------------------------------------------------
// Amounts

struct CasoMontos {
  std::string texto;
  std::vector<long long> esperado;
};

TEST(Montos, TablaDeCasos) {
  // After the sign comes at most one white space, then digits and groups of exactly three after a
  // dot. "$12.3456" therefore reads 12.345 and leaves the 6, "$1.23" stops at 1, and a comma ends
  // the number. Repeats are kept at this stage, as "$ 1.000 y $1.000" shows.
  const CasoMontos casos[] = {
      {"$1.234.567", {1234567}},
      {"$ 1234", {1234}},
      {"US$100", {100}},
      {"$1.234,56", {1234}},
      {"$1,234", {1}},
      {"$1.23", {1}},
      {"$12.3456", {12345}},
      {"$\n500", {500}},
      {"$\u00a0500", {500}},
      {"$  100", {}},
      {"$-100", {}},
      {"$١٢٣", {123}},
      {"$ 1.000 y $1.000", {1000, 1000}},
      {"＄100", {}},
      {"$0", {0}},
      {"", {}},
  };
  for (const auto& c : casos) EXPECT_EQ(cl::montos(c.texto), c.esperado) << c.texto;
}

// Amounts are 64-bit: the largest one is read exactly and anything beyond it is no amount,
// never a wrapped or cut number, and a run of any length is handled.
TEST(Montos, LoQueNoCabeEnSesentaYCuatroBitsNoEsUnMonto) {
  // This is 2^63 - 1, the largest value of a signed 64-bit integer, read with and without dots.
  EXPECT_EQ(cl::montos("$9223372036854775807"), std::vector<long long>{9223372036854775807LL});
  EXPECT_EQ(cl::montos("$9.223.372.036.854.775.807"), std::vector<long long>{9223372036854775807LL});
  // One above the limit is dropped whole, and the search goes on to the next amount instead of
  // stopping.
  EXPECT_EQ(cl::montos("$9223372036854775808 y $5"), std::vector<long long>{5});
  EXPECT_EQ(cl::montos("$99.999.999.999.999.999.999"), std::vector<long long>{});
  EXPECT_EQ(cl::montos("$" + std::string(200000, '9')), std::vector<long long>{});
  std::string cadena = "$1";
  // Builds about 1.2 million characters of well-formed groups. They must be consumed as a single
  // amount that does not fit: no tail of it may come back as a smaller number, and the $7 behind
  // it must still be found.
  for (int i = 0; i < 300000; ++i) cadena += ".000";
  EXPECT_EQ(cl::montos(cadena + " $7"), std::vector<long long>{7});
  EXPECT_EQ(cl::detalle::_a_entero("9223372036854775808"), std::nullopt);
}

TEST(Montos, LecturaDeEnteros) {
  struct Caso {
    std::string texto;
    std::optional<long long> esperado;
  };
  // Dots are ignored and reading stops at the comma, so "1.234,99" is 1234 and ",5" has no digits
  // left to read. No digits means no value, not zero.
  const Caso casos[] = {
      {"1.234.567", 1234567}, {"1.234,99", 1234},    {"$ 1.000", 1000},  {"١٢٣", 123},
      {".", std::nullopt},    {"abc", std::nullopt}, {"", std::nullopt}, {",5", std::nullopt},
  };
  for (const auto& c : casos) EXPECT_EQ(cl::detalle::_a_entero(c.texto), c.esperado) << c.texto;
}

// ---------------------------------------------------------------------------------------------
// Labelled total

TEST(MontoEtiquetado, EtiquetasPrimeroLineasDespues) {
  struct Caso {
    std::string tipo, texto;
    std::optional<long long> total;
    std::optional<std::string> etiqueta;
  };
  // The label's rank decides before its line: "Total a pagar" wins over an earlier "Total", and a
  // labelled 11.900 over a larger unlabelled 500.000. Within a line the last amount counts, so "$
  // 5.000 $ 7.000" gives 7000. The amount has to be on the label's own line, and a line that
  // speaks of a discount or coupon is passed over. The kind matters too: "Monto" outranks "Total"
  // in a transfer but not in a contract.
  const Caso casos[] = {
      {"factura", "Monto Neto $ 10.000\nIVA 19% $ 1.900\nTotal $ 11.900\nSaldo disponible $ 500.000", 11900, "total"},
      {"boleta", "Total: $ 5.000 $ 7.000\nTotal a pagar $ 6.000", 6000, "total a pagar"},
      {"boleta", "Total honorarios $ 100.000\nRetención $ 13.750\nLíquido a pagar $ 86.250", 86250, "liquido a pagar"},
      {"factura", "Total: $ 5.000 $ 7.000", 7000, "total"},
      {"factura", "Subtotal $ 50.000", std::nullopt, std::nullopt},
      {"factura", "Sub Total $ 40.000", 40000, "total"},
      {"factura", "SUB-TOTAL $ 40.000", 40000, "total"},
      {"factura", "Ωtotal $ 40", 40, "total"},  // after a letter outside a to z
      {"factura", "Total descuento $ 90.000", std::nullopt, std::nullopt},
      {"factura", "TOTAL CUPÓN $ 3.000", std::nullopt, std::nullopt},
      {"factura", "Total\n$ 9.000", std::nullopt, std::nullopt},
      {"factura", "Total\u2028$ 9.000", std::nullopt, std::nullopt},
      {"factura", "Total $ 1.000\r\nTotal a pagar $ 2.000\r\n", 2000, "total a pagar"},
      {"factura", "Total: ninguno", std::nullopt, std::nullopt},
      {"transferencia", "Monto $ 9.000\nMonto de la transferencia $ 8.000", 8000, "monto de la transferencia"},
      {"transferencia", "Total $ 1\nMonto $ 2", 2, "monto"},
      {"contrato", "Monto $ 1\nTotal $ 5", 5, "total"},
  };
  for (const auto& c : casos) {
    // The label comes back in normalized form, without capitals or accents, and is empty exactly
    // where the total is.
    const auto [total, etiqueta] = cl::detalle::_monto_etiquetado(c.tipo, c.texto);
    EXPECT_EQ(total, c.total) << c.texto;
    EXPECT_EQ(etiqueta, c.etiqueta) << c.texto;
  }
}

// ---------------------------------------------------------------------------------------------
// Extracted data

TEST(ExtraerDatos, DocumentosDeDinero) {
  // The list of amounts is distinct, largest first and cut to eight: eleven amounts from 1.000 to
  // 10.000 end at 3000. Without a label the total is the largest amount. The gap between "Neto"
  // and its number may be 25 characters, so a space plus 24 letters still matches and 25 letters
  // do not. A value of zero or one that does not fit leaves its key out, and with no $ amount
  // there are no money keys at all.
  const CasoTexto casos[] = {
      {"Monto Neto $ 10.000\nIVA 19% $ 1.900\nTotal $ 11.900\nSaldo disponible $ 500.000",
       R"j({"montos": [500000, 11900, 10000, 1900], "total": 11900, "total_origen": "total", "neto": 10000})j"},
      {"IVA: $1.900",
       R"j({"montos": [1900], "total": 1900, "total_origen": "monto mayor (sin etiqueta)", "iva": 1900})j"},
      {"Exento $ 0", R"j({"montos": [0], "total": 0, "total_origen": "monto mayor (sin etiqueta)"})j"},
      {"Iniciativa 2024\n$ 5",
       R"j({"montos": [5], "total": 5, "total_origen": "monto mayor (sin etiqueta)", "iva": 2024})j"},
      {"Neto " + std::string(24, 'x') + "1.000 $ 5",
       R"j({"montos": [5], "total": 5, "total_origen": "monto mayor (sin etiqueta)", "neto": 1000})j"},
      {"Neto " + std::string(25, 'x') + "1.000 $ 5",
       R"j({"montos": [5], "total": 5, "total_origen": "monto mayor (sin etiqueta)"})j"},
      {"Neto 10.000 IVA 1.900 Total 11.900", "{}"},
      {"$1.000 $2.000 $3.000 $4.000 $5.000 $6.000 $7.000 $8.000 $9.000 $10.000 $10.000",
       R"j({"montos": [10000, 9000, 8000, 7000, 6000, 5000, 4000, 3000], "total": 10000, )j"
       R"j("total_origen": "monto mayor (sin etiqueta)"})j"},
      {"Neto $ 99.999.999.999.999.999.999\nIVA $ 19\nExento 1.000\nTotal $ 100",
       R"j({"montos": [100, 19], "total": 100, "total_origen": "total", "exento": 1000})j"},
      {"RUT 12.345.678-5\nFolio 0099\nNeto $ 1.000\nExento: $ 250",
       R"j({"ruts": ["12345678-5"], "rut": "12345678-5", "montos": [1000, 250], "total": 1000, )j"
       R"j("total_origen": "monto mayor (sin etiqueta)", "neto": 1000, "exento": 250, "folio": "0099"})j"},
  };
  for (const auto& c : casos) EXPECT_EQ(linea(datos("factura", c.entrada)), c.esperado) << c.entrada;
  // Only invoices, receipts and transfers carry money keys.
  EXPECT_EQ(linea(datos("correo", "RUT 12.345.678-5 Neto $ 1.000")),
            R"j({"ruts": ["12345678-5"], "rut": "12345678-5"})j");
}

TEST(ExtraerDatos, Fechas) {
  // Day, month and year are only reordered, not checked against a calendar, so "45/78/2024"
  // becomes "2024-78-45". A year written with two digits gets 2000 added, which makes 99 into
  // 2099, while "0024" has four digits and stays 24. The first date in the text wins.
  const std::pair<std::string, std::optional<std::string>> casos[] = {
      {"05/03/24", "2024-03-05"},       {"1-2-24", "2024-02-01"},
      {"31/12/99", "2099-12-31"},       {"12/03/202", "202-03-12"},
      {"3/4/0024", "24-04-03"},         {"45/78/2024", "2024-78-45"},
      {"versión 1.2.33", "2033-02-01"}, {"5.3-2024", "2024-03-05"},
      {"٠٥/٠٣/٢٤", "2024-03-05"},       {"01/02/2024 y 03/04/2025", "2024-02-01"},
      {"12/03/20245", std::nullopt},    {"12/03/24x", std::nullopt},
      {"x12/03/24", std::nullopt},
  };
  for (const auto& [texto, fecha] : casos) {
    const Json d = datos("otro", texto);
    if (fecha)
      EXPECT_EQ(d.value("fecha", ""), *fecha) << texto;
    else
      EXPECT_FALSE(d.contains("fecha")) << texto;
  }
}

TEST(ExtraerDatos, UF) {
  // The value is the raw run of digits, dots and commas after the word, kept as text: "uf35,5."
  // keeps its last dot, and "UF." alone gives ".". White space may stand between, line feeds
  // included, but a colon may not.
  const std::pair<std::string, std::optional<std::string>> casos[] = {
      {"UF 1.234,56", "1.234,56"}, {"uf35,5.", "35,5."},     {"valor en UF.", "."},    {"Uf\n 12", "12"},
      {"UF: 12", std::nullopt},    {"CUF 12", std::nullopt}, {"UFA 12", std::nullopt},
  };
  for (const auto& [texto, uf] : casos) {
    const Json d = datos("otro", texto);
    if (uf)
      EXPECT_EQ(d.value("uf", ""), *uf) << texto;
    else
      EXPECT_FALSE(d.contains("uf")) << texto;
  }
}

TEST(ExtraerDatos, Correos) {
  const std::pair<std::string, std::vector<std::string>> casos[] = {
      {"Escríbame a ana@dominio.cl.", {"ana@dominio.cl."}},
      {"Ana <ana@dominio.cl>", {"ana@dominio.cl"}},
      {"Ana@dominio.cl ana@dominio.cl Ana@dominio.cl", {"Ana@dominio.cl", "ana@dominio.cl"}},
      {"a@x.cl b@x.cl c@x.cl d@x.cl e@x.cl f@x.cl", {"a@x.cl", "b@x.cl", "c@x.cl", "d@x.cl", "e@x.cl"}},
      {"ana@localhost", {}},
      {"x.y+z@sub.dominio.cl", {"x.y+z@sub.dominio.cl"}},
      {"ñandú_1@correo.cl", {"ñandú_1@correo.cl"}},
      {"jose\u0301@x.cl", {}},  // a combining mark is no word character
      {"a@b.c-d@e.f", {"a@b.c", "-d@e.f"}},
      {"a@b.cl\u00a0c@d.cl\td@e.cl", {"a@b.cl", "c@d.cl", "d@e.cl"}},
      {"@@a@@b.c", {}},
  };
  for (const auto& [texto, correos] : casos) {
    const Json d = datos("otro", texto);
    // With no address the key must be missing altogether; an empty list would be a different
    // result.
    if (correos.empty())
      EXPECT_FALSE(d.contains("correos")) << texto;
    else
      EXPECT_EQ(d.value("correos", std::vector<std::string>{}), correos) << texto;
  }
}

TEST(ExtraerDatos, Asunto) {
  const std::string letras(250, 'x');
  // White space after the colon may cross a line feed, so the subject can come from the next line.
  // Blanks alone give an empty subject, while line feeds alone or nothing at all give no subject.
  // The text is cut at 200 characters, which for ñ means 400 bytes.
  const std::pair<std::string, std::optional<std::string>> casos[] = {
      {"Asunto: Reunión del lunes", "Reunión del lunes"},
      {"ASUNTO : " + letras, letras.substr(0, 200)},
      {"Asunto: " + repetir("ñ", 250), repetir("ñ", 200)},  // counted in characters
      {"Asunto:\nHola", "Hola"},
      {"Asunto:   ", ""},
      {"Asunto:\t", ""},
      {"Asunto:\n\n", std::nullopt},
      {"Asunto:", std::nullopt},
      {"Asunto: Hola\r\n", "Hola"},
      {"Asunto: uno\nAsunto: dos", "uno"},
      {"Asunto:\nAsunto: dos", "Asunto: dos"},
      {"subasunto: x", "x"},
      {"Asuntos pendientes", std::nullopt},
  };
  for (const auto& [texto, asunto] : casos) {
    const Json d = datos("correo", texto);
    // An empty subject is a valid result here, so the fallback is a text that no case expects and
    // a missing key cannot pass for "".
    if (asunto)
      EXPECT_EQ(d.value("asunto", "<sin asunto>"), *asunto) << texto;
    else
      EXPECT_FALSE(d.contains("asunto")) << texto;
  }
  // The subject is only taken for mails, even when the same line stands in an invoice.
  EXPECT_FALSE(datos("factura", "Asunto: Hola").contains("asunto"));
}

// ---------------------------------------------------------------------------------------------
// Summary

TEST(ResumenLocal, PrimeraLineaDeDoceCaracteresOElTextoEntero) {
  const std::string larga(300, 'a');
  // Lines are trimmed before they are measured: " 12345678901 " has 11 characters and is skipped,
  // and the next one has 12 and is taken. When no line is long enough, the whole trimmed text is
  // used. Either way the result is cut at 180 characters.
  const CasoTexto casos[] = {
      {"Hola\nChao", "Hola\nChao"},
      {"   Factura electrónica N° 123   \nsegunda línea larga", "Factura electrónica N° 123"},
      {larga, larga.substr(0, 180)},
      {"abc\n\n 12345678901 \n  123456789012  ", "123456789012"},
      {"ñññññññññññ\náéíóúáéíóúáé", "áéíóúáéíóúáé"},  // counted in characters
      {" Hola\u2028Chao\t", "Hola\u2028Chao"},
      {"", ""},
      {" \t\n ", ""},
  };
  for (const auto& c : casos) EXPECT_EQ(cl::resumen_local(c.entrada), c.esperado) << c.entrada;
  // The second argument replaces the limit of 180. The cut comes after the trimming, so the space
  // at the eighth place stays.
  EXPECT_EQ(cl::resumen_local("Factura electrónica", 8), "Factura ");
}

// ---------------------------------------------------------------------------------------------
// Scoring

const std::string VACIO = R"j({"tipo": "otro", "confianza": 0.0, "puntaje": 0, "datos": {}, "necesita_ia": true})j";

TEST(Clasificar, ResultadosCompletos) {
  const CasoTexto casos[] = {
      {"", VACIO},
      {" \t\n\r\n", VACIO},
      {"\u00a0\u3000\u2028", VACIO},
      {"hola\nchao", VACIO},
      {"31/12/99 ana@x.cl", VACIO},
      {"Folio 123",
       R"j({"tipo": "factura", "confianza": 0.25, "puntaje": 3, "datos": {"folio": "123"}, "necesita_ia": true})j"},
      {"RUT 12.345.678-5 $ 15.000",
       R"j({"tipo": "factura", "confianza": 0.33, "puntaje": 4, "datos": {"ruts": ["12345678-5"], "rut": "12345678-5", )j"
       R"j("montos": [15000], "total": 15000, "total_origen": "monto mayor (sin etiqueta)"}, "necesita_ia": true})j"},
      {"Transferencia realizada\nRUT 12.345.678-5\n$ 15.000",
       R"j({"tipo": "transferencia", "confianza": 0.33, "puntaje": 4, "datos": {"ruts": ["12345678-5"], )j"
       R"j("rut": "12345678-5", "montos": [15000], "total": 15000, "total_origen": "monto mayor (sin etiqueta)"}, )j"
       R"j("necesita_ia": true})j"},
      {"Transferencia realizada a cliente privado\nRUT 12.345.678-5\n$ 15.000",
       R"j({"tipo": "factura", "confianza": 0.5, "puntaje": 6, "datos": {"ruts": ["12345678-5"], )j"
       R"j("rut": "12345678-5", "montos": [15000], "total": 15000, "total_origen": "monto mayor (sin etiqueta)", )j"
       R"j("iva": 12345678}, "necesita_ia": false})j"},
      {"Boleta electrónica",
       R"j({"tipo": "boleta", "confianza": 0.42, "puntaje": 5, "datos": {}, "necesita_ia": false})j"},
      {"Comprobante de transferencia",
       R"j({"tipo": "transferencia", "confianza": 0.83, "puntaje": 10, "datos": {}, "necesita_ia": false})j"},
      {"ana@dominio.cl Asuntos",
       R"j({"tipo": "correo", "confianza": 0.33, "puntaje": 4, "datos": {"correos": ["ana@dominio.cl"]}, "necesita_ia": true})j"},
      {"De: ana@x.cl\nAsunto: Pago 05/03/24",
       R"j({"tipo": "correo", "confianza": 0.67, "puntaje": 8, "datos": {"fecha": "2024-03-05", "correos": ["ana@x.cl"], )j"
       R"j("asunto": "Pago 05/03/24"}, "necesita_ia": false})j"},
  };
  for (const auto& c : casos) EXPECT_EQ(linea(cl::clasificar(c.entrada)), c.esperado) << c.entrada;
}

TEST(Clasificar, SenalesYBonos) {
  struct Caso {
    std::string texto, tipo;
    int puntaje;
  };
  // Needles are looked for anywhere in the normalized text, even inside words ("visto" in
  // "imprevisto"), and each counts once however often it appears: "iva iva iva" is 2. Bonuses need
  // their full condition: a valid RUT together with an amount gives 4 and either alone gives 0;
  // four clock times give 4 and three give 0. They add to the needles, so a folio (3) plus RUT and
  // amount (4) is 7.
  const Caso casos[] = {
      {"Boleta\nRUT 12.345.678-5\n$ 15.000", "factura", 4},  // "boleta" alone is no needle
      {"Señor(es): Comercial", "factura", 2},
      {"SEÑOR(ES): Comercial", "factura", 2},
      {"Senor (es)", "otro", 0},
      {"iva iva iva", "factura", 2},
      {"FACTURA ELECTRÓNICA", "factura", 5},
      {"ＦＡＣＴＵＲＡ ＥＬＥＣＴＲＯＮＩＣＡ", "factura", 5},
      {"Escribiendo…", "conversacion", 4},
      {"Escribiendo...", "conversacion", 4},
      {"visto", "conversacion", 1},
      {"imprevisto", "conversacion", 1},
      {"perfila", "planilla", 1},
      {"bcc: x", "correo", 2},
      {"functional", "codigo", 2},
      {"def f", "codigo", 2},
      {"def", "otro", 0},
      {"import os\nreturn x", "codigo", 4},
      {"</div>", "codigo", 3},
      {"boleta de honorarios retencion", "boleta", 11},
      {"10:00 11:00 12:00 13:00", "conversacion", 4},
      {"10:00 11:00 12:00", "otro", 0},
      {"visto 10:00 11:00 12:00 13:00", "conversacion", 5},
      {"ana@x.cl asunto: hola", "correo", 8},
      {"ana@x.cl", "otro", 0},
      {"asunto sin dirección", "otro", 0},
      {"12.345.678-5", "otro", 0},
      {"$ 15.000", "otro", 0},
      {"12.345.678-9 $ 15.000", "otro", 0},  // an invalid RUT gives no bonus
      {"Folio 12 RUT 12.345.678-5 $ 1", "factura", 7},
  };
  for (const auto& c : casos) {
    const cl::Clasificacion r = cl::clasificar(c.texto);
    EXPECT_EQ(r.tipo, c.tipo) << c.texto;
    EXPECT_EQ(r.puntaje, c.puntaje) << c.texto;
  }
}

// The order in which kinds are first given points is part of the behaviour. Moving a kind in the
// needle table, or adding the bonuses before the needles, would change these results without
// changing any score.
TEST(Clasificar, EmpatesParaElPrimeroQueEntro) {
  const std::pair<std::string, std::string> casos[] = {
      {"iva banco", "factura"},                   // needles: the earlier kind in the table
      {"cotizacion fila columna", "licitacion"},  // 2 against 2
      {"Transferencia realizada\nRUT 12.345.678-5\n$ 15.000", "transferencia"},  // needles beat bonuses
      {"ana@x.cl asuntos 12.345.678-5 $ 5", "factura"},                          // bonuses alone: the first one touched
      {"clausula suma de fila", "contrato"},                                     // 3 against 3
  };
  for (const auto& [texto, tipo] : casos) EXPECT_EQ(cl::clasificar(texto).tipo, tipo) << texto;
}

TEST(Clasificar, ConfianzaYUmbralPorPuntaje) {
  struct Caso {
    int puntaje;
    std::string texto, confianza;
    bool necesita_ia;
  };
  // Each text is put together from needles of known weight, separated by bars: "escribe un
  // mensaje" is 5, "escribiendo..." 4 and "visto" 1, so the three make 10. From 5 points on no AI
  // is asked for, and from 12 on the confidence stays at 1.0.
  const Caso casos[] = {
      {1, "visto", "0.08", true},
      {2, "mensaje nuevo", "0.17", true},
      {3, "en linea", "0.25", true},
      {4, "escribiendo...", "0.33", true},
      {5, "escribe un mensaje", "0.42", false},
      {6, "escribe un mensaje | visto", "0.5", false},
      {7, "escribe un mensaje | mensaje nuevo", "0.58", false},
      {8, "escribe un mensaje | en linea", "0.67", false},
      {9, "escribe un mensaje | escribiendo...", "0.75", false},
      {10, "escribe un mensaje | escribiendo... | visto", "0.83", false},
      {11, "escribe un mensaje | escribiendo... | mensaje nuevo", "0.92", false},
      {12, "escribe un mensaje | escribiendo... | en linea", "1.0", false},
      {13, "escribe un mensaje | escribiendo... | ultima vez hoy", "1.0", false},
      {22, "escribe un mensaje | escribiendo... | ultima vez hoy | en linea | whatsapp | mensaje nuevo | visto", "1.0",
       false},
  };
  for (const auto& c : casos) {
    const cl::Clasificacion r = cl::clasificar(c.texto);
    EXPECT_EQ(r.tipo, "conversacion") << c.texto;
    EXPECT_EQ(r.puntaje, c.puntaje) << c.texto;
    // Compared in written form, which avoids comparing doubles and also fixes how they are
    // printed: "0.5" without a second decimal, "1.0" with one.
    EXPECT_EQ(util::numero_real(r.confianza), c.confianza) << c.texto;
    EXPECT_EQ(r.necesita_ia, c.necesita_ia) << c.texto;
  }
}

TEST(Clasificar, HorasDeConversacion) {
  // The am or pm is optional, but whatever is matched must end at a word boundary, so "10:30hs"
  // gives nothing. In "1:23:45" the match takes "1:23" and the remaining ":45" has no hour of its
  // own, hence one and not two.
  const std::pair<std::string, std::size_t> casos[] = {
      {"10:30 a. m.", 1}, {"10:30am", 1},
      {"9:05 PM", 1},     {"10:30 Am", 1},
      {"10:30 p.m", 1},   {"10:30 a.m.", 1},
      {"10:30\nAM", 1},   {"1:23:45", 1},
      {"10:30hs", 0},     {"x10:30", 0},
      {"12:345", 0},      {"7:5", 0},
      {"٣:٤٥", 1},        {"10:00 11:00 12:00 13:00", 4},
  };
  for (const auto& [texto, n] : casos) EXPECT_EQ(cl::detalle::RE_HORA_CHAT.contar(texto), n) << texto;
}

TEST(Clasificar, Folios) {
  // The pattern sees normalized text, which explains the near twins. "N°folio" keeps the degree
  // sign, no word character, so "folio" still starts a word; "Nºfolio" becomes "nofolio" and does
  // not match. A number has 2 to 12 digits, full-width ones come out as ASCII, and a single
  // separator is allowed, so "folio.- 12" fails.
  const std::pair<std::string, std::optional<std::string>> casos[] = {
      {"Folio: 00012345", "00012345"},
      {"N° folio 456", "456"},
      {"Nº Folio 123", "123"},
      {"Nro. Folio 55", "55"},
      {"nro folio: 66", "66"},
      {"Folio:\n 987", "987"},
      {"N°folio 123", "123"},
      {"folio - 42", "42"},
      {"FOLIO １２３", "123"},
      {"folio 123456789012", "123456789012"},
      {"Folio N° 123", std::nullopt},
      {"folio 1", std::nullopt},
      {"folio 1234567890123", std::nullopt},
      {"folio 123abc", std::nullopt},
      {"Portafolio 123", std::nullopt},
      {"folio.- 12", std::nullopt},
      {"Nºfolio 123", std::nullopt},
  };
  for (const auto& [texto, folio] : casos) {
    // Going through the full classification works here because a folio scores points by itself; a
    // text with no score would have empty data.
    const Json d = cl::clasificar(texto).datos;
    if (folio)
      EXPECT_EQ(d.value("folio", ""), *folio) << texto;
    else
      EXPECT_FALSE(d.contains("folio")) << texto;
  }
}

// Broken UTF-8 from an engine is repaired on the way in: nothing fails, the rules still work
// around the bad bytes, and the result holds U+FFFD where they were.
TEST(Clasificar, UTF8InvalidoSeReparaALaEntrada) {
  const std::string texto =
      "\xff\xfe"
      "Boleta electrónica \xc0\xaf RUT 12.345.678-5 $ 15.000\n"
      "ana@x.cl\nAsunto: hola\xed\xa0\x80";
  // The mail wins with 8 points, so the $ 15.000 leaves no amount in the data. ED A0 80 would
  // encode a surrogate, which UTF-8 forbids, and each of its three bytes becomes one U+FFFD.
  EXPECT_EQ(linea(cl::clasificar(texto)),
            R"j({"tipo": "correo", "confianza": 0.67, "puntaje": 8, "datos": {"ruts": ["12345678-5"], )j"
            R"j("rut": "12345678-5", "correos": ["ana@x.cl"], "asunto": "hola���"}, "necesita_ia": false})j");
  // The replacement character counts towards the twelve that a summary line needs and is kept in
  // the result.
  EXPECT_EQ(cl::resumen_local("\xff"
                              "abcdefghijkl"),
            "\ufffd"
            "abcdefghijkl");
  // U+FFFD is no word character, so a broken byte right before a RUT does not hide it.
  EXPECT_EQ(cl::ruts("\xc3"
                     "12.345.678-5"),
            std::vector<std::string>{"12345678-5"});
}

TEST(Clasificar, CadaLlamadaDaUnMapaNuevo) {
  cl::Clasificacion a = cl::clasificar("Folio 123");
  // Changing a returned result must not reach later calls, so neither the data nor the result for
  // an empty text may be handed out as shared state.
  a.datos["comentario"] = "x";
  EXPECT_FALSE(cl::clasificar("Folio 123").datos.contains("comentario"));
  cl::Clasificacion v = cl::clasificar("");
  v.tipo = "factura";
  EXPECT_EQ(linea(cl::clasificar("")), VACIO);
}

TEST(Clasificar, VariosHilosALaVez) {
  const std::vector<std::string> textos = {"RUT 12.345.678-5 $ 15.000", "Comprobante de transferencia\nMonto $ 9.000",
                                           "ana@x.cl\nAsunto: hola", "10:00 11:00 12:00 13:00",
                                           "Folio 00123 Señor(es) 05/03/24 UF 12,5"};
  std::vector<std::string> esperado;
  // The expected lines are computed on a single thread before any other starts, so a difference
  // later can only come from running at the same time.
  for (const auto& t : textos) esperado.push_back(linea(cl::clasificar(t)));
  std::vector<std::thread> hilos;
  // One counter for each thread: no two threads write the same element, so no lock or atomic is
  // needed, and the counters are only read after all the joins.
  std::vector<int> fallos(8, 0);
  for (int h = 0; h < 8; ++h)
    hilos.emplace_back([&, h] {
      // Fifty rounds over five texts make 250 classifications in each thread, 2000 in all, to give
      // the threads many chances to overlap.
      for (int vuelta = 0; vuelta < 50; ++vuelta)
        for (std::size_t i = 0; i < textos.size(); ++i)
          if (linea(cl::clasificar(textos[i])) != esperado[i]) ++fallos[h];
    });
  for (auto& h : hilos) h.join();
  EXPECT_EQ(fallos, std::vector<int>(8, 0));
}

// ---------------------------------------------------------------------------------------------
// The engine forms of the patterns (rewritten so that long runs are never re-read) against the
// pattern texts they stand for, on many short strings of the characters that matter to them.

std::string al_azar(std::mt19937& g, const std::vector<std::string>& piezas, std::size_t largo_max) {
  // Joins between zero and largo_max pieces, both ends included. The limit counts pieces, not
  // bytes, since a piece can be a whole word. The list must not be empty, or size() - 1 would wrap
  // around to a huge index.
  std::string s;
  const std::size_t n = std::uniform_int_distribution<std::size_t>(0, largo_max)(g);
  for (std::size_t i = 0; i < n; ++i) s += piezas[std::uniform_int_distribution<std::size_t>(0, piezas.size() - 1)(g)];
  return s;
}

// Writes each match as its start and its groups, so two patterns can be compared in one step. With
// the RUT pattern "12.345.678-5" gives "0:12.345.678|5|", and a match shifted by one byte differs
// even if its groups are equal.
std::vector<std::string> grupos_de_todas(const util::Patron& p, std::string_view s) {
  std::vector<std::string> salida;
  for (const auto& m : p.todas(s)) {
    std::string t = std::to_string(m.inicio) + ":";
    for (auto g : m.grupos) t += std::string(g) + "|";
    salida.push_back(t);
  }
  return salida;
}

TEST(Patrones, LasFormasReescritasDanLasMismasCoincidencias) {
  // A fixed seed makes a failing string appear again on the next run. The generator is shared by
  // all the draws, so changing a piece list or a length also changes the strings that come after
  // it.
  std::mt19937 g(20240305);
  // Whole words and a ready-made address are among the pieces because single characters would
  // seldom form a match, and comparing empty results proves little. The combining accent and the
  // no-break space are there for the edges of word and space classes.
  const std::vector<std::string> correo = {"a@b.c", "a", ".", "-", "@", "+", "_", " ", "é", "\u0301", "\u00a0", ","};
  const util::Patron correo_original(R"([\w.+-]+@[\w-]+\.[\w.]+)");
  const std::vector<std::string> folio = {"folio", "n", "nro", "°", "º", ".", ":",
                                          "-",     " ", "\n",  "1", "2", "x", "\u00a0"};
  const util::Patron folio_original(R"(\b(?:folio|n[°º]?\s*folio|nro\.?\s*folio)\s*[:.\-]?\s*(\d{2,12})\b)");
  const std::vector<std::string> digitos = {"1", "2", "٣", ".", "-", "/",  ":", " ", "\n",
                                            "k", "K", "a", "m", "p", "AM", "x", "_"};
  const util::Patron rut_original(R"(\b(\d{1,2}\.?\d{3}\.?\d{3})\s*-\s*([\dkK])\b)");
  const util::Patron fecha_original(R"(\b(\d{1,2})[/\-.](\d{1,2})[/\-.](\d{2,4})\b)");
  const util::Patron hora_original(R"(\b\d{1,2}:\d{2}\s?(?:a\.?\s?m\.?|p\.?\s?m\.?|AM|PM)?\b)");

  // ASSERT stops at the first difference and prints the string that caused it, instead of
  // repeating the failure for thousands of others.
  for (int i = 0; i < 20000; ++i) {
    const std::string c = al_azar(g, correo, 16);
    std::vector<std::string> esperado, obtenido;
    for (auto t : correo_original.textos(c)) esperado.emplace_back(t);
    // The callback returns true each time so that the walk goes on to the end and every address
    // can be compared, beyond the five that the extracted data keeps.
    cl::detalle::recorrer_correos(c, [&](std::string_view t) {
      obtenido.emplace_back(t);
      return true;
    });
    ASSERT_EQ(obtenido, esperado) << c;

    const std::string f = al_azar(g, folio, 12);
    const auto fo = folio_original.buscar(f), fr = cl::detalle::RE_FOLIO.buscar(f);
    // Checked before the groups are read, so that finding a match in one implies that the other
    // has one too and both can be dereferenced.
    ASSERT_EQ(fo.has_value(), fr.has_value()) << f;
    if (fo) {
      ASSERT_EQ(fo->grupos[0], fr->grupos[0]) << f;
    }

    const std::string d = al_azar(g, digitos, 20);
    ASSERT_EQ(grupos_de_todas(cl::detalle::RE_RUT, d), grupos_de_todas(rut_original, d)) << d;
    ASSERT_EQ(grupos_de_todas(cl::detalle::RE_FECHA, d), grupos_de_todas(fecha_original, d)) << d;
    // The time patterns are compared by count alone, which is what the conversation bonus is based
    // on.
    ASSERT_EQ(cl::detalle::RE_HORA_CHAT.contar(d), hora_original.contar(d)) << d;
  }
}

}  // namespace
}  // namespace captura
