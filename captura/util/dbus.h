// libdbus for the whole program, opened at run time: the notifications and the screenshot portal
// share one holder, and private session-bus connections whose every wait has a deadline.
#pragma once

#include "captura/util/biblioteca.h"

#include <dbus/dbus.h>

#include <chrono>
#include <optional>
#include <string>

namespace captura::util {

struct Dbus : Componente {
  CAPTURA_FUNCION(dbus_threads_init_default);
  CAPTURA_FUNCION(dbus_connection_set_change_sigpipe);
  CAPTURA_FUNCION(dbus_address_escape_value);
  CAPTURA_FUNCION(dbus_free);
  CAPTURA_FUNCION(dbus_error_init);
  CAPTURA_FUNCION(dbus_error_free);
  CAPTURA_FUNCION(dbus_connection_open_private);
  CAPTURA_FUNCION(dbus_connection_close);
  CAPTURA_FUNCION(dbus_connection_unref);
  CAPTURA_FUNCION(dbus_connection_send_with_reply_and_block);
  CAPTURA_FUNCION(dbus_connection_read_write);
  CAPTURA_FUNCION(dbus_connection_pop_message);
  CAPTURA_FUNCION(dbus_message_new_method_call);
  CAPTURA_FUNCION(dbus_message_unref);
  CAPTURA_FUNCION(dbus_message_is_signal);
  CAPTURA_FUNCION(dbus_message_get_path);
  CAPTURA_FUNCION(dbus_message_is_method_call);
  CAPTURA_FUNCION(dbus_message_get_sender);
  CAPTURA_FUNCION(dbus_message_new_method_return);
  CAPTURA_FUNCION(dbus_connection_send);
  CAPTURA_FUNCION(dbus_message_iter_init_append);
  CAPTURA_FUNCION(dbus_message_iter_append_basic);
  CAPTURA_FUNCION(dbus_message_iter_open_container);
  CAPTURA_FUNCION(dbus_message_iter_close_container);
  CAPTURA_FUNCION(dbus_message_iter_init);
  CAPTURA_FUNCION(dbus_message_iter_get_arg_type);
  CAPTURA_FUNCION(dbus_message_iter_recurse);
  CAPTURA_FUNCION(dbus_message_iter_next);
  CAPTURA_FUNCION(dbus_message_iter_get_basic);
};

// libdbus, opened once; absent (with the loader's reason) where it or one of these functions is missing.
const Dbus& dbus();

struct MensajeDbus {
  const Dbus& d;
  DBusMessage* m;
  ~MensajeDbus() {
    if (m) d.dbus_message_unref(m);
  }
  MensajeDbus(const Dbus& d_, DBusMessage* m_) : d(d_), m(m_) {}
  MensajeDbus(const MensajeDbus&) = delete;
  MensajeDbus& operator=(const MensajeDbus&) = delete;
};

// One private connection to the session bus, greeted, closed and released on every exit; every
// call on it waits at most until `fin`.
struct ConexionDbus {
  const Dbus& d;
  DBusConnection* c = nullptr;
  std::chrono::steady_clock::time_point fin;
  std::string nombre_propio;  // the unique name the bus gave us, ":1.42"

  ConexionDbus(const Dbus& d_, std::chrono::steady_clock::time_point fin_) : d(d_), fin(fin_) {}
  ~ConexionDbus();
  ConexionDbus(const ConexionDbus&) = delete;
  ConexionDbus& operator=(const ConexionDbus&) = delete;
  explicit operator bool() const { return c != nullptr; }
  // Sends the call and waits for its answer until the deadline; nullptr on any failure, with the
  // bus's error name in `error` when it gave one.
  DBusMessage* responder(DBusMessage* pregunta, std::string* error = nullptr) const;
};

// The session bus's address as libdbus would find it, but never by starting a bus of its own.
std::optional<std::string> direccion_del_bus_de_sesion(const Dbus& d);
// Opens and greets a private connection to the session bus; false (never raising) where there is
// no session bus or it does not answer before `conexion.fin`.
bool abrir_bus_de_sesion(ConexionDbus& conexion);

}  // namespace captura::util
