// The global-hotkey listener on macOS: RegisterEventHotKey from Carbon, opened at run time.
// Carbon delivers hotkeys to the main thread's event loop, so the loop runs inside esperar.
#include "captura/atajo.h"

#include "captura/atajo/interno.h"
#include "captura/atajo/teclas.h"
#include "captura/util/biblioteca.h"
#include "captura/util/interrupcion.h"

#include <Carbon/Carbon.h>

#include <cerrno>
#include <poll.h>
#include <stdexcept>
#include <thread>
#include <unistd.h>
#include <vector>

namespace captura::atajo {

namespace {
constexpr OSType FIRMA = 'capt';  // marks our hotkeys and our own wake-up event
}

// One listener's state, shared by the main thread, the vigia thread and Carbon's handler.
// crear_oyente fills registros, iniciar installs and registers, esperar runs the loop, detener
// undoes it. Carbon and vigia hold this object's address, and hotkey ids are positions in
// registros, so neither may move or change while listening.
struct Oyente {
  struct Registro : detalle::AtajoLeido {
    // Null until Carbon accepts this hotkey, so detener can tell which ones to unregister.
    EventHotKeyRef ref = nullptr;
  };
  std::vector<Registro> registros;
  // Non-null means started: iniciar then refuses a second start, and without it esperar returns at
  // once.
  EventHandlerRef manejador = nullptr;
  int parar[2] = {-1, -1};
  std::thread vigia;  // turns Ctrl+C or detener into an event that ends the loop
  // Written by the handler inside the loop and read by esperar once that loop has returned, so it
  // needs no lock.
  std::exception_ptr error;
  // Set when the loop has returned: a further esperar must not enter a loop whose wake-up may
  // already be spent.
  bool fin = false;
  ~Oyente();
};

namespace {

// One list both declares the members of Carbon and resolves them, so a function called through it
// has to be added here.
#define CAPTURA_FUNCIONES_DE_CARBON(F) \
  F(GetApplicationEventTarget)         \
  F(InstallEventHandler)               \
  F(RemoveEventHandler)                \
  F(RegisterEventHotKey)               \
  F(UnregisterEventHotKey)             \
  F(GetEventParameter)                 \
  F(GetEventClass)                     \
  F(RunApplicationEventLoop)           \
  F(QuitApplicationEventLoop)          \
  F(CreateEvent)                       \
  F(GetMainEventQueue)                 \
  F(PostEventToQueue)                  \
  F(ReleaseEvent)
struct Carbon : util::Componente {
  CAPTURA_MIEMBROS(CAPTURA_FUNCIONES_DE_CARBON)
};

const Carbon& _carbon() {
  static const Carbon& c =
      *util::abrir_componente<Carbon>({"/System/Library/Frameworks/Carbon.framework/Carbon"},
                                      [](Carbon& c) { CAPTURA_RESOLVER_LISTA(c, CAPTURA_FUNCIONES_DE_CARBON); });
  if (!c) throw std::runtime_error(util::mensaje_de_falta(c, "Falta el marco Carbon de macOS para escuchar el atajo."));
  return c;
}

// Key codes are positions on the ANSI keyboard: a character elsewhere on other layouts has none.
UInt32 _codigo(const Combinacion& c) {
  // Zero cannot mean "no key", because kVK_ANSI_A is itself 0.
  constexpr UInt32 SIN_TECLA = UINT32_MAX;
#define CAPTURA_MACOS(nombre, x11, macos, windows, xkb, qt, qt_codigo) {nombre, macos},
  static const std::pair<const char*, UInt32> NOMBRADAS[] = {CAPTURA_TECLAS_NOMBRADAS(CAPTURA_MACOS)};
#undef CAPTURA_MACOS
  if (c.nombrada) {
    for (const auto& [nombre, codigo] : NOMBRADAS)
      if (c.tecla == nombre) return codigo;
    return SIN_TECLA;
  }
  // Characters by their place on the ANSI keyboard.
  static const std::pair<const char*, UInt32> TABLA[] = {
      {"a", kVK_ANSI_A},         {"b", kVK_ANSI_B},          {"c", kVK_ANSI_C},           {"d", kVK_ANSI_D},
      {"e", kVK_ANSI_E},         {"f", kVK_ANSI_F},          {"g", kVK_ANSI_G},           {"h", kVK_ANSI_H},
      {"i", kVK_ANSI_I},         {"j", kVK_ANSI_J},          {"k", kVK_ANSI_K},           {"l", kVK_ANSI_L},
      {"m", kVK_ANSI_M},         {"n", kVK_ANSI_N},          {"o", kVK_ANSI_O},           {"p", kVK_ANSI_P},
      {"q", kVK_ANSI_Q},         {"r", kVK_ANSI_R},          {"s", kVK_ANSI_S},           {"t", kVK_ANSI_T},
      {"u", kVK_ANSI_U},         {"v", kVK_ANSI_V},          {"w", kVK_ANSI_W},           {"x", kVK_ANSI_X},
      {"y", kVK_ANSI_Y},         {"z", kVK_ANSI_Z},          {"0", kVK_ANSI_0},           {"1", kVK_ANSI_1},
      {"2", kVK_ANSI_2},         {"3", kVK_ANSI_3},          {"4", kVK_ANSI_4},           {"5", kVK_ANSI_5},
      {"6", kVK_ANSI_6},         {"7", kVK_ANSI_7},          {"8", kVK_ANSI_8},           {"9", kVK_ANSI_9},
      {"-", kVK_ANSI_Minus},     {"=", kVK_ANSI_Equal},      {"[", kVK_ANSI_LeftBracket}, {"]", kVK_ANSI_RightBracket},
      {";", kVK_ANSI_Semicolon}, {"'", kVK_ANSI_Quote},      {",", kVK_ANSI_Comma},       {".", kVK_ANSI_Period},
      {"/", kVK_ANSI_Slash},     {"\\", kVK_ANSI_Backslash}, {"`", kVK_ANSI_Grave},
  };
  // The whole text must match: "+" has no entry of its own, so it yields SIN_TECLA and iniciar
  // throws.
  for (const auto& [nombre, codigo] : TABLA)
    if (c.tecla == nombre) return codigo;
  return SIN_TECLA;
}

// Runs within RunApplicationEventLoop, on the thread that called esperar; dato is the Oyente that
// iniciar passed.
OSStatus _al_evento(EventHandlerCallRef, EventRef ev, void* dato) {
  auto& o = *static_cast<Oyente*>(dato);
  const Carbon& c = _carbon();
  if (c.GetEventClass(ev) == FIRMA) {  // our wake-up: Ctrl+C or detener
    c.QuitApplicationEventLoop();
    return noErr;
  }
  // Zeroed first, so if the parameter can't be read the signature check below rejects the event.
  EventHotKeyID id{};
  c.GetEventParameter(ev, kEventParamDirectObject, typeEventHotKeyID, nullptr, sizeof id, nullptr, &id);
  // Ids start at 1: with two hotkeys, 1 and 2 pass, while 0 and 3 are handed back as not handled.
  if (id.signature != FIRMA || id.id < 1 || id.id > o.registros.size()) return eventNotHandledErr;
  // Nothing may unwind through Carbon's frames: an error ends the loop and esperar reports it.
  try {
    // The action runs right here, so the loop dispatches nothing more until it returns.
    o.registros[id.id - 1].accion();
  } catch (...) {
    o.error = std::current_exception();
    c.QuitApplicationEventLoop();
  }
  return noErr;
}

}  // namespace

// detener comes first: it joins vigia, which polls parar[0], and destroying a thread still
// joinable would terminate the process.
Oyente::~Oyente() {
  detener(*this);
  for (int fd : parar)
    if (fd >= 0) close(fd);
}

void SoltarOyente::operator()(Oyente* o) const noexcept { delete o; }

void comprobar_componente() { _carbon(); }

Escucha crear_oyente(const std::map<std::string, Accion>& atajos) {
  Escucha o(new Oyente);
  for (auto& a : detalle::_leer_atajos(atajos)) o->registros.push_back({std::move(a)});
  return o;
}

void iniciar(Oyente& o) {
  if (o.manejador) throw std::runtime_error("El atajo ya está escuchando.");
  const Carbon& c = _carbon();
  // The second entry matches the class and kind of the event vigia creates; without it the wake-up
  // would never reach _al_evento.
  const EventTypeSpec tipos[] = {{kEventClassKeyboard, kEventHotKeyPressed}, {FIRMA, 1}};
  if (c.InstallEventHandler(c.GetApplicationEventTarget(), _al_evento, 2, tipos, &o, &o.manejador) != noErr)
    throw std::runtime_error("No se pudo preparar el atajo.");
  // A throw partway leaves the handler and the earlier hotkeys in place; detener, which the
  // destructor also calls, releases them.
  for (std::size_t i = 0; i < o.registros.size(); ++i) {
    auto& r = o.registros[i];
    const UInt32 codigo = _codigo(r.combinacion);
    if (codigo == UINT32_MAX)
      throw std::runtime_error("La tecla del atajo \"" + r.texto + "\" no está en el teclado de este computador.");
    const unsigned m = r.combinacion.modificadores;
    // Carbon's own modifier bits are combined here: CMD with SHIFT gives 256 + 512 = 768.
    const UInt32 mods = (m & CTRL ? controlKey : 0) | (m & ALT ? optionKey : 0) | (m & SHIFT ? shiftKey : 0) |
                        (m & CMD ? cmdKey : 0);
    const OSStatus e = c.RegisterEventHotKey(codigo, mods, EventHotKeyID{FIRMA, static_cast<UInt32>(i + 1)},
                                             c.GetApplicationEventTarget(), 0, &r.ref);
    if (e == eventHotKeyExistsErr)
      throw std::runtime_error("El atajo \"" + r.texto +
                               "\" ya lo usa otro programa: elige otra combinación en CAPTURA_ATAJO.");
    if (e != noErr)
      throw std::runtime_error("No se pudo registrar el atajo \"" + r.texto + "\" (error " + std::to_string(e) + ").");
  }
  if (pipe(o.parar) != 0) throw std::runtime_error("No se pudo preparar el atajo.");
  const util::HilosSinInterrupcion sin_senales;
  // Waits for a single wake-up, posts one event and ends. It reads nothing from either descriptor,
  // so a pending interruption is still there for esperar to check.
  o.vigia = std::thread([&o, &c] {
    pollfd fds[2] = {{util::descriptor_interrupcion(), POLLIN, 0}, {o.parar[0], POLLIN, 0}};
    // Only EINTR retries; another poll failure falls through and ends the loop, rather than
    // leaving it with nobody to wake it.
    while (poll(fds, 2, -1) < 0 && errno == EINTR) {
    }
    EventRef ev = nullptr;  // posting to the main queue is safe from any thread
    if (c.CreateEvent(nullptr, FIRMA, 1, 0, kEventAttributeNone, &ev) == noErr) {
      c.PostEventToQueue(c.GetMainEventQueue(), ev, kEventPriorityHigh);
      // The queue keeps its own reference to the event, so this drops only ours.
      c.ReleaseEvent(ev);
    }
  });
}

void esperar(Oyente& o) {
  if (!o.manejador || o.fin) return;
  // Blocks until _al_evento quits the loop, on a wake-up or on a failed action.
  _carbon().RunApplicationEventLoop();
  o.fin = true;
  // An interruption takes precedence over an action's stored error.
  util::comprobar_interrupcion();
  if (o.error) std::rethrow_exception(o.error);
}

void detener(Oyente& o) noexcept {
  // Done before the check on manejador, so the thread is always joined, even when there is no
  // handler to remove.
  detalle::_despertar_y_esperar(o.vigia, o.parar[1]);
  if (!o.manejador) return;
  const Carbon& c = _carbon();
  for (auto& r : o.registros) {
    // After an iniciar that failed on the second of three hotkeys, only the first has a ref to
    // release.
    if (r.ref) c.UnregisterEventHotKey(r.ref);
    r.ref = nullptr;
  }
  c.RemoveEventHandler(o.manejador);
  // Makes a repeated call harmless, such as the destructor's after an explicit detener.
  o.manejador = nullptr;
}

// The desktop does not keep hotkeys for programs here: this listener holds it.
bool registrar_en_el_escritorio() { return false; }

}  // namespace captura::atajo
