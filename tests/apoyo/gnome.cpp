// Test support for a headless GNOME session (see gnome.h), on libdbus.
#include "tests/apoyo/gnome.h"

#include <dbus/dbus.h>

#include <stdexcept>
#include <vector>

namespace captura::prueba {

namespace {

constexpr const char* MUTTER = "org.gnome.Mutter.RemoteDesktop";

}  // namespace

struct TecladoRemoto::Estado {
  DBusConnection* c = nullptr;
  std::string sesion;

  DBusMessage* llamar(DBusMessage* m) {
    DBusError e;
    dbus_error_init(&e);
    DBusMessage* r = dbus_connection_send_with_reply_and_block(c, m, 5000, &e);
    dbus_message_unref(m);
    if (!r) {
      const std::string motivo = dbus_error_is_set(&e) ? e.message : "sin respuesta";
      dbus_error_free(&e);
      throw std::runtime_error("RemoteDesktop: " + motivo);
    }
    return r;
  }
};

TecladoRemoto::TecladoRemoto(const std::string& direccion) : estado(new Estado) {
  dbus_threads_init_default();
  DBusError e;
  dbus_error_init(&e);
  estado->c = dbus_connection_open_private(direccion.c_str(), &e);
  if (!estado->c || !dbus_bus_register(estado->c, &e)) {
    const std::string motivo = dbus_error_is_set(&e) ? e.message : "sin conexión";
    dbus_error_free(&e);
    throw std::runtime_error("RemoteDesktop: " + motivo);
  }
  dbus_connection_set_exit_on_disconnect(estado->c, FALSE);
  DBusMessage* r =
      estado->llamar(dbus_message_new_method_call(MUTTER, "/org/gnome/Mutter/RemoteDesktop", MUTTER, "CreateSession"));
  const char* ruta = nullptr;
  dbus_message_get_args(r, nullptr, DBUS_TYPE_OBJECT_PATH, &ruta, DBUS_TYPE_INVALID);
  estado->sesion = ruta ? ruta : "";
  dbus_message_unref(r);
  dbus_message_unref(estado->llamar(
      dbus_message_new_method_call(MUTTER, estado->sesion.c_str(), "org.gnome.Mutter.RemoteDesktop.Session", "Start")));
}

TecladoRemoto::~TecladoRemoto() {
  if (!estado->c) return;
  dbus_connection_close(estado->c);
  dbus_connection_unref(estado->c);
}

void TecladoRemoto::apretar(std::initializer_list<unsigned> teclas) {
  const auto mandar = [&](unsigned tecla, bool abajo) {
    DBusMessage* m = dbus_message_new_method_call(MUTTER, estado->sesion.c_str(),
                                                  "org.gnome.Mutter.RemoteDesktop.Session", "NotifyKeyboardKeysym");
    dbus_uint32_t t = tecla;
    dbus_bool_t a = abajo;
    dbus_message_append_args(m, DBUS_TYPE_UINT32, &t, DBUS_TYPE_BOOLEAN, &a, DBUS_TYPE_INVALID);
    dbus_message_unref(estado->llamar(m));
  };
  std::vector<unsigned> orden(teclas);
  for (unsigned t : orden) mandar(t, true);
  for (auto it = orden.rbegin(); it != orden.rend(); ++it) mandar(*it, false);
}

}  // namespace captura::prueba
