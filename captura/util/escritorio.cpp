// The session's desktop and kind (see escritorio.h), from its environment variables.
#include "captura/util/escritorio.h"

#include "captura/util/sistema.h"
#include "captura/util/texto.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace captura::util {

namespace {

// XDG_CURRENT_DESKTOP's names, lower-cased, for each desktop.
struct NombreDeEscritorio {
  std::string_view nombre;
  Escritorio escritorio;
};
constexpr NombreDeEscritorio NOMBRES_DE_ESCRITORIO[] = {
    {"gnome", Escritorio::gnome},   {"gnome-classic", Escritorio::gnome}, {"gnome-flashback", Escritorio::gnome},
    {"kde", Escritorio::kde},       {"sway", Escritorio::wlroots},        {"hyprland", Escritorio::wlroots},
    {"river", Escritorio::wlroots}, {"wayfire", Escritorio::wlroots},     {"labwc", Escritorio::wlroots},
    {"dwl", Escritorio::wlroots},   {"wlroots", Escritorio::wlroots},
};

}  // namespace

SesionGrafica sesion_grafica() {
  const auto con_valor = [](const char* clave) {
    const auto v = util::variable(clave);
    return v && !v->empty();
  };
  SesionGrafica s;
  const std::string tipo = util::minusculas_ascii(util::variable("XDG_SESSION_TYPE").value_or(""));
  if (con_valor("WAYLAND_DISPLAY") || tipo == "wayland")
    s.tipo = TipoDeSesion::wayland;
  else if (con_valor("DISPLAY") || tipo == "x11")
    s.tipo = TipoDeSesion::x11;
  // A list such as "ubuntu:GNOME"; the first name we know decides.
  const std::string lista = util::minusculas_ascii(util::variable("XDG_CURRENT_DESKTOP").value_or(""));
  std::size_t inicio = 0;
  bool conocido = false;
  while (!conocido && inicio <= lista.size()) {
    const std::size_t fin = std::min(lista.find(':', inicio), lista.size());
    const std::string_view nombre = std::string_view(lista).substr(inicio, fin - inicio);
    for (const auto& n : NOMBRES_DE_ESCRITORIO)
      if (n.nombre == nombre) {
        s.escritorio = n.escritorio;
        conocido = true;
        break;
      }
    inicio = fin + 1;
  }
  if (!conocido && con_valor("SWAYSOCK")) s.escritorio = Escritorio::wlroots;
  return s;
}

}  // namespace captura::util
