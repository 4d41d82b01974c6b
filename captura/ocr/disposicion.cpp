// The layout of a screen: regions cut apart at whitespace, rules and background changes, each
// cleaned of what is not text and scaled for the engine, and the lines assembled in reading order.
#include "captura/ocr/disposicion.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numeric>

namespace captura::ocr::detalle {

namespace {

// A row or column whose grey levels stay within this of each other is background (a rule is a
// background of its own); JPEG noise on flat areas stays well below it.
constexpr int TOLERANCIA_LISO = 16;
// Two backgrounds whose levels differ by more than this are a change of background (panes are
// often told apart by barely a shade), and a flat run this far from both sides is a rule.
constexpr int DIFERENCIA_FONDO = 6;
constexpr int DIFERENCIA_REGLA = 10;
constexpr int CONTRASTE_BORDE = 48;
// A pixel this far from its region's background is ink.
constexpr int UMBRAL_TINTA = 40;

// One row (or column) of a box: whether it is flat, and its mean level (the edge of a letter that
// grazes it barely moves the mean).
struct Linea1D {
  bool lisa = false;
  int nivel = 0;
};

std::vector<Linea1D> perfil_filas(const Gris& g, const Caja& c) {
  std::vector<Linea1D> p(static_cast<std::size_t>(c.alto()));
  for (int y = c.arriba; y < c.abajo; ++y) {
    const std::uint8_t* fila = &g.px[static_cast<std::size_t>(y) * g.ancho];
    int menor = 255, mayor = 0;
    long suma = 0;
    for (int x = c.izquierda; x < c.derecha; ++x) {
      menor = std::min<int>(menor, fila[x]);
      mayor = std::max<int>(mayor, fila[x]);
      suma += fila[x];
    }
    p[static_cast<std::size_t>(y - c.arriba)] = {mayor - menor <= TOLERANCIA_LISO, static_cast<int>(suma / std::max(1, c.ancho()))};
  }
  return p;
}

std::vector<Linea1D> perfil_columnas(const Gris& g, const Caja& c) {
  std::vector<int> menor(static_cast<std::size_t>(c.ancho()), 255), mayor(static_cast<std::size_t>(c.ancho()), 0);
  std::vector<long> suma(static_cast<std::size_t>(c.ancho()), 0);
  for (int y = c.arriba; y < c.abajo; ++y) {
    const std::uint8_t* fila = &g.px[static_cast<std::size_t>(y) * g.ancho + c.izquierda];
    for (int i = 0; i < c.ancho(); ++i) {
      menor[static_cast<std::size_t>(i)] = std::min<int>(menor[static_cast<std::size_t>(i)], fila[i]);
      mayor[static_cast<std::size_t>(i)] = std::max<int>(mayor[static_cast<std::size_t>(i)], fila[i]);
      suma[static_cast<std::size_t>(i)] += fila[i];
    }
  }
  std::vector<Linea1D> p(static_cast<std::size_t>(c.ancho()));
  for (std::size_t i = 0; i < p.size(); ++i)
    p[i] = {mayor[i] - menor[i] <= TOLERANCIA_LISO, static_cast<int>(suma[i] / std::max(1, c.alto()))};
  return p;
}

// The box without its flat margins; empty when it holds nothing but background.
Caja sin_margenes(const Gris& g, Caja c) {
  for (int vuelta = 0; vuelta < 3 && !c.vacia(); ++vuelta) {
    const Caja antes = c;
    const auto filas = perfil_filas(g, c);
    int a = 0, b = static_cast<int>(filas.size());
    while (a < b && filas[static_cast<std::size_t>(a)].lisa) ++a;
    while (b > a && filas[static_cast<std::size_t>(b - 1)].lisa) --b;
    c.abajo = c.arriba + b;
    c.arriba += a;
    if (c.vacia()) return {};
    const auto columnas = perfil_columnas(g, c);
    a = 0, b = static_cast<int>(columnas.size());
    while (a < b && columnas[static_cast<std::size_t>(a)].lisa) ++a;
    while (b > a && columnas[static_cast<std::size_t>(b - 1)].lisa) --b;
    c.derecha = c.izquierda + b;
    c.izquierda += a;
    if (c.vacia()) return {};
    if (c == antes) break;
  }
  return c;
}

// A run of flat rows (or columns) between two stretches of content, in image coordinates;
// strong when it holds a rule or a change of background, blank when it is only whitespace.
struct Hueco {
  int desde = 0, hasta = 0;
  bool fuerte = false;
  int largo() const { return hasta - desde; }
};

// The most frequent level of a slab of rows (or columns) of a box, [desde, hasta): the background
// the content there stands on, or -1 when no level fills most of it (bold letters, or boxes
// taking turns down the side, could otherwise pass for a background).
int moda(const Gris& g, const Caja& c, bool filas, int desde, int hasta) {
  std::array<int, 256> cuenta{};
  int total = 0;
  if (filas)
    for (int y = desde; y < hasta; ++y)
      for (int x = c.izquierda; x < c.derecha; ++x) ++cuenta[g(x, y)], ++total;
  else
    for (int y = c.arriba; y < c.abajo; ++y)
      for (int x = desde; x < hasta; ++x) ++cuenta[g(x, y)], ++total;
  const int nivel = static_cast<int>(std::max_element(cuenta.begin(), cuenta.end()) - cuenta.begin());
  int cerca = 0;  // JPEG spreads a flat area over a few neighbouring levels
  for (int v = std::max(0, nivel - 6); v <= std::min(255, nivel + 6); ++v) cerca += cuenta[static_cast<std::size_t>(v)];
  return 5 * cerca >= 3 * total ? nivel : -1;
}

constexpr int LOSA = 8;

std::vector<Hueco> huecos(const Gris& g, const Caja& c, const std::vector<Linea1D>& p, bool filas, int alto_texto) {
  const int origen = filas ? c.arriba : c.izquierda;
  // Across a box not much taller than a line of text, a letter's stroke is as flat as a rule;
  // only a change of background tells there.
  const int extension = filas ? c.ancho() : c.alto();
  const bool reglas = extension >= std::max(24, 3 * alto_texto);
  const bool fondos = extension >= std::max(16, 3 * alto_texto / 2);
  // The box's background: the usual level of its flat lines.
  std::array<int, 256> niveles{};
  for (const auto& l : p)
    if (l.lisa) ++niveles[static_cast<std::size_t>(l.nivel)];
  const int fondo = static_cast<int>(std::max_element(niveles.begin(), niveles.end()) - niveles.begin());
  std::vector<Hueco> v;
  for (std::size_t i = 0; i < p.size();) {
    if (!p[i].lisa) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < p.size() && p[j].lisa) ++j;
    int menor = 255, mayor = 0;
    for (std::size_t k = i; k < j; ++k) {
      menor = std::min(menor, p[k].nivel);
      mayor = std::max(mayor, p[k].nivel);
    }
    if (i > 0 && j < p.size()) {
      const int a = origen + static_cast<int>(i), z = origen + static_cast<int>(j);
      const int antes = moda(g, c, filas, std::max(origen, a - LOSA), a);
      const int despues = moda(g, c, filas, z, std::min(origen + static_cast<int>(p.size()), z + LOSA));
      // A rule is a line of its own level inside the run; a change of background shows as
      // different backgrounds on the two sides, or as levels that wander inside the run (two
      // cards side by side show as card, page, card).
      const bool conocidos = antes >= 0 && despues >= 0;
      // A thin line far from the mean of what touches it on both sides: the border between two
      // windows, whatever each of them shows along it.
      const int vecino_antes = p[i - 1].nivel, vecino_despues = p[j].nivel;
      const bool borde = j - i <= 4 && std::abs(menor - fondo) > DIFERENCIA_REGLA &&
                         std::abs(menor - vecino_antes) > CONTRASTE_BORDE &&
                         std::abs(menor - vecino_despues) > CONTRASTE_BORDE &&
                         (menor - vecino_antes > 0) == (menor - vecino_despues > 0);
      const bool regla = mayor - menor > DIFERENCIA_REGLA || borde ||
                         (conocidos && std::abs(menor - antes) > DIFERENCIA_REGLA && std::abs(menor - despues) > DIFERENCIA_REGLA);
      const bool cambio = (conocidos && std::abs(antes - despues) > DIFERENCIA_FONDO) || mayor - menor > DIFERENCIA_FONDO;
      const bool fuerte = (fondos && cambio) || (reglas && regla);
      v.push_back({origen + static_cast<int>(i), origen + static_cast<int>(j), fuerte});
    }
    i = j;
  }
  return v;
}

// The runs of content rows of a profile (text lines, mostly), joined across gaps below `junta`.
struct Banda {
  int desde = 0, hasta = 0;
  int alto() const { return hasta - desde; }
};

std::vector<Banda> bandas(const std::vector<Linea1D>& p, int origen, int junta = 0) {
  std::vector<Banda> v;
  for (std::size_t i = 0; i < p.size();) {
    if (p[i].lisa) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < p.size() && !p[j].lisa) ++j;
    const Banda b{origen + static_cast<int>(i), origen + static_cast<int>(j)};
    if (!v.empty() && b.desde - v.back().hasta <= junta) v.back().hasta = b.hasta;
    else v.push_back(b);
    i = j;
  }
  return v;
}

int alto_mediano(const std::vector<Banda>& v) {
  if (v.empty()) return 0;
  std::vector<int> altos;
  for (const auto& b : v) altos.push_back(b.alto());
  std::nth_element(altos.begin(), altos.begin() + static_cast<long>(altos.size() / 2), altos.end());
  return altos[altos.size() / 2];
}

// Two text lines stand level when they share most of the lower one's height around the same middle.
bool a_nivel(const Banda& a, const Banda& b) {
  const int alto = std::min(a.alto(), b.alto());
  const int comun = std::min(a.hasta, b.hasta) - std::max(a.desde, b.desde);
  const int medios = std::abs((a.desde + a.hasta) - (b.desde + b.hasta));
  return alto > 0 && 2 * alto >= std::max(a.alto(), b.alto()) && comun >= alto / 2 && medios <= alto;
}

// The background of a region, the level of most of its pixels, and whether its ink is lighter.
void fondo_de(const Gris& g, Region& r) {
  std::array<int, 256> cuenta{};
  for (int y = r.caja.arriba; y < r.caja.abajo; ++y)
    for (int x = r.caja.izquierda; x < r.caja.derecha; ++x) ++cuenta[g(x, y)];
  r.fondo = static_cast<int>(std::max_element(cuenta.begin(), cuenta.end()) - cuenta.begin());
  long claras = 0, oscuras = 0;
  for (int v = 0; v < 256; ++v) {
    if (v > r.fondo + UMBRAL_TINTA) claras += cuenta[static_cast<std::size_t>(v)];
    if (v < r.fondo - UMBRAL_TINTA) oscuras += cuenta[static_cast<std::size_t>(v)];
  }
  r.oscuro = claras > oscuras;
}

struct Parte {
  Region region;
  bool hoja = false;  // a region as found, not cut side by side: it may join the bands beside it
};

// The usual height of a line of text on the screen, from narrow strips, where a vertical rule
// elsewhere cannot join the lines into one.
int alto_de_texto(const Gris& g) {
  constexpr int FRANJA = 48;
  std::vector<Banda> todas;
  for (int x = 0; x < g.ancho; x += FRANJA)
    for (const auto& b : bandas(perfil_filas(g, {x, 0, std::min(g.ancho, x + FRANJA), g.alto}), 0))
      if (b.alto() >= 4 && b.alto() <= 80) todas.push_back(b);
  return std::max(alto_mediano(todas), 8);
}

class Partidor {
 public:
  explicit Partidor(const Gris& g) : g_(g), alto_texto_(alto_de_texto(g)) {}

  std::vector<Parte> partir(Caja c, int profundidad = 0) {
    c = sin_margenes(g_, c);
    if (c.vacia()) return {};
    const auto filas = perfil_filas(g_, c);
    const auto columnas = perfil_columnas(g_, c);
    const auto horizontales = huecos(g_, c, filas, true, alto_texto_);
    const auto verticales = huecos(g_, c, columnas, false, alto_texto_);
    if (profundidad > 60) return {hoja(c)};

    std::vector<Hueco> fuertes_v, fuertes_h;
    for (const auto& h : verticales)
      if (h.fuerte) fuertes_v.push_back(h);
    for (const auto& h : horizontales)
      if (h.fuerte) fuertes_h.push_back(h);

    // Rules both ways with a text row between each pair of rules: a table with its grid, read
    // row by row as one region.
    if (!fuertes_v.empty() && !fuertes_h.empty() && es_rejilla(c, fuertes_h, fuertes_v, alto_texto_)) return {hoja(c)};
    // Measured on the whole screen: here a frame's sides would join the lines into one.
    const int junta = std::max(2, alto_texto_ / 3);
    if (!fuertes_v.empty()) return lado_a_lado(c, fuertes_v, profundidad);
    if (!fuertes_h.empty()) return apiladas(c, fuertes_h, profundidad);
    if (bandas(filas, c.arriba, junta).size() <= 1) {
      if (2 * c.alto() <= 5 * alto_texto_) return {hoja(c)};
      // Taller than a line and still one band: a frame keeps every row from looking flat, or
      // things side by side overlap in height.
      const Caja dentro = sin_marco(c);
      if (!(dentro == c)) return partir(dentro, profundidad + 1);
    }
    // Each gap wide enough is judged on the columns right beside it, up to the next gaps.
    std::vector<Hueco> anchos, blancos_v;
    for (const auto& h : verticales)
      if (h.largo() >= std::max(8, alto_texto_ * 4 / 5)) anchos.push_back(h);
    int tabla_desde = -1;
    for (std::size_t i = 0; i < anchos.size(); ++i) {
      const int izquierda = i > 0 ? anchos[i - 1].hasta : c.izquierda;
      const int derecha = i + 1 < anchos.size() ? anchos[i + 1].desde : c.derecha;
      if (columnas_aparte({izquierda, c.arriba, derecha, c.abajo}, anchos[i], &tabla_desde)) blancos_v.push_back(anchos[i]);
    }
    // Blocks over a table: the table is cut off first, and each part read on its own.
    if (!blancos_v.empty() && tabla_desde > c.arriba) {
      const Hueco* encima = nullptr;
      for (const auto& h : horizontales)
        if (h.hasta <= tabla_desde && (!encima || h.desde > encima->desde)) encima = &h;
      if (encima) return apiladas(c, {*encima}, profundidad);
    }
    if (!blancos_v.empty()) {
      // When one column ends and a line runs on below it, the line comes after both columns,
      // as a date under an invoice's header does: the rows are cut there first.
      int fin_menor = c.abajo;
      int desde = c.izquierda;
      for (std::size_t i = 0; i <= blancos_v.size(); ++i) {
        const int hasta = i < blancos_v.size() ? blancos_v[i].desde : c.derecha;
        const auto b = bandas(perfil_filas(g_, {desde, c.arriba, hasta, c.abajo}), c.arriba);
        if (!b.empty()) fin_menor = std::min(fin_menor, b.back().hasta);
        if (i < blancos_v.size()) desde = blancos_v[i].hasta;
      }
      // Only past a gap wider than the lines' own, or it is the same column going on.
      const auto entre_lineas = [&](const Hueco& h) {
        std::vector<int> otros;
        for (const auto& o : horizontales)
          if (o.desde != h.desde) otros.push_back(o.largo());
        if (otros.empty()) return 0;
        std::nth_element(otros.begin(), otros.begin() + static_cast<long>(otros.size() / 2), otros.end());
        return otros[otros.size() / 2];
      };
      for (const auto& h : horizontales)
        if (h.desde >= fin_menor && 2 * h.largo() >= 3 * entre_lineas(h)) return apiladas(c, {h}, profundidad);
      // A blank band across both columns, far wider than between lines, parts sections of a
      // document (an invoice's header from its customer), which are read one after the other.
      const Hueco* seccion = nullptr;
      for (const auto& h : horizontales)
        if (5 * h.largo() >= 4 * alto_texto_ && 5 * h.largo() >= 7 * entre_lineas(h) && (!seccion || h.largo() > seccion->largo()))
          seccion = &h;
      if (seccion) return apiladas(c, {*seccion}, profundidad);
      return lado_a_lado(c, blancos_v, profundidad);
    }

    int mayor = 0;
    for (const auto& h : horizontales) mayor = std::max(mayor, h.largo());
    std::vector<Hueco> cortes;
    for (const auto& h : horizontales)
      if (10 * h.largo() >= 6 * mayor) cortes.push_back(h);
    if (!cortes.empty()) return apiladas(c, cortes, profundidad);
    const Caja dentro = sin_marco(c);
    if (!(dentro == c)) return partir(dentro, profundidad + 1);
    return {hoja(c)};
  }

 private:
  const Gris& g_;
  const int alto_texto_;
  int filas_ = 0;

  // A card, a page or a panel drawn with a border or a shadow: every row and column crosses its
  // edge, so nothing in it looks flat until the edge is peeled off. The edge is a strip along a
  // side, a few pixels wide, beyond which the box's own background runs clean from end to end.
  Caja sin_marco(const Caja& c) {
    constexpr int BORDE = 16;
    if (c.ancho() < 4 * BORDE || c.alto() < 4 * BORDE) return c;
    Region r;
    r.caja = c;
    fondo_de(g_, r);
    // Away from the corners, a line of the box is clean when it is all background, and flat when
    // it is all one level, as each line of a frame or a shadow is along its side (text is not).
    const auto linea = [&](bool fila, int k, bool limpia) {
      const int desde = fila ? c.izquierda + BORDE : c.arriba + BORDE;
      const int hasta = fila ? c.derecha - BORDE : c.abajo - BORDE;
      const int nivel = limpia ? r.fondo : (fila ? g_(desde, k) : g_(k, desde));
      for (int i = desde; i < hasta; ++i)
        if (std::abs((fila ? g_(i, k) : g_(k, i)) - nivel) > TOLERANCIA_LISO) return false;
      return true;
    };
    const auto pelar = [&](bool fila, int inicio, int paso) {
      for (int k = 0; k < BORDE; ++k) {
        if (linea(fila, inicio + paso * k, true)) return k;
        if (!linea(fila, inicio + paso * k, false)) return 0;
      }
      return 0;
    };
    Caja d = c;
    d.izquierda += pelar(false, c.izquierda, 1);
    d.derecha -= pelar(false, c.derecha - 1, -1);
    d.arriba += pelar(true, c.arriba, 1);
    d.abajo -= pelar(true, c.abajo - 1, -1);
    return d;
  }

  Parte hoja(const Caja& c) {
    Parte p;
    p.region.caja = c;
    p.region.alto_texto = alto_texto_;
    fondo_de(g_, p.region);
    p.hoja = true;
    return p;
  }

  // A thin line's edges, blurred by scaling or JPEG, are left out with it: kept, they would cross
  // every row of the part beside it.
  static int orilla(const Hueco& h) { return h.fuerte && h.largo() <= 4 ? 2 : 0; }

  // Columns cut apart: each read whole, left to right. When every piece stands within one visual
  // row, they share it, so that a label and its amount in two cells still come out on one line.
  std::vector<Parte> lado_a_lado(const Caja& c, const std::vector<Hueco>& cortes, int profundidad) {
    std::vector<Parte> v;
    int desde = c.izquierda;
    for (std::size_t i = 0; i <= cortes.size(); ++i) {
      const int hasta = i < cortes.size() ? cortes[i].desde - orilla(cortes[i]) : c.derecha;
      for (auto& p : partir({desde, c.arriba, hasta, c.abajo}, profundidad + 1)) {
        p.hoja = false;
        v.push_back(std::move(p));
      }
      if (i < cortes.size()) desde = cortes[i].hasta + orilla(cortes[i]);
    }
    int arriba = c.arriba, abajo = c.abajo, mayor = 0;
    for (const auto& p : v) {
      arriba = std::max(arriba, p.region.caja.arriba);
      abajo = std::min(abajo, p.region.caja.abajo);
      mayor = std::max(mayor, p.region.caja.alto());
    }
    if (v.size() > 1 && 2 * (abajo - arriba) >= mayor && 2 * mayor <= 5 * alto_texto_) {
      const int fila = filas_++;
      for (auto& p : v)
        if (p.region.fila < 0) p.region.fila = fila;
    }
    return v;
  }

  // Bands cut apart top to bottom; bands that turned out to be plain text on the same kind of
  // background join again into one region, which the engine reads better than loose lines.
  std::vector<Parte> apiladas(const Caja& c, const std::vector<Hueco>& cortes, int profundidad) {
    std::vector<std::vector<Parte>> partes;
    int desde = c.arriba;
    for (std::size_t i = 0; i <= cortes.size(); ++i) {
      const int hasta = i < cortes.size() ? cortes[i].desde - orilla(cortes[i]) : c.abajo;
      auto p = partir({c.izquierda, desde, c.derecha, hasta}, profundidad + 1);
      if (!p.empty()) partes.push_back(std::move(p));
      if (i < cortes.size()) desde = cortes[i].hasta + orilla(cortes[i]);
    }
    std::vector<Parte> v;
    for (auto& p : partes) {
      const bool sola = p.size() == 1 && p[0].hoja;
      if (sola && !v.empty() && v.back().hoja && v.back().region.oscuro == p[0].region.oscuro &&
          std::abs(v.back().region.fondo - p[0].region.fondo) <= 2 * TOLERANCIA_LISO) {
        Caja& u = v.back().region.caja;
        const Caja& n = p[0].region.caja;
        u = {std::min(u.izquierda, n.izquierda), std::min(u.arriba, n.arriba), std::max(u.derecha, n.derecha),
             std::max(u.abajo, n.abajo)};
        continue;
      }
      for (auto& q : p) v.push_back(std::move(q));
      if (!sola) v.back().hoja = false;
    }
    return v;
  }

  // Every cell between the rules holds at most one line of text.
  bool es_rejilla(const Caja& c, const std::vector<Hueco>& reglas_h, const std::vector<Hueco>& reglas_v, int alto_linea) {
    int celdas = 0, sencillas = 0, arriba = c.arriba;
    for (std::size_t i = 0; i <= reglas_h.size(); ++i) {
      const int abajo = i < reglas_h.size() ? reglas_h[i].desde : c.abajo;
      int izquierda = c.izquierda;
      for (std::size_t j = 0; j <= reglas_v.size(); ++j) {
        const int derecha = j < reglas_v.size() ? reglas_v[j].desde : c.derecha;
        const auto b = bandas(perfil_filas(g_, {izquierda, arriba, derecha, abajo}), arriba, std::max(2, alto_linea / 3));
        if (!b.empty()) {
          ++celdas;
          sencillas += b.size() == 1;
        }
        if (j < reglas_v.size()) izquierda = reglas_v[j].hasta;
      }
      if (i < reglas_h.size()) arriba = reglas_h[i].hasta;
    }
    return reglas_h.size() >= 2 && 10 * sencillas >= 9 * celdas;
  }

  // Whether a vertical gap parts two columns that a person reads one after the other. Not when
  // the text on both sides runs in the same rows, as a table's label and value columns do (most
  // lines of the side with fewer stand level with a line of the other), nor when the two sides
  // take turns down the page, as a chat's bubbles do (then the rows between them part them).
  bool columnas_aparte(const Caja& c, const Hueco& h, int* tabla_desde = nullptr) {
    const int franja = 10 * alto_texto_;
    const auto izquierda = lineas_de({c.izquierda, c.arriba, h.desde, c.abajo}, std::max(c.izquierda, h.desde - franja), h.desde);
    const auto derecha = lineas_de({h.hasta, c.arriba, c.derecha, c.abajo}, h.hasta, std::min(c.derecha, h.hasta + franja));
    const auto& pocas = izquierda.size() <= derecha.size() ? izquierda : derecha;
    const auto& muchas = izquierda.size() <= derecha.size() ? derecha : izquierda;
    if (pocas.empty()) return false;
    std::size_t parejas = 0;
    int primera_pareja = c.abajo, ultima_suelta = c.arriba;
    for (const auto& a : pocas) {
      bool pareja = false;
      for (const auto& b : muchas)
        if (!a.marco && !b.marco && a_nivel(a, b)) {
          pareja = true;
          break;
        }
      parejas += pareja;
      if (pareja) primera_pareja = std::min(primera_pareja, a.desde);
      else if (a.desde < primera_pareja) ultima_suelta = std::max(ultima_suelta, a.hasta);
    }
    if (10 * parejas >= 7 * pocas.size()) return false;
    // Lines that pair up only from some row down, every line above them unpaired: blocks side by
    // side over a table, as an invoice's header stands over its customer's data.
    if (tabla_desde && parejas >= 2) {
      bool todas_debajo = true;
      for (const auto& a : pocas) {
        bool pareja = false;
        for (const auto& b : muchas) pareja = pareja || (!a.marco && !b.marco && a_nivel(a, b));
        if (a.desde >= primera_pareja && !pareja) todas_debajo = false;
      }
      if (todas_debajo && ultima_suelta < primera_pareja) *tabla_desde = primera_pareja;
    }
    // Side by side: most of the lines of one side stand beside lines of the other.
    long alto_izquierda = 0, alto_derecha = 0, lado_a_lado = 0;
    for (const auto& a : izquierda) alto_izquierda += a.alto();
    for (const auto& b : derecha) alto_derecha += b.alto();
    for (const auto& a : izquierda)
      for (const auto& b : derecha) lado_a_lado += std::max(0, std::min(a.hasta, b.hasta) - std::max(a.desde, b.desde));
    return 10 * lado_a_lado >= 3 * std::min(alto_izquierda, alto_derecha);
  }

  // The lines of text of one side of a gap. A band taller than a line is split again, on the
  // strip of the side next to the gap, where rows are nearly all background: a JPEG copy's
  // ripples join lines, and an avatar further out joins a name to the line under it. A box drawn
  // with a frame stays whole and pairs with nothing.
  struct LineaDeLado : Banda {
    bool marco = false;
  };
  std::vector<LineaDeLado> lineas_de(const Caja& lado, int franja_desde, int franja_hasta) {
    std::vector<LineaDeLado> v;
    for (const auto& b : bandas(perfil_filas(g_, lado), lado.arriba, std::max(1, alto_texto_ / 4))) {
      const Caja k{lado.izquierda, b.desde, lado.derecha, b.hasta};
      if (2 * b.alto() <= 3 * alto_texto_) {
        v.push_back({b, false});
      } else if (2 * b.alto() > 5 * alto_texto_ && enmarcada(k)) {
        v.push_back({b, true});
      } else {
        const Caja junto{franja_desde, b.desde, franja_hasta, b.hasta};
        for (const auto& l : bandas(perfil_filas_casi(junto), b.desde, std::max(1, alto_texto_ / 4))) v.push_back({l, false});
      }
    }
    return v;
  }

  // Rows where all but a few pixels share one level count as flat.
  std::vector<Linea1D> perfil_filas_casi(const Caja& c) {
    std::vector<Linea1D> p(static_cast<std::size_t>(c.alto()));
    const int permitidos = std::max(2, c.ancho() / 33);
    for (int y = c.arriba; y < c.abajo; ++y) {
      std::array<int, 256> cuenta{};
      for (int x = c.izquierda; x < c.derecha; ++x) ++cuenta[g_(x, y)];
      const int nivel = static_cast<int>(std::max_element(cuenta.begin(), cuenta.end()) - cuenta.begin());
      int fuera = 0;
      for (int v = 0; v < 256; ++v)
        if (std::abs(v - nivel) > TOLERANCIA_LISO) fuera += cuenta[static_cast<std::size_t>(v)];
      p[static_cast<std::size_t>(y - c.arriba)] = {fuera <= permitidos, nivel};
    }
    return p;
  }

  // A box with a frame: flat columns of another level than its background near both its sides.
  bool enmarcada(const Caja& k) {
    Region r;
    r.caja = k;
    fondo_de(g_, r);
    const auto columnas = perfil_columnas(g_, k);
    int primera = -1, ultima = -1;
    for (int i = 0; i < static_cast<int>(columnas.size()); ++i)
      if (columnas[static_cast<std::size_t>(i)].lisa &&
          std::abs(columnas[static_cast<std::size_t>(i)].nivel - r.fondo) > DIFERENCIA_REGLA) {
        if (primera < 0) primera = i;
        ultima = i;
      }
    const int ancho = static_cast<int>(columnas.size());
    return primera >= 0 && primera <= alto_texto_ && ultima >= ancho - 1 - alto_texto_ && ultima - primera >= 2 * alto_texto_;
  }
};

// Connected marks of ink (8-connected), found row by row with a union-find over runs of ink.
struct Marca {
  Caja caja;
  int pixeles = 0;
  bool hueca = false;  // some row crosses it more than once, as the strokes of letters do
  int ultima_fila = -1;
};

struct Tramo {
  int y, x0, x1;  // [x0, x1) on row y
  int marca = -1;
};

std::vector<Marca> marcas(const Gris& g, const Caja& c, int fondo, std::vector<Tramo>& tramos) {
  tramos.clear();
  std::vector<int> inicio_fila(static_cast<std::size_t>(c.alto()) + 1, 0);
  for (int y = c.arriba; y < c.abajo; ++y) {
    inicio_fila[static_cast<std::size_t>(y - c.arriba)] = static_cast<int>(tramos.size());
    const std::uint8_t* fila = &g.px[static_cast<std::size_t>(y) * g.ancho];
    for (int x = c.izquierda; x < c.derecha;) {
      if (std::abs(fila[x] - fondo) <= UMBRAL_TINTA) {
        ++x;
        continue;
      }
      const int x0 = x;
      while (x < c.derecha && std::abs(fila[x] - fondo) > UMBRAL_TINTA) ++x;
      tramos.push_back({y, x0, x});
    }
  }
  inicio_fila[static_cast<std::size_t>(c.alto())] = static_cast<int>(tramos.size());
  std::vector<int> padre(tramos.size());
  std::iota(padre.begin(), padre.end(), 0);
  const auto raiz = [&padre](int i) {
    while (padre[static_cast<std::size_t>(i)] != i) {
      padre[static_cast<std::size_t>(i)] = padre[static_cast<std::size_t>(padre[static_cast<std::size_t>(i)])];
      i = padre[static_cast<std::size_t>(i)];
    }
    return i;
  };
  for (int f = 1; f < c.alto(); ++f) {
    int a = inicio_fila[static_cast<std::size_t>(f - 1)];
    const int a_fin = inicio_fila[static_cast<std::size_t>(f)];
    for (int b = a_fin; b < inicio_fila[static_cast<std::size_t>(f + 1)]; ++b) {
      const Tramo& t = tramos[static_cast<std::size_t>(b)];
      // Runs touch when they overlap or meet at a corner.
      while (a < a_fin && tramos[static_cast<std::size_t>(a)].x1 < t.x0) ++a;
      for (int k = a; k < a_fin && tramos[static_cast<std::size_t>(k)].x0 <= t.x1; ++k) {
        const int ra = raiz(k), rb = raiz(b);
        if (ra != rb) padre[static_cast<std::size_t>(std::max(ra, rb))] = std::min(ra, rb);
      }
    }
  }
  std::vector<int> indice(tramos.size(), -1);
  std::vector<Marca> v;
  for (std::size_t i = 0; i < tramos.size(); ++i) {
    int& k = indice[static_cast<std::size_t>(raiz(static_cast<int>(i)))];
    Tramo& t = tramos[i];
    if (k < 0) {
      k = static_cast<int>(v.size());
      v.push_back({{t.x0, t.y, t.x1, t.y + 1}, 0});
    }
    t.marca = k;
    Marca& m = v[static_cast<std::size_t>(k)];
    if (m.ultima_fila == t.y) m.hueca = true;
    m.ultima_fila = t.y;
    m.caja = {std::min(m.caja.izquierda, t.x0), std::min(m.caja.arriba, t.y), std::max(m.caja.derecha, t.x1),
              std::max(m.caja.abajo, t.y + 1)};
    m.pixeles += t.x1 - t.x0;
  }
  return v;
}

bool dentro(const Caja& a, const Caja& b) {  // a inside b
  return a.izquierda >= b.izquierda && a.derecha <= b.derecha && a.arriba >= b.arriba && a.abajo <= b.abajo;
}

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
    if (c >= '0' && c <= '9') digito = true;
    else if (c != '.' && c != ',' && c != ' ') return false;
  }
  return digito;
}

}  // namespace

Gris _aplanar(const Gris& imagen) {
  std::array<long, 256> cuenta{};
  for (auto v : imagen.px) ++cuenta[v];
  const long total = static_cast<long>(imagen.px.size());
  // The backgrounds: levels that stand above their neighbours and cover a fair part of the image.
  std::vector<int> fondos;
  for (int v = 0; v < 256; ++v) {
    bool pico = 1000 * cuenta[static_cast<std::size_t>(v)] >= 3 * total;
    for (int d = -6; d <= 6 && pico; ++d)
      if (d != 0 && v + d >= 0 && v + d < 256 && cuenta[static_cast<std::size_t>(v + d)] > cuenta[static_cast<std::size_t>(v)]) pico = false;
    if (pico) fondos.push_back(v);
  }
  if (fondos.empty()) return imagen;
  std::array<std::uint8_t, 256> tabla{};
  for (int v = 0; v < 256; ++v) {
    int mejor = v, distancia = 29;
    for (int f : fondos)
      if (std::abs(f - v) < distancia) mejor = f, distancia = std::abs(f - v);
    tabla[static_cast<std::size_t>(v)] = static_cast<std::uint8_t>(mejor);
  }
  Gris g = imagen;
  for (auto& v : g.px) v = tabla[v];
  return g;
}

std::vector<Region> _regiones(const Gris& imagen) {
  std::vector<Region> v;
  if (imagen.ancho <= 0 || imagen.alto <= 0) return v;
  const Gris plano = _aplanar(imagen);
  Partidor p(plano);
  for (auto& parte : p.partir({0, 0, imagen.ancho, imagen.alto})) v.push_back(std::move(parte.region));
  return v;
}

namespace {

double letra_mediana(const std::vector<Marca>& todas) {
  // The height of the marks that hold half the ink: letters, not the specks of a scan's noise
  // (many, but small). Thin upright marks (bars of a barcode, rules, an l) and solid blocks
  // (avatars, icons) say little about the size of the type.
  std::vector<std::pair<int, int>> altos;  // (height, pixels)
  long total = 0;
  for (const auto& m : todas) {
    const int h = m.caja.alto(), w = m.caja.ancho();
    const bool macizo = h >= 8 && 4L * m.pixeles > 3L * h * w;
    if (m.pixeles >= 3 && h >= 3 && h <= 6 * w && !macizo) {
      altos.emplace_back(h, m.pixeles);
      total += m.pixeles;
    }
  }
  if (altos.empty()) return 0;
  std::sort(altos.begin(), altos.end());
  long acumulado = 0;
  for (const auto& [alto, pixeles] : altos)
    if (2 * (acumulado += pixeles) >= total) return alto;
  return altos.back().first;
}

// Runs of ink far longer than any stroke of a letter: the bars of a barcode, the sides of a
// frame, rules and underlines, also where they touch the text.
void borrar_trazos_largos(Gris& g, int fondo, double letra) {
  const auto tinta = [&](int x, int y) { return std::abs(g(x, y) - fondo) > UMBRAL_TINTA; };
  std::vector<std::pair<int, int>> pintar;  // (x, y) of each pixel to paint
  // Along each line of one direction, the runs of ink at least `largo` long.
  const auto recorrer = [&](bool columnas, int largo) {
    const int lineas = columnas ? g.ancho : g.alto, largo_linea = columnas ? g.alto : g.ancho;
    for (int i = 0; i < lineas; ++i)
      for (int k = 0; k < largo_linea;) {
        const auto en = [&](int j) { return columnas ? tinta(i, j) : tinta(j, i); };
        if (!en(k)) {
          ++k;
          continue;
        }
        int z = k;
        while (z < largo_linea && en(z)) ++z;
        if (z - k >= largo)
          for (int j = k; j < z; ++j) pintar.emplace_back(columnas ? i : j, columnas ? j : i);
        k = z;
      }
  };
  recorrer(true, static_cast<int>(4.5 * letra));
  recorrer(false, static_cast<int>(8 * letra));
  for (const auto& [x, y] : pintar) g(x, y) = static_cast<std::uint8_t>(fondo);
}

}  // namespace

Recorte _recortar(const Gris& imagen, const Region& region) {
  Recorte r;
  const Caja& c = region.caja;
  const std::uint8_t fondo = static_cast<std::uint8_t>(region.fondo);
  Gris w(c.ancho(), c.alto(), fondo);
  for (int y = c.arriba; y < c.abajo; ++y)
    std::copy_n(&imagen.px[static_cast<std::size_t>(y) * imagen.ancho + c.izquierda], c.ancho(),
                &w.px[static_cast<std::size_t>(y - c.arriba) * w.ancho]);
  const Caja todo{0, 0, w.ancho, w.alto};
  std::vector<Tramo> tramos;
  auto todas = marcas(w, todo, region.fondo, tramos);
  double letra = letra_mediana(todas);
  // Nothing this low can be read: the edge of a button, the corner of a bubble.
  if (c.alto() < std::max(6, region.alto_texto / 2)) todas.clear();

  // A solid shape that fills its box (an avatar, a button) on another background: what differs
  // from its colour is only the outside showing at its edges.
  std::array<int, 256> fuera{};
  const int y0 = std::max(0, c.arriba - 1), y1 = std::min(imagen.alto - 1, c.abajo);
  const int x0 = std::max(0, c.izquierda - 1), x1 = std::min(imagen.ancho - 1, c.derecha);
  for (int x = x0; x <= x1; ++x) ++fuera[imagen(x, y0)], ++fuera[imagen(x, y1)];
  for (int y = y0; y <= y1; ++y) ++fuera[imagen(x0, y)], ++fuera[imagen(x1, y)];
  const int exterior = static_cast<int>(std::max_element(fuera.begin(), fuera.end()) - fuera.begin());
  const bool esquinas = std::abs(exterior - region.fondo) > UMBRAL_TINTA &&
                        std::all_of(todas.begin(), todas.end(), [&](const Marca& m) {
                          return m.caja.izquierda == 0 || m.caja.derecha == w.ancho || m.caja.arriba == 0 ||
                                 m.caja.abajo == w.alto;
                        });
  // A picture (a photo, a barcode, the stamp's PDF417): ink over most of its box, as no text is.
  long tinta_total = 0;
  for (const auto& m : todas) tinta_total += m.pixeles;
  const bool imagen_sin_texto = 100 * tinta_total > 42L * w.ancho * w.alto && w.alto > 2 * region.alto_texto;
  if (esquinas || imagen_sin_texto || todas.empty() || letra <= 0) {
    r.imagen = Gris(c.ancho(), c.alto(), static_cast<std::uint8_t>(region.oscuro ? 255 - region.fondo : region.fondo));
    return r;
  }
  borrar_trazos_largos(w, region.fondo, letra);
  todas = marcas(w, todo, region.fondo, tramos);
  letra = letra_mediana(todas);
  r.altura_letra = letra;
  r.margen = std::max(4, static_cast<int>(letra));

  // What else is not text: frames around text, pictures and round avatars.
  // Whether a mark is solid: each row and each column of it crosses it once, as no letter but a
  // dot does (an E's columns cross three bars, an O's rows two sides).
  const auto macizo = [&](std::size_t i) {
    const Marca& m = todas[i];
    if (m.hueca) return false;
    std::vector<std::uint8_t> mapa(static_cast<std::size_t>(m.caja.ancho()) * m.caja.alto(), 0);
    for (const auto& t : tramos)
      if (t.marca == static_cast<int>(i))
        std::fill_n(&mapa[static_cast<std::size_t>(t.y - m.caja.arriba) * m.caja.ancho() + (t.x0 - m.caja.izquierda)],
                    t.x1 - t.x0, 1);
    for (int x = 0; x < m.caja.ancho(); ++x) {
      int tramos_columna = 0;
      for (int y = 0; y < m.caja.alto(); ++y) {
        const bool dentro = mapa[static_cast<std::size_t>(y) * m.caja.ancho() + x];
        if (dentro && (y == 0 || !mapa[static_cast<std::size_t>(y - 1) * m.caja.ancho() + x])) ++tramos_columna;
      }
      if (tramos_columna > 1) return false;
    }
    return true;
  };
  std::vector<bool> borrar(todas.size(), false);
  if (letra > 0) {
    for (std::size_t i = 0; i < todas.size(); ++i) {
      const Caja& k = todas[i].caja;
      const double h = k.alto(), w_ = k.ancho();
      const double lleno = todas[i].pixeles / std::max(1.0, h * w_);
      const bool grande = h > 4 * letra;
      // Discs and squares: avatars, bullets, the buttons of a title bar; no letter is that solid.
      const bool mancha = h >= 8 && lleno > 0.65 && w_ > 0.6 * h && w_ < 1.6 * h && macizo(i);
      bool marco = false;
      if (h >= 1.8 * letra && w_ >= 1.8 * letra) {
        int adentro = 0;
        for (std::size_t j = 0; j < todas.size() && adentro < 2; ++j)
          if (j != i && dentro(todas[j].caja, k)) ++adentro;
        marco = adentro >= 2;
      }
      borrar[i] = grande || mancha || marco;
    }
  }

  const int m = r.margen;
  r.imagen = Gris(c.ancho() + 2 * m, c.alto() + 2 * m, fondo);
  for (int y = 0; y < w.alto; ++y)
    std::copy_n(&w.px[static_cast<std::size_t>(y) * w.ancho], w.ancho,
                &r.imagen.px[static_cast<std::size_t>(y + m) * r.imagen.ancho + m]);
  for (const auto& t : tramos)
    if (borrar[static_cast<std::size_t>(t.marca)])
      std::fill_n(&r.imagen.px[static_cast<std::size_t>(t.y + m) * r.imagen.ancho + (t.x0 + m)], t.x1 - t.x0, fondo);
  for (std::size_t i = 0; i < todas.size(); ++i) {
    const Caja& k = todas[i].caja;
    if (!borrar[i] && todas[i].pixeles >= 3) r.tinta.push_back({k.izquierda + m, k.arriba + m, k.derecha + m, k.abajo + m});
  }
  if (region.oscuro)
    for (auto& p : r.imagen.px) p = static_cast<std::uint8_t>(255 - p);
  return r;
}

std::vector<Recorte> _trozos(const Recorte& r, int alto_maximo) {
  const Gris& g = r.imagen;
  if (g.alto <= alto_maximo || g.ancho == 0) return {r};
  const std::uint8_t fondo = g.px[0];  // the margin is background
  std::vector<bool> vacia(static_cast<std::size_t>(g.alto));
  for (int y = 0; y < g.alto; ++y) {
    const std::uint8_t* fila = &g.px[static_cast<std::size_t>(y) * g.ancho];
    vacia[static_cast<std::size_t>(y)] = std::all_of(fila, fila + g.ancho, [fondo](std::uint8_t v) { return v == fondo; });
  }
  // Each piece ends in the middle of the last run of empty rows that keeps it low enough, and the
  // next one starts on that row; a piece with none ends at the limit, as a picture would.
  std::vector<std::pair<int, int>> cortes;
  for (int desde = 0; desde < g.alto;) {
    if (g.alto - desde <= alto_maximo) {
      cortes.emplace_back(desde, g.alto);
      break;
    }
    int corte = desde + alto_maximo - 1;
    for (int y = desde + alto_maximo - 1; y > desde + alto_maximo / 2; --y)
      if (vacia[static_cast<std::size_t>(y)]) {
        int primera = y;
        while (primera > desde + 1 && vacia[static_cast<std::size_t>(primera - 1)]) --primera;
        corte = (primera + y) / 2;
        break;
      }
    cortes.emplace_back(desde, corte + 1);
    desde = corte;
  }
  std::vector<Recorte> v;
  for (const auto& [desde, hasta] : cortes) {
    Recorte t;
    t.margen = r.margen;
    t.altura_letra = r.altura_letra;
    t.arriba = r.arriba + desde;
    t.imagen = Gris(g.ancho, hasta - desde);
    std::copy_n(&g.px[static_cast<std::size_t>(desde) * g.ancho], t.imagen.px.size(), t.imagen.px.begin());
    for (const auto& k : r.tinta)
      if ((k.arriba + k.abajo) / 2 >= desde && (k.arriba + k.abajo) / 2 < hasta)
        t.tinta.push_back({k.izquierda, k.arriba - desde, k.derecha, k.abajo - desde});
    if (!t.tinta.empty()) v.push_back(std::move(t));
  }
  return v;
}

double _escala_para(double altura_letra) {
  // The engine reads best with letters of about this many pixels; screens draw them far smaller.
  constexpr double LETRA_IDEAL = 18.0;
  if (altura_letra <= 0) return 2.0;
  return std::clamp(LETRA_IDEAL / altura_letra, 1.0, 4.0);
}

double _cobertura(const std::vector<Caja>& tinta, const std::vector<Palabra>& palabras) {
  long total = 0, cubierta = 0;
  for (const auto& t : tinta) {
    const long area = static_cast<long>(t.ancho()) * t.alto();
    total += area;
    const int cx = (t.izquierda + t.derecha) / 2, cy = (t.arriba + t.abajo) / 2;
    for (const auto& p : palabras)
      if (cx >= p.caja.izquierda && cx < p.caja.derecha && cy >= p.caja.arriba && cy < p.caja.abajo) {
        cubierta += area;
        break;
      }
  }
  return total ? static_cast<double>(cubierta) / static_cast<double>(total) : 1.0;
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
      if (std::abs(b.izquierda - columnas[c].izquierda) <= tolerancia || std::abs(b.derecha - columnas[c].derecha) <= tolerancia)
        columna[k] = static_cast<int>(c);
    }
    if (columna[k] < 0) {
      columna[k] = static_cast<int>(columnas.size());
      columnas.push_back(b);
    }
  }
  const auto col = [&](const Trozo& t) { return static_cast<std::size_t>(columna[static_cast<std::size_t>(t.bloque)]); };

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
    std::stable_sort(fila.begin(), fila.end(), [](const Trozo* a, const Trozo* b) { return a->izquierda < b->izquierda; });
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
