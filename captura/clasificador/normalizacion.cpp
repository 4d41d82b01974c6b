// The normalized text on which the keyword rules run: compatibility decomposition, no
// combining marks, full lower case; so accents, capitals and ligatures of the OCR do not matter.
#include "captura/clasificador.h"
#include "captura/clasificador/interno.h"
#include "captura/util/texto.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

#include <stdexcept>

namespace captura::clasificador {

namespace detalle {

namespace {

const icu::Normalizer2& nfkd() {
  static const icu::Normalizer2* n = [] {
    UErrorCode estado = U_ZERO_ERROR;
    const icu::Normalizer2* x = icu::Normalizer2::getNFKDInstance(estado);
    if (U_FAILURE(estado) || !x) throw std::runtime_error("no se pudieron cargar los datos Unicode de ICU");
    return x;
  }();
  return *n;
}

void anexar_sin_marcas(std::string& salida, char32_t c) {
  if (u_getCombiningClass(static_cast<UChar32>(c)) == 0) util::anexar_utf8(salida, c);
}

// Decomposing character by character gives the same as decomposing the whole text: the
// canonical reordering only moves marks of non-zero class, and those are all dropped.
std::string sin_marcas(std::string_view texto) {
  const icu::Normalizer2& n = nfkd();
  std::string salida;
  salida.reserve(texto.size());
  icu::UnicodeString descompuesto;
  std::size_t i = 0;
  while (i < texto.size()) {
    std::size_t j = i;
    while (j < texto.size() && static_cast<unsigned char>(texto[j]) < 0x80) ++j;
    salida.append(texto.substr(i, j - i));  // ASCII has neither decompositions nor marks
    i = j;
    while (j < texto.size() && static_cast<unsigned char>(texto[j]) >= 0x80) ++j;
    for (char32_t c : util::a_puntos(texto.substr(i, j - i))) {
      if (!n.getDecomposition(static_cast<UChar32>(c), descompuesto)) {
        anexar_sin_marcas(salida, c);
        continue;
      }
      const char16_t* u = descompuesto.getBuffer();
      const int32_t largo = descompuesto.length();
      for (int32_t k = 0; k < largo;) {
        UChar32 d;
        U16_NEXT(u, k, largo, d);
        anexar_sin_marcas(salida, static_cast<char32_t>(d));
      }
    }
    i = j;
  }
  return salida;
}

// Whether lower-casing can change anything but ASCII capitals. Every character here is already
// fully decomposed, so one without the Changes_When_Lowercased property maps to itself (the
// final sigma, the one mapping that looks at its neighbours, has the property).
bool cambia_fuera_de_ascii(std::string_view linea) {
  std::size_t i = 0;
  while (i < linea.size()) {
    while (i < linea.size() && static_cast<unsigned char>(linea[i]) < 0x80) ++i;
    std::size_t j = i;
    while (j < linea.size() && static_cast<unsigned char>(linea[j]) >= 0x80) ++j;
    for (char32_t c : util::a_puntos(linea.substr(i, j - i)))
      if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_CHANGES_WHEN_LOWERCASED)) return true;
    i = j;
  }
  return false;
}

}  // namespace

// Lower-cased line by line, so that lines where only ASCII capitals change (most of them once
// decomposed) skip the Unicode machinery. The one context rule of the root locale (a final
// sigma) never looks across a line feed, which is neither cased nor case-ignorable.
std::string normalizar_valido(std::string_view texto) {
  const std::string descompuesto = sin_marcas(texto);
  std::string salida;
  salida.reserve(descompuesto.size());
  std::size_t i = 0;
  while (i <= descompuesto.size()) {
    std::size_t fin = descompuesto.find('\n', i);
    if (fin == std::string::npos) fin = descompuesto.size();
    const std::string_view linea = std::string_view(descompuesto).substr(i, fin - i);
    salida += cambia_fuera_de_ascii(linea) ? util::minusculas(linea) : util::minusculas_ascii(linea);
    if (fin < descompuesto.size()) salida += '\n';
    i = fin + 1;
  }
  return salida;
}

}  // namespace detalle

std::string normalizar(std::string_view texto) { return detalle::normalizar_valido(util::reparar_utf8(texto)); }

}  // namespace captura::clasificador
