// The hotkey text of the settings, read into modifiers and one key, the same on every system;
// each system's listener turns the result into its own key codes.
#include "captura/atajo.h"

#include "captura/atajo/interno.h"
#include "captura/atajo/teclas.h"
#include "captura/util/texto.h"

#include <algorithm>
#include <stdexcept>
#include <string_view>

namespace captura::atajo {

#define CAPTURA_NOMBRE(nombre, x11, macos, windows, xkb, qt, qt_codigo) nombre,
const char* const TECLAS_NOMBRADAS[] = {CAPTURA_TECLAS_NOMBRADAS(CAPTURA_NOMBRE)};
#undef CAPTURA_NOMBRE
const std::size_t N_TECLAS_NOMBRADAS = std::size(TECLAS_NOMBRADAS);

namespace {

struct NombreModificador {
  std::string_view nombre;
  Modificador modificador;
};

// "<super>" and "<win>" are the same key as "<cmd>" under the names other keyboards print on it.
constexpr NombreModificador MODIFICADORES[] = {
    {"ctrl", CTRL}, {"alt", ALT}, {"shift", SHIFT}, {"cmd", CMD}, {"super", CMD}, {"win", CMD},
};

std::string _teclas_conocidas() {
  std::string lista = "<f1> a <f24>";
  for (std::size_t i = 0; i < N_TECLAS_NOMBRADAS; ++i) {
    const std::string_view n = TECLAS_NOMBRADAS[i];
    if (n.size() >= 2 && n[0] == 'f' && n[1] >= '0' && n[1] <= '9') continue;
    lista += ", <" + std::string(n) + ">";
  }
  return lista;
}

bool _imprimible(char32_t c) {
  return c >= 0x20 && c != 0x7f && !(c >= 0x80 && c < 0xa0) && c != 0xfffd && !util::es_espacio(c);
}

}  // namespace

Combinacion leer_atajo(const std::string& texto) {
  const auto falla = [&](const std::string& motivo) {
    return std::runtime_error("El atajo \"" + texto + "\" no sirve: " + motivo + ".");
  };
  if (util::recortar(texto).empty())
    throw std::runtime_error("El atajo está vacío: escribe una combinación como <ctrl>+<alt>+<shift>+s.");

  const std::u32string p = util::a_puntos(texto);
  const auto saltar_blancos = [&](std::size_t i) {
    while (i < p.size() && util::es_espacio(p[i])) ++i;
    return i;
  };

  Combinacion c;
  bool hay_tecla = false;
  std::string anterior, parte_tecla;  // as written, for messages
  std::size_t i = saltar_blancos(0);
  while (i < p.size()) {
    const std::size_t cierre = p[i] == U'<' ? p.find(U'>', i + 1) : std::u32string::npos;
    std::string parte, tecla;
    bool nombrada = false;
    if (cierre != std::u32string::npos) {
      parte = util::a_utf8(p.substr(i, cierre - i + 1));
      const std::string nombre = util::minusculas_ascii(util::a_utf8(p.substr(i + 1, cierre - i - 1)));
      i = cierre + 1;
      const auto* m = std::find_if(std::begin(MODIFICADORES), std::end(MODIFICADORES),
                                   [&](const NombreModificador& x) { return x.nombre == nombre; });
      if (m != std::end(MODIFICADORES)) {
        if (c.modificadores & m->modificador) throw falla("repite " + parte);
        c.modificadores |= m->modificador;
      } else if (std::find(TECLAS_NOMBRADAS, TECLAS_NOMBRADAS + N_TECLAS_NOMBRADAS, nombre) !=
                 TECLAS_NOMBRADAS + N_TECLAS_NOMBRADAS) {
        tecla = nombre;
        nombrada = true;
      } else {
        throw falla(parte + " no es una tecla conocida (modificadores: <ctrl>, <alt>, <shift>, <cmd>; teclas: " +
                    _teclas_conocidas() + "; o un carácter, como s)");
      }
    } else {
      const char32_t ch = p[i++];
      parte = util::a_utf8(std::u32string(1, ch));
      if (!_imprimible(ch)) throw falla("tiene un carácter que no es una tecla; el espacio se escribe <space>");
      // "S" names the same key as "s": shift is a modifier of its own.
      const std::string baja = util::minusculas(parte);
      tecla = util::contar_caracteres(baja) == 1 ? baja : parte;
    }
    if (!tecla.empty()) {
      if (hay_tecla)
        throw falla("tiene dos teclas, " + parte_tecla + " y " + parte + "; lleva modificadores y una sola tecla");
      hay_tecla = true;
      parte_tecla = parte;
      c.tecla = tecla;
      c.nombrada = nombrada;
    }
    anterior = parte;

    i = saltar_blancos(i);
    if (i == p.size()) break;
    if (p[i] != U'+')
      throw falla("falta un + después de " + anterior + " (los modificadores van entre < >, como <ctrl>+<alt>+s)");
    i = saltar_blancos(i + 1);
    if (i == p.size()) throw falla("termina en + sin una tecla después");
  }
  if (!hay_tecla) throw falla("le falta la tecla; tiene solo modificadores");
  return c;
}

namespace detalle {

std::vector<AtajoLeido> _leer_atajos(const std::map<std::string, Accion>& atajos) {
  std::vector<AtajoLeido> leidos;
  for (const auto& [texto, accion] : atajos) {
    AtajoLeido a{texto, leer_atajo(texto), accion};
    for (const auto& otro : leidos)
      if (otro.combinacion == a.combinacion)
        throw std::runtime_error("Los atajos \"" + otro.texto + "\" y \"" + texto + "\" son la misma combinación.");
    leidos.push_back(std::move(a));
  }
  return leidos;
}

}  // namespace detalle

}  // namespace captura::atajo
