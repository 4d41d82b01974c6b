// The foreground application on KDE under Wayland: a one-line KWin script, loaded over D-Bus, hands
// the active window's class back to us with a D-Bus call, all within the query's limit.
#include "captura/pantalla.h"

#include "captura/pantalla/interno.h"
#include "captura/util/dbus.h"
#include "captura/util/interrupcion.h"
#include "captura/util/texto.h"

#include <fcntl.h>
#include <random>
#include <unistd.h>

namespace captura::pantalla::detalle {

namespace {

constexpr const char* KWIN = "org.kde.KWin";
constexpr const char* SCRIPTING = "org.kde.kwin.Scripting";
constexpr const char* INTERFAZ = "cl.captura.AppActiva";

using util::MensajeDbus;

// A method call with string arguments; its reply, or nullptr.
DBusMessage* llamar(const util::ConexionDbus& c, const char* destino, const char* ruta, const char* interfaz,
                    const char* metodo, std::initializer_list<const char*> argumentos) {
  const util::Dbus& d = c.d;
  MensajeDbus m{d, d.dbus_message_new_method_call(destino, ruta, interfaz, metodo)};
  if (!m.m) return nullptr;
  DBusMessageIter it;
  d.dbus_message_iter_init_append(m.m, &it);
  for (const char* a : argumentos)
    if (!d.dbus_message_iter_append_basic(&it, DBUS_TYPE_STRING, &a)) return nullptr;
  return c.responder(m.m);
}

std::string texto_de(const util::Dbus& d, DBusMessage* m) {
  DBusMessageIter it;
  const char* s = nullptr;
  if (m && d.dbus_message_iter_init(m, &it) && d.dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_STRING)
    d.dbus_message_iter_get_basic(&it, &s);
  return s ? s : "";
}

// The script file, owner-only, removed on every exit.
struct Guion {
  std::string ruta;
  ~Guion() {
    if (!ruta.empty()) unlink(ruta.c_str());
  }
};

}  // namespace

std::string _app_de_kwin() {
  const util::Dbus& d = util::dbus();
  if (!d) return "";
  util::ConexionDbus c{d, std::chrono::steady_clock::now() + limite_de_consulta};
  if (!util::abrir_bus_de_sesion(c) || c.nombre_propio.empty()) return "";
  // Only KWin itself may give the answer.
  MensajeDbus dueno{
      d, llamar(c, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner", {KWIN})};
  const std::string kwin = texto_de(d, dueno.m);
  if (kwin.empty()) return "";

  std::random_device azar;
  const std::string nombre = "captura-app-activa-" + std::to_string(azar()) + std::to_string(azar());
  std::error_code ec;
  Guion guion{(std::filesystem::temp_directory_path(ec) / (nombre + ".js")).string()};
  if (ec) return "";
  const std::string cuerpo = "var v = workspace.activeClient;\ncallDBus(\"" + c.nombre_propio + "\", \"/\", \"" +
                             INTERFAZ + "\", \"Nombre\", v ? String(v.resourceClass || v.caption || \"\") : \"\");\n";
  const int fd = open(guion.ruta.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    guion.ruta.clear();
    return "";
  }
  const bool escrito = write(fd, cuerpo.data(), cuerpo.size()) == static_cast<ssize_t>(cuerpo.size());
  // KWin runs as this same account and reads the file itself.
  if (close(fd) != 0 || !escrito) return "";

  MensajeDbus cargado{d, llamar(c, KWIN, "/Scripting", SCRIPTING, "loadScript", {guion.ruta.c_str(), nombre.c_str()})};
  if (!cargado.m) return "";
  MensajeDbus empezado{d, llamar(c, KWIN, "/Scripting", SCRIPTING, "start", {})};
  std::string respuesta;
  bool llego = false;
  while (!llego && empezado.m) {
    const auto falta =
        std::chrono::duration_cast<std::chrono::milliseconds>(c.fin - std::chrono::steady_clock::now()).count();
    if (falta <= 0 || util::interrumpido()) break;
    if (!d.dbus_connection_read_write(c.c, static_cast<int>(std::min<long long>(falta, 100)))) break;
    while (DBusMessage* llegado = d.dbus_connection_pop_message(c.c)) {
      MensajeDbus m{d, llegado};
      const char* de = d.dbus_message_get_sender(m.m);
      if (!d.dbus_message_is_method_call(m.m, INTERFAZ, "Nombre") || !de || kwin != de) continue;
      respuesta = texto_de(d, m.m);
      llego = true;
      MensajeDbus r{d, d.dbus_message_new_method_return(m.m)};
      if (r.m) d.dbus_connection_send(c.c, r.m, nullptr);
    }
  }
  // The script ran once; KWin forgets it. A deadline already past still gives it a moment.
  c.fin = std::max(c.fin, std::chrono::steady_clock::now() + std::chrono::milliseconds(500));
  MensajeDbus quitado{d, llamar(c, KWIN, "/Scripting", SCRIPTING, "unloadScript", {nombre.c_str()})};
  return util::recortar(util::reparar_utf8(respuesta));
}

}  // namespace captura::pantalla::detalle
