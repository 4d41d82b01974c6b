// Assembling a screen's lines: each region's rows rebuilt from the engine's line boxes, columns
// that run side by side joined row by row, and the parts of one visual row put on one line.
#include "captura/ocr/disposicion.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <limits>

namespace captura::ocr::detalle {

namespace {

// Two lines stand level when most of the lower one's height is shared and their middles are
// close; table rows and label-value pairs are drawn on one baseline, text in other columns
// rarely lines up that closely.
bool a_nivel(const Trozo& a, const Trozo& b, double holgura = 0.4) {
  const int alto = std::min(a.abajo - a.arriba, b.abajo - b.arriba);
  if (alto <= 0) return false;
  const int comun = std::min(a.abajo, b.abajo) - std::max(a.arriba, b.arriba);
  const double medios = std::abs((a.arriba + a.abajo) - (b.arriba + b.abajo)) / 2.0;
  return comun >= 0.6 * alto && medios <= holgura * alto;
}

// Closer side by side than a few times their height, as the words of one line are.
bool juntas(const Trozo& a, const Trozo& b) {
  const int hueco = std::max(a.izquierda, b.izquierda) - std::min(a.derecha, b.derecha);
  return hueco <= 3 * std::min(a.abajo - a.arriba, b.abajo - b.arriba);
}

// "$ 350.000", "$1.234": a line that is an amount and nothing else.
bool parece_monto(const std::string& texto) {
  if (texto.empty() || texto[0] != '$') return false;
  bool digito = false;
  for (char c : texto.substr(1)) {
    if (c >= '0' && c <= '9')
      digito = true;
    else if (c != '.' && c != ',' && c != ' ')
      return false;
  }
  return digito;
}

}  // namespace

// A block is a run of lines of one block number: the pieces of a tall region each count their
// blocks from 0.
std::vector<Trozo> _en_orden_de_lectura(const std::vector<Trozo>& lineas) {
  struct Tramo {
    std::size_t desde, hasta;
    int arriba, abajo;
  };
  std::vector<Tramo> tramos;
  for (std::size_t i = 0; i < lineas.size(); ++i) {
    const Trozo& l = lineas[i];
    if (tramos.empty() || l.bloque != lineas[i - 1].bloque) tramos.push_back({i, i, l.arriba, l.abajo});
    Tramo& t = tramos.back();
    t.hasta = i + 1;
    t.arriba = std::min(t.arriba, l.arriba);
    t.abajo = std::max(t.abajo, l.abajo);
  }
  std::deque<const Tramo*> orden;
  int techo = std::numeric_limits<int>::max();  // the top of the blocks placed so far
  for (const Tramo& t : tramos) {
    if (!orden.empty() && t.abajo <= techo)
      orden.push_front(&t);
    else
      orden.push_back(&t);
    techo = std::min(techo, t.arriba);
  }
  std::vector<Trozo> ordenadas;
  ordenadas.reserve(lineas.size());
  for (const Tramo* t : orden)
    ordenadas.insert(ordenadas.end(), lineas.begin() + static_cast<std::ptrdiff_t>(t->desde),
                     lineas.begin() + static_cast<std::ptrdiff_t>(t->hasta));
  return ordenadas;
}

std::vector<std::string> _filas_de_pantalla(const std::vector<Trozo>& lineas) {
  // The engine's blocks joined into the screen's columns: a block whose left or right edge lines
  // up with an earlier column's continues it (a table's label and value columns come cut into
  // many blocks).
  int bloques = 0;
  for (const auto& l : lineas) bloques = std::max(bloques, l.bloque + 1);
  struct Borde {
    int izquierda = std::numeric_limits<int>::max(), derecha = std::numeric_limits<int>::min(), alto = 0;
  };
  std::vector<Borde> borde(static_cast<std::size_t>(bloques));
  for (const auto& l : lineas) {
    auto& b = borde[static_cast<std::size_t>(l.bloque)];
    b.izquierda = std::min(b.izquierda, l.izquierda);
    b.derecha = std::max(b.derecha, l.derecha);
    b.alto = std::max(b.alto, l.abajo - l.arriba);
  }
  std::vector<int> columna(static_cast<std::size_t>(bloques), -1);
  std::vector<Borde> columnas;
  for (std::size_t k = 0; k < borde.size(); ++k) {
    const Borde& b = borde[k];
    if (b.alto == 0) continue;  // a block without lines
    for (std::size_t c = 0; c < columnas.size() && columna[k] < 0; ++c) {
      const int tolerancia = std::max(b.alto, columnas[c].alto);
      if (std::abs(b.izquierda - columnas[c].izquierda) <= tolerancia ||
          std::abs(b.derecha - columnas[c].derecha) <= tolerancia)
        columna[k] = static_cast<int>(c);
    }
    if (columna[k] < 0) {
      columna[k] = static_cast<int>(columnas.size());
      columnas.push_back(b);
    }
  }
  const auto col = [&](const Trozo& t) {
    return static_cast<std::size_t>(columna[static_cast<std::size_t>(t.bloque)]);
  };

  // Columns side by side: more than half the lines of the longer one stand level with a line of
  // the other, as a table's do. Two panes of a screen meet by chance at a line or two, which
  // this keeps apart.
  const std::size_t n = columnas.size();
  std::vector<int> largo(n, 0);
  for (const auto& l : lineas) ++largo[col(l)];
  std::vector<std::vector<int>> pares(n, std::vector<int>(n, 0));
  for (const auto& b : lineas) {
    std::vector<bool> visto(n, false);
    for (const auto& a : lineas) {
      if (col(a) == col(b) || visto[col(a)] || !a_nivel(a, b)) continue;
      visto[col(a)] = true;
      ++pares[col(a)][col(b)];
    }
  }
  const auto lado_a_lado = [&](const Trozo& a, const Trozo& b) {
    const int juntos = std::min(pares[col(a)][col(b)], pares[col(b)][col(a)]);
    return juntos >= 2 && 2 * juntos > std::max(largo[col(a)], largo[col(b)]);
  };

  std::vector<bool> puesta(lineas.size(), false);
  std::vector<std::string> filas;
  for (std::size_t i = 0; i < lineas.size(); ++i) {
    if (puesta[i]) continue;
    std::vector<const Trozo*> fila{&lineas[i]};
    puesta[i] = true;
    for (std::size_t j = i + 1; j < lineas.size(); ++j) {
      const Trozo &a = lineas[i], &b = lineas[j];
      if (puesta[j] || col(a) == col(b) || !a_nivel(a, b)) continue;
      // An amount standing level with a label belongs to it even alone in its block, and so do
      // the pieces of one line that the engine cut into two blocks; other lone lines must sit
      // on exactly the same line, as a label and its value are drawn.
      if (lado_a_lado(a, b) || parece_monto(a.texto) || parece_monto(b.texto) || juntas(a, b)) {
        fila.push_back(&b);
        puesta[j] = true;
      }
    }
    std::stable_sort(fila.begin(), fila.end(),
                     [](const Trozo* a, const Trozo* b) { return a->izquierda < b->izquierda; });
    std::string texto;
    for (const Trozo* t : fila) texto += (texto.empty() ? "" : " ") + t->texto;
    filas.push_back(std::move(texto));
  }
  return filas;
}

std::vector<std::string> _texto_de_pantalla(const std::vector<LecturaDeRegion>& lecturas) {
  std::vector<std::string> salida;
  int fila_anterior = -1;
  for (const auto& l : lecturas) {
    const auto filas = _filas_de_pantalla(l.lineas);
    if (filas.empty()) continue;
    std::size_t i = 0;
    if (l.region.fila >= 0 && l.region.fila == fila_anterior && !salida.empty()) salida.back() += " " + filas[i++];
    for (; i < filas.size(); ++i) salida.push_back(filas[i]);
    fila_anterior = l.region.fila;
  }
  return salida;
}

}  // namespace captura::ocr::detalle
