// libX11 opened once for the whole program, with its per-connection error handlers (see x11.h).
#include "captura/util/x11.h"

#include <map>
#include <mutex>

namespace captura::util {

namespace {

// Our connections; never destroyed, since a handler may run on a thread that outlives main.
struct Conexiones {
  std::mutex turno;
  std::map<Display*, AvisosX11*> avisos;
};
Conexiones& conexiones() {
  static Conexiones& c = *new Conexiones;
  return c;
}
XErrorHandler g_error_anterior = nullptr;
XIOErrorHandler g_es_anterior = nullptr;

AvisosX11* avisos_de(Display* d) {
  Conexiones& c = conexiones();
  std::lock_guard<std::mutex> l(c.turno);
  const auto it = c.avisos.find(d);
  return it == c.avisos.end() ? nullptr : it->second;
}

// A refused grab (BadAccess when another program holds the key) or a failed image read would
// otherwise reach Xlib's default handler, which ends the process.
int al_error(Display* d, XErrorEvent* e) {
  if (AvisosX11* a = avisos_de(d)) {
    int ninguno = 0;
    a->error.compare_exchange_strong(ninguno, e->error_code);
    return 0;
  }
  return g_error_anterior ? g_error_anterior(d, e) : 0;
}

int al_error_es(Display* d) {
  if (AvisosX11* a = avisos_de(d)) {
    a->perdida = true;
    return 0;
  }
  return g_es_anterior ? g_es_anterior(d) : 0;
}

void al_salir_es(Display*, void* dato) { static_cast<AvisosX11*>(dato)->perdida = true; }

}  // namespace

const X11& x11() {
  static const X11& x = *abrir_componente<X11>({"libX11.so.6", "libX11.so"}, [](X11& x) {
    CAPTURA_RESOLVER_LISTA(x, CAPTURA_FUNCIONES_DE_X11);
    CAPTURA_RESOLVER_LISTA_OPCIONAL(x, CAPTURA_FUNCIONES_OPCIONALES_DE_X11);
    x.XInitThreads();
    g_error_anterior = x.XSetErrorHandler(al_error);
    g_es_anterior = x.XSetIOErrorHandler(al_error_es);
  });
  return x;
}

void registrar_conexion_x11(Display* conexion, AvisosX11& avisos) {
  {
    Conexiones& c = conexiones();
    std::lock_guard<std::mutex> l(c.turno);
    c.avisos[conexion] = &avisos;
  }
  if (x11().XSetIOErrorExitHandler) x11().XSetIOErrorExitHandler(conexion, al_salir_es, &avisos);
}

void olvidar_conexion_x11(Display* conexion, const AvisosX11& avisos) {
  Conexiones& c = conexiones();
  std::lock_guard<std::mutex> l(c.turno);
  // A connection opened since, at the same address, keeps its own registration.
  if (const auto it = c.avisos.find(conexion); it != c.avisos.end() && it->second == &avisos) c.avisos.erase(it);
}

}  // namespace captura::util
