// Text rules shared by every module (see texto.h).
#include "captura/util/texto.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace captura::util {

namespace {

constexpr char32_t REEMPLAZO = 0xFFFD;

// Decodes one code point at s[i], advancing i; an invalid start or a broken sequence yields
// U+FFFD and consumes only the bytes of the maximal invalid subpart.
char32_t decodificar(std::string_view s, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int faltan;
  unsigned char bajo = 0x80, alto = 0xBF;
  char32_t punto;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    faltan = 1;
    punto = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    faltan = 2;
    punto = b0 & 0x0F;
    if (b0 == 0xE0) bajo = 0xA0;
    if (b0 == 0xED) alto = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    faltan = 3;
    punto = b0 & 0x07;
    if (b0 == 0xF0) bajo = 0x90;
    if (b0 == 0xF4) alto = 0x8F;
  } else {
    ++i;
    return REEMPLAZO;
  }
  ++i;
  for (int k = 0; k < faltan; ++k) {
    if (i >= s.size()) return REEMPLAZO;
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < bajo || b > alto) return REEMPLAZO;
    bajo = 0x80;
    alto = 0xBF;
    punto = (punto << 6) | (b & 0x3F);
    ++i;
  }
  return punto;
}

// Maps a number text to ASCII the way the number readers need it: whitespace to a blank,
// digits of any script to their ASCII digit, anything else non-ASCII to "?"; then trims.
std::string a_ascii_numerico(std::string_view utf8) {
  std::string salida;
  for (char32_t c : a_puntos(utf8)) {
    if (es_espacio(c)) {
      salida += ' ';
    } else if (c < 0x80) {
      salida += static_cast<char>(c);
    } else if (int v = valor_digito(c); v >= 0) {
      salida += static_cast<char>('0' + v);
    } else {
      salida += '?';
    }
  }
  const auto ini = salida.find_first_not_of(' ');
  if (ini == std::string::npos) return {};
  const auto fin = salida.find_last_not_of(' ');
  return salida.substr(ini, fin - ini + 1);
}

bool es_ascii_digito(char c) { return c >= '0' && c <= '9'; }

// Underscores are allowed only between two digits; returns the text without them.
std::optional<std::string> quitar_guiones_bajos(const std::string& s) {
  std::string salida;
  char previo = '\0';
  for (char c : s) {
    if (c == '_') {
      if (!es_ascii_digito(previo)) return std::nullopt;
    } else {
      if (previo == '_' && !es_ascii_digito(c)) return std::nullopt;
      salida += c;
    }
    previo = c;
  }
  if (previo == '_') return std::nullopt;
  return salida;
}

}  // namespace

std::u32string a_puntos(std::string_view utf8) {
  std::u32string salida;
  salida.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) salida += decodificar(utf8, i);
  return salida;
}

void anexar_utf8(std::string& d, char32_t c) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = REEMPLAZO;
  if (c < 0x80) {
    d += static_cast<char>(c);
  } else if (c < 0x800) {
    d += static_cast<char>(0xC0 | (c >> 6));
    d += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    d += static_cast<char>(0xE0 | (c >> 12));
    d += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    d += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    d += static_cast<char>(0xF0 | (c >> 18));
    d += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    d += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    d += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string a_utf8(std::u32string_view puntos) {
  std::string salida;
  salida.reserve(puntos.size());
  for (char32_t c : puntos) anexar_utf8(salida, c);
  return salida;
}

bool es_utf8_valido(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    // Most text is ASCII: eight bytes at a time while none has its high bit.
    if (i + 8 <= bytes.size()) {
      std::uint64_t ocho;
      std::memcpy(&ocho, bytes.data() + i, 8);
      if ((ocho & 0x8080808080808080ULL) == 0) {
        i += 8;
        continue;
      }
    }
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t antes = i;
    if (decodificar(bytes, i) == REEMPLAZO) {
      // A real U+FFFD in the text is valid; a replacement is not.
      if (!(i - antes == 3 && bytes.substr(antes, 3) == "\xEF\xBF\xBD")) return false;
    }
  }
  return true;
}

std::string reparar_utf8(std::string_view bytes) {
  if (es_utf8_valido(bytes)) return std::string(bytes);
  return a_utf8(a_puntos(bytes));
}

std::string para_terminal(std::string_view texto) {
  std::string salida;
  salida.reserve(texto.size());
  for (std::size_t i = 0; i < texto.size(); ++i) {
    const auto b = static_cast<unsigned char>(texto[i]);
    // C1 controls are the two bytes C2 80..9F; a terminal takes U+009B for ESC [.
    const bool c1 = b == 0xC2 && i + 1 < texto.size() && static_cast<unsigned char>(texto[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(texto[i + 1]) <= 0x9F;
    if ((b < 0x20 && b != '\n' && b != '\t') || b == 0x7F || c1) {
      salida += "\xEF\xBF\xBD";
      if (c1) ++i;
    } else {
      salida += static_cast<char>(b);
    }
  }
  return salida;
}

std::size_t contar_caracteres(std::string_view utf8) {
  std::size_t n = 0, i = 0;
  while (i < utf8.size()) {
    if (static_cast<unsigned char>(utf8[i]) < 0x80)
      ++i;
    else
      decodificar(utf8, i);
    ++n;
  }
  return n;
}

std::string cortar_caracteres(std::string_view utf8, long long n) {
  if (n < 0) {
    const long long total = static_cast<long long>(contar_caracteres(utf8));
    n = total + n;
    if (n <= 0) return {};
  }
  std::size_t i = 0;
  for (long long k = 0; k < n && i < utf8.size(); ++k) decodificar(utf8, i);
  return std::string(utf8.substr(0, i));
}

bool es_espacio(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool es_salto_de_linea(char32_t c) {
  return c == '\n' || c == '\r' || c == 0x0B || c == 0x0C || (c >= 0x1C && c <= 0x1E) || c == 0x85 || c == 0x2028 ||
         c == 0x2029;
}

std::string recortar(std::string_view utf8) {
  std::size_t i = 0, ini = std::string_view::npos, fin = 0;
  while (i < utf8.size()) {
    const std::size_t antes = i;
    if (!es_espacio(decodificar(utf8, i))) {
      if (ini == std::string_view::npos) ini = antes;
      fin = i;
    }
  }
  if (ini == std::string_view::npos) return {};
  return std::string(utf8.substr(ini, fin - ini));
}

std::vector<std::string> partir_lineas(std::string_view utf8) {
  std::vector<std::string> lineas;
  std::size_t inicio = 0, i = 0;
  while (i < utf8.size()) {
    const std::size_t antes = i;
    const auto b = static_cast<unsigned char>(utf8[i]);
    // ASCII bytes other than \n \v \f \r and U+001C..001E never break a line.
    if (b < 0x80 && !(b >= 0x0A && b <= 0x0D) && !(b >= 0x1C && b <= 0x1E)) {
      ++i;
      continue;
    }
    const char32_t c = decodificar(utf8, i);
    if (!es_salto_de_linea(c)) continue;
    lineas.emplace_back(utf8.substr(inicio, antes - inicio));
    if (c == '\r' && i < utf8.size() && utf8[i] == '\n') ++i;
    inicio = i;
  }
  if (inicio < utf8.size()) lineas.emplace_back(utf8.substr(inicio));
  return lineas;
}

std::string minusculas_ascii(std::string_view texto) {
  std::string salida(texto);
  for (char& c : salida)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return salida;
}

std::string rellenar(std::string texto, std::size_t ancho) {
  const std::size_t n = contar_caracteres(texto);
  if (n < ancho) texto.append(ancho - n, ' ');
  return texto;
}

std::optional<long long> leer_entero(std::string_view utf8) {
  std::string s = a_ascii_numerico(utf8);
  bool negativo = false;
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negativo = s[i++] == '-';
  auto sin = quitar_guiones_bajos(s.substr(i));
  if (!sin || sin->empty()) return std::nullopt;
  unsigned long long valor = 0;
  const unsigned long long limite = negativo ? 9223372036854775808ULL : 9223372036854775807ULL;
  for (char c : *sin) {
    if (!es_ascii_digito(c)) return std::nullopt;
    const unsigned d = static_cast<unsigned>(c - '0');
    if (valor > (limite - d) / 10) return std::nullopt;  // beyond 64 bits
    valor = valor * 10 + d;
  }
  if (negativo) return valor == limite ? INT64_MIN : -static_cast<long long>(valor);
  return static_cast<long long>(valor);
}

std::optional<double> leer_real(std::string_view utf8) {
  std::string s = a_ascii_numerico(utf8);
  if (s.find('_') != std::string::npos) {
    auto sin = quitar_guiones_bajos(s);
    if (!sin) return std::nullopt;
    s = *sin;
  }
  std::size_t i = 0;
  bool negativo = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negativo = s[i++] == '-';
  std::string resto = s.substr(i);
  const std::string bajo = minusculas_ascii(resto);
  if (bajo == "inf" || bajo == "infinity") return negativo ? -HUGE_VAL : HUGE_VAL;
  if (bajo == "nan") return negativo ? -std::nan("") : std::nan("");
  // digits [. digits] | . digits, then an optional exponent.
  std::size_t j = 0, enteros = 0, fraccion = 0;
  while (j < resto.size() && es_ascii_digito(resto[j])) ++j, ++enteros;
  if (j < resto.size() && resto[j] == '.') {
    ++j;
    while (j < resto.size() && es_ascii_digito(resto[j])) ++j, ++fraccion;
  }
  if (enteros + fraccion == 0) return std::nullopt;
  if (j < resto.size() && (resto[j] == 'e' || resto[j] == 'E')) {
    ++j;
    if (j < resto.size() && (resto[j] == '+' || resto[j] == '-')) ++j;
    std::size_t exp = 0;
    while (j < resto.size() && es_ascii_digito(resto[j])) ++j, ++exp;
    if (exp == 0) return std::nullopt;
  }
  if (j != resto.size()) return std::nullopt;
  // The LC_NUMERIC locale is never changed, so strtod reads "." as the decimal point.
  errno = 0;
  double v = std::strtod(resto.c_str(), nullptr);
  return negativo ? -v : v;
}

std::string formatear_pesos(double valor, int decimales) {
  if (std::isnan(valor)) return "nan";
  if (std::isinf(valor)) return valor < 0 ? "-inf" : "inf";
  char buf[512];  // the largest double has 309 integer digits
  std::snprintf(buf, sizeof buf, "%.*f", decimales < 0 ? 0 : decimales > 20 ? 20 : decimales, valor);
  std::string s = buf;
  std::string signo;
  if (!s.empty() && s[0] == '-') {
    signo = "-";
    s.erase(0, 1);
  }
  const auto punto = s.find('.');
  std::string entero = s.substr(0, punto);
  const std::string fraccion = punto == std::string::npos ? "" : s.substr(punto);
  std::string agrupado;
  for (std::size_t k = 0; k < entero.size(); ++k) {
    if (k > 0 && (entero.size() - k) % 3 == 0) agrupado += '.';
    agrupado += entero[k];
  }
  return signo + agrupado + fraccion;
}

}  // namespace captura::util
