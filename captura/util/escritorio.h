// Which Linux desktop the session runs and whether it is Wayland or X11, read from the session's
// variables once for the screen tools, the foreground application and the hotkey.
#pragma once

namespace captura::util {

enum class Escritorio { gnome, kde, wlroots, otro };
enum class TipoDeSesion { wayland, x11, desconocida };
struct SesionGrafica {
  Escritorio escritorio = Escritorio::otro;
  TipoDeSesion tipo = TipoDeSesion::desconocida;
};

// Wayland when WAYLAND_DISPLAY has a value or XDG_SESSION_TYPE says so, else X11 when DISPLAY has
// one or XDG_SESSION_TYPE says x11; the desktop is the first name of XDG_CURRENT_DESKTOP we know
// ("ubuntu:GNOME" is GNOME), or wlroots when only SWAYSOCK tells.
SesionGrafica sesion_grafica();

}  // namespace captura::util
