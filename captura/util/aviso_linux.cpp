// Desktop notifications on Linux: one Notify call to org.freedesktop.Notifications on the session
// bus over a private libdbus connection, every wait bounded by one deadline.
#include "captura/util/aviso.h"

#include "captura/util/biblioteca.h"
#include "captura/util/texto.h"

#include <dbus/dbus.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>

namespace captura::util {

namespace {

constexpr const char* SERVICIO = "org.freedesktop.Notifications";
constexpr const char* RUTA = "/org/freedesktop/Notifications";

#define CAPTURA_FUNCIONES_DE_DBUS(F)           \
  F(dbus_threads_init_default)                 \
  F(dbus_connection_set_change_sigpipe)        \
  F(dbus_address_escape_value)                 \
  F(dbus_free)                                 \
  F(dbus_error_init)                           \
  F(dbus_error_free)                           \
  F(dbus_connection_open_private)              \
  F(dbus_connection_close)                     \
  F(dbus_connection_unref)                     \
  F(dbus_connection_send_with_reply_and_block) \
  F(dbus_message_new_method_call)              \
  F(dbus_message_unref)                        \
  F(dbus_message_iter_init_append)             \
  F(dbus_message_iter_append_basic)            \
  F(dbus_message_iter_open_container)          \
  F(dbus_message_iter_close_container)         \
  F(dbus_message_iter_init)                    \
  F(dbus_message_iter_get_arg_type)            \
  F(dbus_message_iter_recurse)                 \
  F(dbus_message_iter_next)                    \
  F(dbus_message_iter_get_basic)
struct Dbus : Componente {
  CAPTURA_MIEMBROS(CAPTURA_FUNCIONES_DE_DBUS)
};

// A notification is only ever a courtesy: without libdbus, or without one of these functions,
// there is simply none.
const Dbus& cargar_dbus() {
  static const Dbus& d = *abrir_componente<Dbus>({"libdbus-1.so.3"}, [](Dbus& h) {
    CAPTURA_RESOLVER_LISTA(h, CAPTURA_FUNCIONES_DE_DBUS);
    h.dbus_threads_init_default();
    // Opening a connection would otherwise ignore SIGPIPE for the whole process.
    h.dbus_connection_set_change_sigpipe(FALSE);
  });
  return d;
}

// The session bus's address as libdbus would find it, but never by starting a bus of its own.
std::optional<std::string> direccion_del_bus(const Dbus& d) {
  const char* dada = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (dada && *dada) {
    // "autolaunch:" would have libdbus start a bus daemon for a session that has none.
    if (std::string(dada).rfind("autolaunch:", 0) == 0) return std::nullopt;
    return std::string(dada);
  }
  const char* corrida = std::getenv("XDG_RUNTIME_DIR");
  if (!corrida || !*corrida) return std::nullopt;
  const std::filesystem::path zocalo = std::filesystem::path(corrida) / "bus";
  std::error_code ec;
  if (!std::filesystem::is_socket(zocalo, ec)) return std::nullopt;
  char* escapada = d.dbus_address_escape_value(zocalo.c_str());
  if (!escapada) return std::nullopt;
  std::string direccion = std::string("unix:path=") + escapada;
  d.dbus_free(escapada);
  return direccion;
}

// One private connection, closed and released on every exit.
struct Conexion {
  const Dbus& d;
  DBusConnection* c;
  ~Conexion() {
    if (!c) return;
    d.dbus_connection_close(c);
    d.dbus_connection_unref(c);
  }
};

struct Mensaje {
  const Dbus& d;
  DBusMessage* m;
  ~Mensaje() {
    if (m) d.dbus_message_unref(m);
  }
};

struct Llamada {
  const Dbus& d;
  DBusConnection* c;
  std::chrono::steady_clock::time_point fin;

  // Sends the call and waits for its answer until the deadline; nullptr on any failure.
  DBusMessage* responder(DBusMessage* pregunta) const {
    const auto falta = std::chrono::duration_cast<std::chrono::milliseconds>(fin - std::chrono::steady_clock::now());
    if (falta.count() <= 0) return nullptr;
    DBusError e;
    d.dbus_error_init(&e);
    DBusMessage* r = d.dbus_connection_send_with_reply_and_block(c, pregunta, static_cast<int>(falta.count()), &e);
    d.dbus_error_free(&e);
    return r;
  }
};

// Whether the service reads the body as its small markup, in which "<" and "&" must be written
// as entities; asked first because a plain-text service would show the entities as they stand.
bool entiende_marcas(const Dbus& d, const Llamada& llamada) {
  Mensaje pregunta{d, d.dbus_message_new_method_call(SERVICIO, RUTA, SERVICIO, "GetCapabilities")};
  if (!pregunta.m) return false;
  Mensaje respuesta{d, llamada.responder(pregunta.m)};
  if (!respuesta.m) return false;
  DBusMessageIter it, lista;
  if (!d.dbus_message_iter_init(respuesta.m, &it) || d.dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_ARRAY)
    return false;
  d.dbus_message_iter_recurse(&it, &lista);
  for (; d.dbus_message_iter_get_arg_type(&lista) == DBUS_TYPE_STRING; d.dbus_message_iter_next(&lista)) {
    const char* capacidad = nullptr;
    d.dbus_message_iter_get_basic(&lista, &capacidad);
    if (capacidad && std::string(capacidad) == "body-markup") return true;
  }
  return false;
}

std::string escapar_marcas(const std::string& texto) {
  std::string s;
  for (char c : texto) {
    if (c == '&') s += "&amp;";
    else if (c == '<') s += "&lt;";
    else if (c == '>') s += "&gt;";
    else s += c;
  }
  return s;
}

// Notify(app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout).
bool llenar_notify(const Dbus& d, DBusMessage* m, const Aviso& aviso, const std::string& cuerpo) {
  const std::string titulo = reparar_utf8(aviso.titulo);
  const char* app = "captura";
  const char* icono = aviso.es_error ? "dialog-error" : "camera-photo";
  const char* ptitulo = titulo.c_str();
  const char* pcuerpo = cuerpo.c_str();
  const dbus_uint32_t reemplaza = 0;
  const dbus_int32_t expira = -1;  // the service's own time
  const char* clave = "urgency";
  const unsigned char urgencia = aviso.es_error ? 2 : 1;
  DBusMessageIter it, acciones, pistas, par, valor;
  d.dbus_message_iter_init_append(m, &it);
  return d.dbus_message_iter_append_basic(&it, DBUS_TYPE_STRING, &app) &&
         d.dbus_message_iter_append_basic(&it, DBUS_TYPE_UINT32, &reemplaza) &&
         d.dbus_message_iter_append_basic(&it, DBUS_TYPE_STRING, &icono) &&
         d.dbus_message_iter_append_basic(&it, DBUS_TYPE_STRING, &ptitulo) &&
         d.dbus_message_iter_append_basic(&it, DBUS_TYPE_STRING, &pcuerpo) &&
         d.dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "s", &acciones) &&
         d.dbus_message_iter_close_container(&it, &acciones) &&
         d.dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "{sv}", &pistas) &&
         d.dbus_message_iter_open_container(&pistas, DBUS_TYPE_DICT_ENTRY, nullptr, &par) &&
         d.dbus_message_iter_append_basic(&par, DBUS_TYPE_STRING, &clave) &&
         d.dbus_message_iter_open_container(&par, DBUS_TYPE_VARIANT, "y", &valor) &&
         d.dbus_message_iter_append_basic(&valor, DBUS_TYPE_BYTE, &urgencia) &&
         d.dbus_message_iter_close_container(&par, &valor) && d.dbus_message_iter_close_container(&pistas, &par) &&
         d.dbus_message_iter_close_container(&it, &pistas) &&
         d.dbus_message_iter_append_basic(&it, DBUS_TYPE_INT32, &expira);
}

}  // namespace

bool avisar(const Aviso& aviso, std::chrono::milliseconds limite) {
  const Dbus& cargado = cargar_dbus();
  if (!cargado) return false;
  const Dbus* d = &cargado;
  const auto direccion = direccion_del_bus(*d);
  if (!direccion) return false;
  DBusError e;
  d->dbus_error_init(&e);
  Conexion conexion{*d, d->dbus_connection_open_private(direccion->c_str(), &e)};
  d->dbus_error_free(&e);
  if (!conexion.c) return false;
  const Llamada llamada{*d, conexion.c, std::chrono::steady_clock::now() + limite};

  // The bus answers nothing else before this greeting; asked by hand, so that it has a deadline.
  Mensaje hola{*d, d->dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                   "org.freedesktop.DBus", "Hello")};
  if (!hola.m) return false;
  Mensaje bienvenida{*d, llamada.responder(hola.m)};
  if (!bienvenida.m) return false;

  const std::string cuerpo = reparar_utf8(aviso.cuerpo);
  Mensaje notify{*d, d->dbus_message_new_method_call(SERVICIO, RUTA, SERVICIO, "Notify")};
  if (!notify.m ||
      !llenar_notify(*d, notify.m, aviso, entiende_marcas(*d, llamada) ? escapar_marcas(cuerpo) : cuerpo))
    return false;
  Mensaje id{*d, llamada.responder(notify.m)};
  return id.m != nullptr;
}

}  // namespace captura::util
