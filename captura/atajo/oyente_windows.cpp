// The global-hotkey listener on Windows: RegisterHotKey on the listener's own thread, whose
// message queue then receives WM_HOTKEY; a WM_QUIT posted to that thread stops it.
#include "captura/atajo.h"

#include "captura/atajo/interno.h"
#include "captura/atajo/teclas.h"
#include "captura/util/interrupcion.h"
#include "captura/util/texto.h"

#include <windows.h>

#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

namespace captura::atajo {

struct Oyente {
  using Registro = detalle::AtajoLeido;
  std::vector<Registro> registros;
  std::thread hilo;
  DWORD id_hilo = 0;
  HANDLE fin = nullptr;  // set by the thread as it ends
  std::exception_ptr error;
  ~Oyente() {
    detener(*this);
    if (fin) CloseHandle(fin);
  }
};

namespace {

// The virtual key of the combination's key on this keyboard layout; 0 when it has none.
UINT _tecla_virtual(const Combinacion& c, UINT& modificadores) {
  if (c.nombrada) {
#define CAPTURA_WINDOWS(nombre, x11, macos, windows, xkb, qt, qt_codigo) {nombre, windows},
    static const std::pair<const char*, UINT> TABLA[] = {CAPTURA_TECLAS_NOMBRADAS(CAPTURA_WINDOWS)};
#undef CAPTURA_WINDOWS
    for (const auto& [nombre, vk] : TABLA)
      if (c.tecla == nombre) return vk;
    return 0;
  }
  const std::u32string p = util::a_puntos(c.tecla);
  if (p.empty() || p[0] > 0xffff) return 0;
  const SHORT r = VkKeyScanW(static_cast<wchar_t>(p[0]));
  if (r == -1) return 0;
  // The shift states this layout needs to type the character ("+" needs shift on many).
  if (HIBYTE(r) & 1) modificadores |= MOD_SHIFT;
  if (HIBYTE(r) & 2) modificadores |= MOD_CONTROL;
  if (HIBYTE(r) & 4) modificadores |= MOD_ALT;
  return LOBYTE(r);
}

void _registrar(Oyente& o) {
  for (std::size_t i = 0; i < o.registros.size(); ++i) {
    const auto& r = o.registros[i];
    const unsigned m = r.combinacion.modificadores;
    UINT mods = MOD_NOREPEAT | (m & CTRL ? MOD_CONTROL : 0) | (m & ALT ? MOD_ALT : 0) | (m & SHIFT ? MOD_SHIFT : 0) |
                (m & CMD ? MOD_WIN : 0);
    const UINT vk = _tecla_virtual(r.combinacion, mods);
    if (!vk)
      throw std::runtime_error("La tecla del atajo \"" + r.texto + "\" no está en el teclado de este computador.");
    if (!RegisterHotKey(nullptr, static_cast<int>(i + 1), mods, vk)) {
      const DWORD e = GetLastError();
      for (std::size_t j = 0; j < i; ++j) UnregisterHotKey(nullptr, static_cast<int>(j + 1));
      if (e == ERROR_HOTKEY_ALREADY_REGISTERED)
        throw std::runtime_error("El atajo \"" + r.texto +
                                 "\" ya lo usa otro programa: elige otra combinación en CAPTURA_ATAJO.");
      throw std::runtime_error("No se pudo registrar el atajo \"" + r.texto + "\" (error " + std::to_string(e) + ").");
    }
  }
}

}  // namespace

void SoltarOyente::operator()(Oyente* o) const noexcept { delete o; }

// RegisterHotKey is part of user32, present on every Windows desktop.
void comprobar_componente() {}

Escucha crear_oyente(const std::map<std::string, Accion>& atajos) {
  Escucha o(new Oyente);
  for (auto& a : detalle::_leer_atajos(atajos)) o->registros.push_back(std::move(a));
  return o;
}

void iniciar(Oyente& o) {
  if (o.hilo.joinable()) throw std::runtime_error("El atajo ya está escuchando.");
  o.fin = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!o.fin) throw std::runtime_error("No se pudo preparar el atajo.");
  // Hotkeys belong to the thread that registers them, so registering happens on the listener's.
  std::promise<void> registrado;
  auto listo = registrado.get_future();
  o.hilo = std::thread([&o, &registrado] {
    MSG m;
    PeekMessageW(&m, nullptr, WM_USER, WM_USER, PM_NOREMOVE);  // gives this thread its queue
    o.id_hilo = GetCurrentThreadId();
    try {
      _registrar(o);
      registrado.set_value();
    } catch (...) {
      registrado.set_exception(std::current_exception());
      SetEvent(o.fin);
      return;
    }
    try {
      while (GetMessageW(&m, nullptr, 0, 0) > 0)
        if (m.message == WM_HOTKEY && m.wParam >= 1 && m.wParam <= o.registros.size())
          o.registros[m.wParam - 1].accion();
    } catch (...) {
      o.error = std::current_exception();
    }
    for (std::size_t i = 0; i < o.registros.size(); ++i) UnregisterHotKey(nullptr, static_cast<int>(i + 1));
    SetEvent(o.fin);
  });
  try {
    listo.get();
  } catch (...) {
    o.hilo.join();
    throw;
  }
}

void esperar(Oyente& o) {
  if (!o.hilo.joinable()) return;
  HANDLE esperas[2] = {o.fin, static_cast<HANDLE>(util::evento_interrupcion())};
  WaitForMultipleObjects(2, esperas, FALSE, INFINITE);
  util::comprobar_interrupcion();
  o.hilo.join();
  if (o.error) std::rethrow_exception(o.error);
}

void detener(Oyente& o) noexcept {
  if (!o.hilo.joinable()) return;
  PostThreadMessageW(o.id_hilo, WM_QUIT, 0, 0);
  o.hilo.join();
}

// The desktop does not keep hotkeys for programs here: this listener holds it.
bool registrar_en_el_escritorio() { return false; }

}  // namespace captura::atajo
