// The JSON writer: the common one-line form, the indented form and the all-ASCII form.
#include "captura/util/json.h"

#include <gtest/gtest.h>

#include <cmath>

namespace captura::util {
namespace {

// Each test builds a value, or reads one with leer_json, and compares the whole output string, so
// spacing, key order and escapes are all fixed. json_linea, json_indentado and json_ascii write
// the same kind of tree in different layouts, while numero_real is checked by itself because it
// decides how doubles look. Nothing is shared between tests.
TEST(Json, FormaDeUnaLinea) {
  Json j = Json::object();
  j["tipo"] = "factura";
  j["confianza"] = 0.42;
  j["puntaje"] = 5;
  j["datos"] = Json::object();
  j["lista"] = Json::array({1, "ñ", nullptr, true});
  j["a"] = "comillas \" y \\ y\nsalto\t\x01";
  EXPECT_EQ(json_linea(j),
            R"({"tipo": "factura", "confianza": 0.42, "puntaje": 5, "datos": {}, "lista": [1, "ñ", null, true], )"
            R"("a": "comillas \" y \\ y\nsalto\t\u0001"})");
}

// Valid text goes out byte for byte but for the escapes; text that is not UTF-8 is repaired.
TEST(Json, TextoValidoTalCualYTextoRotoReparado) {
  // Byte 0x7f and "/" pass unescaped. Each bad byte gets its own U+FFFD, so ED A0 80 gives three.
  // "a\xff" is split from "b" because b is a hex digit and would join the escape.
  const struct {
    std::string texto, esperado;
  } casos[] = {
      {"ñandú € 😀 \x7f \xEF\xBF\xBD", "\"ñandú € 😀 \x7f \xEF\xBF\xBD\""},
      {"\b\f\r\x1f\"\\/", "\"\\b\\f\\r\\u001f\\\"\\\\/\""},
      {"a\xff"
       "b",
       "\"a\xEF\xBF\xBD"
       "b\""},
      {"\xC3", "\"\xEF\xBF\xBD\""},
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // a surrogate's bytes
      {"", "\"\""},
  };
  for (const auto& c : casos) EXPECT_EQ(json_linea(Json(c.texto)), c.esperado) << c.texto;
}

TEST(Json, NumerosRealesEnSuFormaMasCorta) {
  struct Caso {
    double x;
    const char* texto;
  };
  // Exponents start at 1e16 and below 0.0001; a whole number short of that keeps ".0", so it still
  // reads as a real.
  const Caso casos[] = {
      {1.0, "1.0"},
      {950.0, "950.0"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {0.1, "0.1"},
      {2.1374999999999997, "2.1374999999999997"},
      {0.9215, "0.9215"},
      {1e16, "1e+16"},
      {1e15, "1000000000000000.0"},
      {1e-5, "1e-05"},
      {0.0001, "0.0001"},
      {1.5e300, "1.5e+300"},
      {123456789012345678.0, "1.2345678901234568e+17"},
      {-2.5, "-2.5"},
  };
  for (const auto& c : casos) EXPECT_EQ(numero_real(c.x), c.texto);
  // JSON has no literal for NaN or infinity.
  EXPECT_EQ(numero_real(NAN), "null");
  EXPECT_EQ(numero_real(INFINITY), "null");
}

TEST(Json, FormaIndentada) {
  Json j = Json::object();
  j["tipo"] = "otro";
  // Empty containers stay closed on one line even when indented.
  j["datos"] = Json::object();
  j["ruts"] = Json::array({"1-9", "2-7"});
  j["vacia"] = Json::array();
  j["m"] = Json::object({{"x", 1}});
  EXPECT_EQ(json_indentado(j),
            "{\n  \"tipo\": \"otro\",\n  \"datos\": {},\n  \"ruts\": [\n    \"1-9\",\n    \"2-7\"\n  ],\n"
            "  \"vacia\": [],\n  \"m\": {\n    \"x\": 1\n  }\n}");
}

TEST(Json, FormaAscii) {
  Json j = Json::object();
  j["ok"] = false;
  // U+1F600 needs two escapes: less 0x10000 it is 0xF600, whose top ten bits give d83d and low ten
  // de00.
  j["error"] = "vacío 😀\x7f";
  EXPECT_EQ(json_ascii(j), R"({"ok": false, "error": "vac\u00edo \ud83d\ude00\u007f"})");
}

TEST(Json, LeerConservaElOrden) {
  // Neither level is in alphabetical order, so a reader that sorted keys would fail here.
  Json j = leer_json(R"({"z": 1, "a": {"y": 2, "b": 3}})");
  EXPECT_EQ(json_linea(j), R"({"z": 1, "a": {"y": 2, "b": 3}})");
  EXPECT_THROW(leer_json("{"), std::exception);
}

}  // namespace
}  // namespace captura::util
