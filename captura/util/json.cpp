// The one JSON writer of the program (see json.h).
#include "captura/util/json.h"

#include "captura/util/texto.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace captura::util {

namespace {

enum class Forma { linea, indentada, ascii };

// The escape of a quote, a backslash or a control character, appended; false for any other.
bool escapar(std::string& d, char32_t c) {
  switch (c) {
    case '"':
      d += "\\\"";
      return true;
    case '\\':
      d += "\\\\";
      return true;
    case '\n':
      d += "\\n";
      return true;
    case '\r':
      d += "\\r";
      return true;
    case '\t':
      d += "\\t";
      return true;
    case '\b':
      d += "\\b";
      return true;
    case '\f':
      d += "\\f";
      return true;
    default:
      break;
  }
  if (c >= 0x20) return false;
  char buf[8];
  std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
  d += buf;
  return true;
}

// Valid UTF-8 written as it is, byte runs at a time, with only quotes, backslashes and control
// characters escaped: the same bytes as the code-point loop below, at the speed of a copy
// (uploads write one body per record).
bool escribir_texto_valido(std::string& d, const std::string& s) {
  if (!es_utf8_valido(s)) return false;
  d += '"';
  std::size_t desde = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    d.append(s, desde, i - desde);
    desde = i + 1;
    escapar(d, c);
  }
  d.append(s, desde, s.size() - desde);
  d += '"';
  return true;
}

void escribir_texto(std::string& d, const std::string& s, bool ascii) {
  if (!ascii && escribir_texto_valido(d, s)) return;
  d += '"';
  for (char32_t c : a_puntos(s)) {
    if (escapar(d, c)) continue;
    char buf[16];
    if (ascii && c >= 0x7F && c < 0x10000) {
      std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
      d += buf;
    } else if (ascii && c >= 0x10000) {
      const char32_t v = c - 0x10000;
      std::snprintf(buf, sizeof buf, "\\u%04x\\u%04x", static_cast<unsigned>(0xD800 + (v >> 10)),
                    static_cast<unsigned>(0xDC00 + (v & 0x3FF)));
      d += buf;
    } else {
      anexar_utf8(d, c);
    }
  }
  d += '"';
}

void escribir(std::string& d, const Json& v, Forma forma, int nivel) {
  const bool ascii = forma == Forma::ascii;
  const bool indentada = forma == Forma::indentada;
  auto salto = [&](int n) {
    d += '\n';
    d.append(static_cast<std::size_t>(2 * n), ' ');
  };
  switch (v.type()) {
    case Json::value_t::object:
    case Json::value_t::array: {
      const bool objeto = v.is_object();
      if (v.empty()) {
        d += objeto ? "{}" : "[]";
        return;
      }
      d += objeto ? '{' : '[';
      bool primero = true;
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!primero) d += indentada ? "," : ", ";
        primero = false;
        if (indentada) salto(nivel + 1);
        if (objeto) {
          escribir_texto(d, it.key(), ascii);
          d += ": ";
        }
        escribir(d, it.value(), forma, nivel + 1);
      }
      if (indentada) salto(nivel);
      d += objeto ? '}' : ']';
      return;
    }
    case Json::value_t::string:
      escribir_texto(d, v.get_ref<const std::string&>(), ascii);
      return;
    case Json::value_t::boolean:
      d += v.get<bool>() ? "true" : "false";
      return;
    case Json::value_t::number_integer:
      d += std::to_string(v.get<std::int64_t>());
      return;
    case Json::value_t::number_unsigned:
      d += std::to_string(v.get<std::uint64_t>());
      return;
    case Json::value_t::number_float:
      d += numero_real(v.get<double>());
      return;
    case Json::value_t::binary:
    case Json::value_t::discarded:
    case Json::value_t::null:
      d += "null";
      return;
  }
}

std::string escribir_todo(const Json& v, Forma forma) {
  std::string d;
  escribir(d, v, forma, 0);
  return d;
}

}  // namespace

std::string json_linea(const Json& valor) { return escribir_todo(valor, Forma::linea); }
std::string json_indentado(const Json& valor) { return escribir_todo(valor, Forma::indentada); }
std::string json_ascii(const Json& valor) { return escribir_todo(valor, Forma::ascii); }

std::string numero_real(double x) {
  // A JSON reader cannot take NaN or Infinity, so they are written as null.
  if (!std::isfinite(x)) return "null";
  // Shortest digits that read back the same, laid out the way doubles are usually printed:
  // positional for exponents from -4 to 15, scientific with a two-digit exponent otherwise.
  char buf[64];
  auto [fin, ec] = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  (void)ec;
  std::string s(buf, fin);
  std::string signo;
  if (s[0] == '-') {
    signo = "-";
    s.erase(0, 1);
  }
  const auto e = s.find('e');
  std::string cifras = s.substr(0, e);
  const int exponente = std::stoi(s.substr(e + 1));
  cifras.erase(std::remove(cifras.begin(), cifras.end(), '.'), cifras.end());
  while (cifras.size() > 1 && cifras.back() == '0') cifras.pop_back();
  const int punto = exponente + 1;  // digits are 0.d1d2... x 10^punto
  std::string r;
  if (x == 0) {
    r = "0.0";
  } else if (punto > -4 && punto <= 16) {
    if (punto <= 0) {
      r = "0." + std::string(static_cast<std::size_t>(-punto), '0') + cifras;
    } else if (static_cast<std::size_t>(punto) >= cifras.size()) {
      r = cifras + std::string(static_cast<std::size_t>(punto) - cifras.size(), '0') + ".0";
    } else {
      r = cifras.substr(0, static_cast<std::size_t>(punto)) + "." + cifras.substr(static_cast<std::size_t>(punto));
    }
  } else {
    r = cifras.substr(0, 1);
    if (cifras.size() > 1) r += "." + cifras.substr(1);
    char ex[16];
    std::snprintf(ex, sizeof ex, "e%c%02d", exponente < 0 ? '-' : '+', std::abs(exponente));
    r += ex;
  }
  return signo + r;
}

Json leer_json(std::string_view texto) { return Json::parse(texto.begin(), texto.end()); }

}  // namespace captura::util
