// libX11 for the whole program, opened at run time: the screen grabber and the hotkey listener
// share one holder and one error handler, which keeps each error for the connection it concerns.
#pragma once

#include "captura/util/biblioteca.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>

namespace captura::util {

struct X11 : Componente {
  CAPTURA_FUNCION(XInitThreads);
  CAPTURA_FUNCION(XOpenDisplay);
  CAPTURA_FUNCION(XCloseDisplay);
  CAPTURA_FUNCION(XDisplayName);
  CAPTURA_FUNCION(XConnectionNumber);
  CAPTURA_FUNCION(XDefaultRootWindow);
  CAPTURA_FUNCION(XGetWindowAttributes);
  CAPTURA_FUNCION(XGetImage);
  CAPTURA_FUNCION(XKeysymToKeycode);
  CAPTURA_FUNCION(XkbKeycodeToKeysym);
  CAPTURA_FUNCION(XkbSetDetectableAutoRepeat);
  CAPTURA_FUNCION(XGetModifierMapping);
  CAPTURA_FUNCION(XFreeModifiermap);
  CAPTURA_FUNCION(XRefreshKeyboardMapping);
  CAPTURA_FUNCION(XGrabKey);
  CAPTURA_FUNCION(XUngrabKey);
  CAPTURA_FUNCION(XSync);
  CAPTURA_FUNCION(XPending);
  CAPTURA_FUNCION(XNextEvent);
  CAPTURA_FUNCION(XSetErrorHandler);
  CAPTURA_FUNCION(XSetIOErrorHandler);
  CAPTURA_FUNCION(XGetErrorText);
  // Only in libX11 1.8 and later: lets a lost connection end its user instead of the process.
  CAPTURA_FUNCION(XSetIOErrorExitHandler);
};

// libX11, opened once: XInitThreads before any other call, since the listener's thread and a
// capture's grab may use Xlib at once, and our error handlers installed in place of Xlib's,
// which end the whole process.
const X11& x11();

// What Xlib reports about one of our connections: the first protocol error since `error` was
// last cleared, and whether the server went away.
struct AvisosX11 {
  std::atomic<int> error{0};
  std::atomic<bool> perdida{false};
};

// While registered, the errors of this connection go to `avisos`; an unregistered connection's
// go to the handlers that were there before. Forget a connection after closing it.
void registrar_conexion_x11(Display* conexion, AvisosX11& avisos);
void olvidar_conexion_x11(Display* conexion, const AvisosX11& avisos);

}  // namespace captura::util
