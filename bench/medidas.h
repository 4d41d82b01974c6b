// The reading figures the OCR benchmarks share: code points with white space normalised, and the
// share of characters right (1 - edit distance / length of the expected text).
#pragma once

#include "captura/util/texto.h"

#include <algorithm>
#include <string>
#include <vector>

namespace captura::bench {

// Code points with every run of white space written as one blank: reading order counts, the
// layout of blanks and line breaks does not.
inline std::u32string plano(const std::string& texto) {
  std::u32string s;
  for (char32_t c : util::a_puntos(util::recortar(texto))) {
    if (util::es_espacio(c)) {
      if (!s.empty() && s.back() != U' ') s += U' ';
    } else {
      s += c;
    }
  }
  return s;
}

inline double caracteres_bien(const std::string& leido, const std::string& esperado) {
  const std::u32string a = plano(leido), b = plano(esperado);
  std::vector<std::size_t> fila(b.size() + 1), otra(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) fila[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    otra[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j)
      otra[j] = std::min({fila[j] + 1, otra[j - 1] + 1, fila[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
    std::swap(fila, otra);
  }
  return std::max(0.0,
                  1.0 - static_cast<double>(fila[b.size()]) / static_cast<double>(std::max<std::size_t>(b.size(), 1)));
}

}  // namespace captura::bench
