// Desktop notifications on Linux: one Notify call to org.freedesktop.Notifications on the session
// bus over a private libdbus connection, every wait bounded by one deadline.
#include "captura/util/notificacion.h"

#include "captura/util/dbus.h"
#include "captura/util/texto.h"

#include <chrono>

namespace captura::util {

namespace {

constexpr const char* SERVICIO = "org.freedesktop.Notifications";
constexpr const char* RUTA = "/org/freedesktop/Notifications";

using Mensaje = MensajeDbus;
using Llamada = ConexionDbus;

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
    if (c == '&')
      s += "&amp;";
    else if (c == '<')
      s += "&lt;";
    else if (c == '>')
      s += "&gt;";
    else
      s += c;
  }
  return s;
}

// Notify(app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout).
bool llenar_notify(const Dbus& d, DBusMessage* m, const Notificacion& notificacion, const std::string& cuerpo) {
  const std::string titulo = reparar_utf8(notificacion.titulo);
  const char* app = "captura";
  const char* icono = notificacion.es_error ? "dialog-error" : "camera-photo";
  const char* ptitulo = titulo.c_str();
  const char* pcuerpo = cuerpo.c_str();
  const dbus_uint32_t reemplaza = 0;
  const dbus_int32_t expira = -1;  // the service's own time
  const char* clave = "urgency";
  const unsigned char urgencia = notificacion.es_error ? 2 : 1;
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

bool notificar(const Notificacion& notificacion, std::chrono::milliseconds limite) {
  const Dbus& cargado = dbus();
  if (!cargado) return false;
  const Dbus* d = &cargado;
  ConexionDbus llamada{*d, std::chrono::steady_clock::now() + limite};
  if (!abrir_bus_de_sesion(llamada)) return false;

  const std::string cuerpo = reparar_utf8(notificacion.cuerpo);
  Mensaje notify{*d, d->dbus_message_new_method_call(SERVICIO, RUTA, SERVICIO, "Notify")};
  if (!notify.m ||
      !llenar_notify(*d, notify.m, notificacion, entiende_marcas(*d, llamada) ? escapar_marcas(cuerpo) : cuerpo))
    return false;
  Mensaje id{*d, llamada.responder(notify.m)};
  return id.m != nullptr;
}

}  // namespace captura::util
