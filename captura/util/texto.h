// Text rules shared by every module: UTF-8 code points, the whitespace set, trimming, line
// splitting, lower-casing, reading numbers the way settings and options are read, peso formatting.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace captura::util {

// UTF-8 <-> code points. Invalid sequences become U+FFFD, one per maximal invalid subpart.
std::u32string a_puntos(std::string_view utf8);
std::string a_utf8(std::u32string_view puntos);
void anexar_utf8(std::string& destino, char32_t punto);
std::string reparar_utf8(std::string_view bytes);
bool es_utf8_valido(std::string_view bytes);

// Lengths and cuts count code points, never bytes.
std::size_t contar_caracteres(std::string_view utf8);
// The first n code points; a negative n drops the last -n, as a slice [:n] does.
std::string cortar_caracteres(std::string_view utf8, long long n);

// The whitespace set: U+0009..000D, U+001C..001F, U+0020, U+0085, U+00A0, U+1680,
// U+2000..200A, U+2028, U+2029, U+202F, U+205F, U+3000.
bool es_espacio(char32_t c);
// Line breaks: \n, \r, \v, \f, U+001C..001E, U+0085, U+2028, U+2029 (and \r\n as one).
bool es_salto_de_linea(char32_t c);
std::string recortar(std::string_view utf8);
// Breaks belong to no line; a final break adds no empty line; an empty text has no lines.
std::vector<std::string> partir_lineas(std::string_view utf8);

// Full Unicode lower-case mapping with the root locale, whatever the process locale is.
std::string minusculas(std::string_view utf8);
// Only "A" to "Z" lowered, every other byte as it is: for names and schemes that are ASCII by rule.
std::string minusculas_ascii(std::string_view texto);

// The text followed by blanks up to `ancho` code points; a longer text is left as it is.
std::string rellenar(std::string texto, std::size_t ancho);

// Decimal value of a Unicode Nd digit, or -1.
int valor_digito(char32_t c);

// Whole number: blanks around, a sign, single underscores between digits, digits of any
// script. Nothing when it does not parse or does not fit in 64 bits.
std::optional<long long> leer_entero(std::string_view utf8);
// Real number: the same, with a decimal point, an exponent, inf, infinity and nan.
std::optional<double> leer_real(std::string_view utf8);

// "{:,.Nf}" with every "," then written as "." (1234567 -> 1.234.567, 1234.5 -> 1.234.50).
// Ties round to even, on the exact binary value.
std::string formatear_pesos(double valor, int decimales);

}  // namespace captura::util
