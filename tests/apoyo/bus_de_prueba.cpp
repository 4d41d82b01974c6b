// Test support shared by the services on the tests' private buses (see bus_de_prueba.h).
#include "tests/apoyo/bus_de_prueba.h"

#include <stdexcept>

namespace captura::prueba {

DBusConnection* conectar_al_bus(const std::string& direccion, const char* nombre, const std::string& quien) {
  DBusError e;
  dbus_error_init(&e);
  DBusConnection* c = dbus_connection_open_private(direccion.c_str(), &e);
  if (c && dbus_bus_register(c, &e) &&
      (!nombre ||
       dbus_bus_request_name(c, nombre, DBUS_NAME_FLAG_DO_NOT_QUEUE, &e) == DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER)) {
    dbus_connection_set_exit_on_disconnect(c, FALSE);
    return c;
  }
  const std::string motivo = dbus_error_is_set(&e) ? e.message : "el nombre ya tiene dueño";
  dbus_error_free(&e);
  cerrar_conexion(c);
  throw std::runtime_error(quien + " no arrancó: " + motivo);
}

void cerrar_conexion(DBusConnection* c) {
  if (!c) return;
  dbus_connection_close(c);
  dbus_connection_unref(c);
}

void servir_llamadas(DBusConnection* c, const std::atomic<bool>& parar,
                     const std::function<void(DBusMessage*)>& atender) {
  while (!parar.load() && dbus_connection_read_write(c, 50)) {
    while (DBusMessage* m = dbus_connection_pop_message(c)) {
      if (dbus_message_get_type(m) == DBUS_MESSAGE_TYPE_METHOD_CALL) atender(m);
      dbus_message_unref(m);
    }
  }
}

}  // namespace captura::prueba
