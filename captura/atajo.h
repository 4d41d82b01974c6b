// The hotkey daemon: waits for the global hotkey and runs one capture per press, never two.
#pragma once

#include "captura/util/notificacion.h"

#include <chrono>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace captura::atajo {

// The global-hotkey listener, our own small component: hotkey texts bound to actions, each
// action called on the listener's own thread at every press of its combination.

enum Modificador : unsigned { CTRL = 1u << 0, ALT = 1u << 1, SHIFT = 1u << 2, CMD = 1u << 3 };

// A hotkey read from its text: the modifiers and one key, either one of TECLAS_NOMBRADAS
// ("f1", "space") or a single character, lower-cased ("s", "ñ", "+").
struct Combinacion {
  unsigned modificadores = 0;
  std::string tecla;
  bool nombrada = false;
  bool operator==(const Combinacion&) const = default;
};

// The keys written between "<" and ">" besides the modifiers.
extern const char* const TECLAS_NOMBRADAS[];
extern const std::size_t N_TECLAS_NOMBRADAS;

// "<ctrl>+<alt>+<shift>+s" and the like; throws std::runtime_error with a Spanish message.
Combinacion leer_atajo(const std::string& texto);

using Accion = std::function<void()>;

// One capture of the daemon: it runs the capture and gives the notification that tells its result.
using Captura = std::function<util::Notificacion()>;

// The daemon: prints the banner and runs `captura` on a background thread at each press of ATAJO,
// never two at once. Blocks for the life of the daemon; returns when the listener ends.
void escuchar(const Captura& captura);

// On a Wayland session no program may listen for keys: ATAJO is registered with the desktop itself
// (a GNOME custom keybinding, a KDE global shortcut) or, on sway, the line for its configuration is
// printed; one line says which. True when that was done and the daemon has nothing more to do; false
// on any other session. Throws when the hotkey is invalid, another shortcut has it, or the desktop's
// means are missing.
bool registrar_en_el_escritorio();

// Defined by each system's listener (atajo/oyente_*.cpp).
struct Oyente;
struct SoltarOyente {
  void operator()(Oyente* o) const noexcept;
};
// Owns a listener: letting it go stops the listener and releases its hotkeys.
using Escucha = std::unique_ptr<Oyente, SoltarOyente>;

// Throws std::runtime_error when this computer cannot listen for a hotkey: the component is
// missing ("Falta ..."), or there is no graphical session to listen on.
void comprobar_componente();
// Reads every hotkey text now (an invalid one throws) but registers nothing yet.
Escucha crear_oyente(const std::map<std::string, Accion>& atajos);
// Registers the hotkeys and starts the listener's thread. Throws when a hotkey cannot be had,
// for instance because another program holds it.
void iniciar(Oyente& o);
// Until the listener ends by itself; throws util::Interrupcion on Ctrl+C, and the error that
// ended the listener's thread, if one did (an action that threw, a keyboard it could not follow).
void esperar(Oyente& o);
// Releases the hotkeys and ends the listener's thread; harmless when called again.
void detener(Oyente& o) noexcept;

namespace detalle {

// The body of one capture thread: runs `captura` unless another capture holds `trabajando`
// (then returns at once, silently); a failure goes to standard error and the lock is released.
void _disparar(std::mutex& trabajando, const std::function<void()>& captura);
// Waits up to `limite` for the capture that holds `trabajando` to end; true at once when none
// runs, false when it is still running at the limit.
bool _esperar_fin_de_captura(std::mutex& trabajando, std::chrono::milliseconds limite);
// Starts `cuerpo` on a detached thread that never receives Ctrl+C.
void _en_segundo_plano(std::function<void()> cuerpo);

// The notification of a failed capture: its message.
util::Notificacion _notificacion_de_fallo(const std::exception_ptr& error);

#if !defined(_WIN32) && !defined(__APPLE__)
// The X11 keysym of a combination's key; 0 (NoSymbol) for a name the table lacks.
unsigned long _simbolo_x11(const Combinacion& c);
// A combination as each Wayland desktop writes it: "<Control><Alt><Shift>s" for GNOME,
// "Ctrl+Alt+Shift+s" for sway's bindsym, "Ctrl+Alt+Shift+S" for KDE.
std::string _atajo_gnome(const Combinacion& c);
std::string _atajo_sway(const Combinacion& c);
std::string _atajo_kde(const Combinacion& c);
#endif

}  // namespace detalle

}  // namespace captura::atajo
