// The global-hotkey listener on Linux: passive key grabs on the X11 root window over libX11,
// opened at run time, watched by a thread that blocks on the connection and on a stop pipe.
#include "captura/atajo.h"

#include "captura/atajo/interno.h"
#include "captura/atajo/teclas.h"
#include "captura/util/interrupcion.h"
#include "captura/util/texto.h"
#include "captura/util/x11.h"

#include <X11/keysym.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <set>
#include <stdexcept>
#include <thread>
#include <unistd.h>
#include <vector>

namespace captura::atajo {

struct Oyente {
  struct Registro : detalle::AtajoLeido {
    KeyCode codigo = 0;
    unsigned mascara = 0;
  };
  std::vector<Registro> registros;
  Display* d = nullptr;
  unsigned relevantes = 0;          // the modifier bits that tell one combination from another
  std::vector<unsigned> variantes;  // every mix of the lock keys, grabbed alongside
  int parar[2] = {-1, -1};          // written by detener, read by the listener's thread
  int fin[2] = {-1, -1};            // written by the thread as it ends, read by esperar
  std::thread hilo;
  std::exception_ptr error;
  util::AvisosX11 avisos;  // a refused grab, a connection lost

  ~Oyente();
};

namespace {

using util::X11;

// The connection opened to find out whether there is a display, kept for the first listener:
// an X server whose last client leaves resets itself and drops whoever connects meanwhile.
std::mutex g_reservada_turno;
Display* g_reservada = nullptr;

const X11& _x11() {
  const X11& x = util::x11();
  if (!x)
    throw std::runtime_error(
        util::mensaje_de_falta(x, "Falta libX11 para escuchar el atajo. Instálalo con: sudo apt install libx11-6"));
  return x;
}

Display* _abrir_pantalla(const X11& x) {
  if (Display* d = x.XOpenDisplay(nullptr)) return d;
  const std::string nombre = x.XDisplayName(nullptr);
  if (nombre.empty())
    throw std::runtime_error("No hay una sesión gráfica X11 para escuchar el atajo: la variable DISPLAY está vacía.");
  throw std::runtime_error("No se pudo abrir la pantalla X11 \"" + nombre + "\" para escuchar el atajo.");
}

// The modifier bit that carries one of these keys on this keyboard, or `defecto`.
unsigned _mascara_de(const X11& x, Display* d, std::initializer_list<KeySym> simbolos, unsigned defecto) {
  XModifierKeymap* mapa = x.XGetModifierMapping(d);
  if (!mapa) return defecto;
  unsigned mascara = 0;
  // Rows 0 to 2 are Shift, Lock and Control; the keys we look for live among Mod1 to Mod5.
  for (int fila = 3; fila < 8 && !mascara; ++fila) {
    for (int k = 0; k < mapa->max_keypermod && !mascara; ++k) {
      const KeyCode codigo = mapa->modifiermap[fila * mapa->max_keypermod + k];
      if (!codigo) continue;
      for (KeySym s : simbolos)
        if (x.XKeysymToKeycode(d, s) == codigo) mascara = 1u << fila;
    }
  }
  x.XFreeModifiermap(mapa);
  return mascara ? mascara : defecto;
}

// Grabs every registered combination with every mix of the lock keys, since a grab matches
// the exact modifier state and NumLock or CapsLock left on would otherwise hide the hotkey.
void _agarrar(const X11& x, Oyente& o) {
  Display* d = o.d;
  const Window raiz = x.XDefaultRootWindow(d);
  const unsigned alt = _mascara_de(x, d, {XK_Alt_L, XK_Alt_R}, Mod1Mask);
  const unsigned super = _mascara_de(x, d, {XK_Super_L, XK_Super_R}, Mod4Mask);
  const unsigned num = _mascara_de(x, d, {XK_Num_Lock}, 0);
  const unsigned despl = _mascara_de(x, d, {XK_Scroll_Lock}, 0);
  o.relevantes = ControlMask | ShiftMask | alt | super;
  std::set<unsigned> variantes;
  for (unsigned bloq : {0u, static_cast<unsigned>(LockMask)})
    for (unsigned n : {0u, num})
      for (unsigned s : {0u, despl}) variantes.insert((bloq | n | s) & ~o.relevantes);
  o.variantes.assign(variantes.begin(), variantes.end());
  const auto comprobar_conexion = [&] {
    if (o.avisos.perdida)
      throw std::runtime_error("Se cortó la conexión con la pantalla X11 mientras se registraba el atajo.");
  };
  comprobar_conexion();

  for (auto& r : o.registros) {
    const KeySym simbolo = detalle::_simbolo_x11(r.combinacion);
    r.codigo = x.XKeysymToKeycode(d, simbolo);
    if (!r.codigo) {
      comprobar_conexion();
      throw std::runtime_error("La tecla del atajo \"" + r.texto + "\" no está en el teclado de esta pantalla.");
    }
    const unsigned m = r.combinacion.modificadores;
    r.mascara = (m & CTRL ? ControlMask : 0) | (m & SHIFT ? ShiftMask : 0) | (m & ALT ? alt : 0) |
                (m & CMD ? super : 0);
    // A character typed with shift on this keyboard ("+" on many) needs shift held as well.
    if (!r.combinacion.nombrada && x.XkbKeycodeToKeysym(d, r.codigo, 0, 0) != simbolo &&
        x.XkbKeycodeToKeysym(d, r.codigo, 0, 1) == simbolo)
      r.mascara |= ShiftMask;

    o.avisos.error = 0;
    for (unsigned v : o.variantes) x.XGrabKey(d, r.codigo, r.mascara | v, raiz, False, GrabModeAsync, GrabModeAsync);
    // The server answers a refused grab asynchronously: wait for it here, for this hotkey.
    x.XSync(d, False);
    comprobar_conexion();
    const int error = o.avisos.error;
    if (!error) continue;
    for (const auto& hecho : o.registros) {
      if (hecho.codigo) x.XUngrabKey(d, hecho.codigo, AnyModifier, raiz);
      if (&hecho == &r) break;
    }
    x.XSync(d, False);
    if (error == BadAccess)
      throw std::runtime_error("El atajo \"" + r.texto +
                               "\" ya lo usa otro programa: elige otra combinación en CAPTURA_ATAJO.");
    char texto[256] = "";
    x.XGetErrorText(d, error, texto, sizeof texto);
    throw std::runtime_error("No se pudo registrar el atajo \"" + r.texto + "\": " + texto);
  }
}

void _soltar(const X11& x, Oyente& o) {
  const Window raiz = x.XDefaultRootWindow(o.d);
  for (const auto& r : o.registros)
    if (r.codigo) x.XUngrabKey(o.d, r.codigo, AnyModifier, raiz);
}

void _bucle(const X11& x, Oyente& o) {
  Display* d = o.d;
  Bool soportado = False;
  // Holding the keys down then reads as one press: repeats arrive without a release between them.
  x.XkbSetDetectableAutoRepeat(d, True, &soportado);
  std::set<KeyCode> abajo;
  pollfd fds[2] = {{x.XConnectionNumber(d), POLLIN, 0}, {o.parar[0], POLLIN, 0}};
  while (!o.avisos.perdida) {
    while (!o.avisos.perdida && x.XPending(d) > 0) {
      XEvent ev;
      x.XNextEvent(d, &ev);
      if (ev.type == KeyPress) {
        const KeyCode codigo = static_cast<KeyCode>(ev.xkey.keycode);
        if (!abajo.insert(codigo).second) continue;
        for (const auto& r : o.registros)
          if (r.codigo == codigo && r.mascara == (ev.xkey.state & o.relevantes)) r.accion();
      } else if (ev.type == KeyRelease) {
        abajo.erase(static_cast<KeyCode>(ev.xkey.keycode));
      } else if (ev.type == MappingNotify && ev.xmapping.request != MappingPointer) {
        // Another keyboard layout moves keys to other codes: grab them again where they are now.
        x.XRefreshKeyboardMapping(&ev.xmapping);
        _soltar(x, o);
        _agarrar(x, o);
        abajo.clear();
      }
    }
    if (o.avisos.perdida) break;
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error(std::string("El atajo dejó de escucharse: ") + std::strerror(errno));
    }
    if (fds[1].revents) break;
    // The server closed the connection: end here when nothing is left to read, before Xlib
    // meets the end of the stream and calls it fatal.
    const short r = fds[0].revents;
    if ((r & (POLLERR | POLLNVAL)) || ((r & POLLHUP) && !(r & POLLIN))) o.avisos.perdida = true;
  }
}

void _tubo(int t[2]) {
  if (pipe2(t, O_CLOEXEC | O_NONBLOCK) != 0)
    throw std::runtime_error(std::string("No se pudo preparar el atajo: ") + std::strerror(errno));
}

}  // namespace

namespace detalle {

unsigned long _simbolo_x11(const Combinacion& c) {
  if (!c.nombrada) {
    const std::u32string p = util::a_puntos(c.tecla);
    const char32_t cp = p.empty() ? 0 : p[0];
    // Latin-1 keysyms are the code points themselves; every other character has its Unicode keysym.
    if ((cp >= 0x20 && cp < 0x7f) || (cp >= 0xa0 && cp <= 0xff)) return cp;
    return 0x01000000ul | cp;
  }
#define CAPTURA_X11(nombre, x11, macos, windows, xkb, qt, qt_codigo) {nombre, x11},
  static const std::pair<const char*, KeySym> TABLA[] = {CAPTURA_TECLAS_NOMBRADAS(CAPTURA_X11)};
#undef CAPTURA_X11
  for (const auto& [nombre, simbolo] : TABLA)
    if (c.tecla == nombre) return simbolo;
  return NoSymbol;
}

}  // namespace detalle

Oyente::~Oyente() {
  detener(*this);
  for (int* t : {parar, fin})
    for (int i = 0; i < 2; ++i)
      if (t[i] >= 0) close(t[i]);
}

void SoltarOyente::operator()(Oyente* o) const noexcept { delete o; }

void comprobar_componente() {
  const X11& x = _x11();
  Display* d = _abrir_pantalla(x);
  std::lock_guard<std::mutex> l(g_reservada_turno);
  if (g_reservada)
    x.XCloseDisplay(d);
  else
    g_reservada = d;
}

Escucha crear_oyente(const std::map<std::string, Accion>& atajos) {
  Escucha o(new Oyente);
  for (auto& a : detalle::_leer_atajos(atajos)) o->registros.push_back({std::move(a)});
  return o;
}

void iniciar(Oyente& o) {
  if (o.hilo.joinable() || o.d) throw std::runtime_error("El atajo ya está escuchando.");
  const X11& x = _x11();
  {
    std::lock_guard<std::mutex> l(g_reservada_turno);
    std::swap(o.d, g_reservada);
  }
  if (!o.d) o.d = _abrir_pantalla(x);
  util::registrar_conexion_x11(o.d, o.avisos);
  _agarrar(x, o);
  _tubo(o.parar);
  _tubo(o.fin);
  // The thread inherits this mask: the ending signals must reach only the main thread.
  const util::HilosSinInterrupcion sin_senales;
  o.hilo = std::thread([&o, &x] {
    try {
      _bucle(x, o);
    } catch (...) {
      // A connection lost halfway through ends the listener as quietly as one lost while idle.
      if (!o.avisos.perdida) o.error = std::current_exception();
    }
    const char c = 1;
    [[maybe_unused]] auto n = write(o.fin[1], &c, 1);
  });
}

void esperar(Oyente& o) {
  if (!o.hilo.joinable()) return;
  pollfd fds[2] = {{util::descriptor_interrupcion(), POLLIN, 0}, {o.fin[0], POLLIN, 0}};
  for (;;) {
    util::comprobar_interrupcion();
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error(std::string("No se pudo esperar el atajo: ") + std::strerror(errno));
    }
    util::comprobar_interrupcion();
    if (fds[1].revents) break;
  }
  o.hilo.join();
  if (o.error) std::rethrow_exception(o.error);
}

void detener(Oyente& o) noexcept {
  detalle::_despertar_y_esperar(o.hilo, o.parar[1]);
  if (!o.d) return;
  // Closing the connection releases every grab with it. After a lost connection Xlib has
  // nothing left to close, and asking it to could be fatal.
  if (!o.avisos.perdida) util::x11().XCloseDisplay(o.d);
  util::olvidar_conexion_x11(o.d, o.avisos);
  o.d = nullptr;
}

}  // namespace captura::atajo
