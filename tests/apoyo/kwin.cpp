// Test support for the foreground application on KDE (see kwin.h), on libdbus.
#include "tests/apoyo/kwin.h"

#include "tests/apoyo/apoyo.h"

#include <dbus/dbus.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace captura::prueba {

namespace {

DBusConnection* conectar(const std::string& direccion, const char* nombre) {
  DBusError e;
  dbus_error_init(&e);
  DBusConnection* c = dbus_connection_open_private(direccion.c_str(), &e);
  if (c && dbus_bus_register(c, &e) &&
      (!nombre ||
       dbus_bus_request_name(c, nombre, DBUS_NAME_FLAG_DO_NOT_QUEUE, &e) == DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER)) {
    dbus_connection_set_exit_on_disconnect(c, FALSE);
    return c;
  }
  dbus_error_free(&e);
  throw std::runtime_error("el KWin de prueba no arrancó");
}

}  // namespace

struct KwinDePrueba::Estado {
  DBusConnection* c = nullptr;
  DBusConnection* extrano = nullptr;
  ConductaKwin conducta;
  std::string clase;
  std::string guion;  // the text of the last script loaded
  std::atomic<bool> parar{false};
  std::thread hilo;
  std::mutex m;
  std::vector<std::string> llamadas;

  // The script's callDBus("NAME", "/", "IFACE", "METHOD", …), called from `desde` with our class.
  void llamar_de_vuelta(DBusConnection* desde) {
    std::vector<std::string> partes;
    for (std::size_t i = guion.find("callDBus(\""); i != std::string::npos && partes.size() < 4;) {
      const std::size_t a = guion.find('"', i) + 1;
      const std::size_t b = guion.find('"', a);
      partes.push_back(guion.substr(a, b - a));
      i = guion.find('"', b + 1);
    }
    if (partes.size() < 4) return;
    DBusMessage* m =
        dbus_message_new_method_call(partes[0].c_str(), partes[1].c_str(), partes[2].c_str(), partes[3].c_str());
    const char* s = clase.c_str();
    dbus_message_append_args(m, DBUS_TYPE_STRING, &s, DBUS_TYPE_INVALID);
    dbus_message_set_no_reply(m, TRUE);
    dbus_connection_send(desde, m, nullptr);
    dbus_connection_flush(desde);
    dbus_message_unref(m);
  }

  void atender(DBusMessage* p) {
    const std::string metodo = dbus_message_get_member(p) ? dbus_message_get_member(p) : "";
    {
      std::lock_guard<std::mutex> l(m);
      llamadas.push_back(metodo);
    }
    DBusMessage* r = dbus_message_new_method_return(p);
    if (metodo == "loadScript") {
      const char* ruta = "";
      dbus_message_get_args(p, nullptr, DBUS_TYPE_STRING, &ruta, DBUS_TYPE_INVALID);
      guion = leer(ruta);
      const dbus_int32_t id = 1;
      dbus_message_append_args(r, DBUS_TYPE_INT32, &id, DBUS_TYPE_INVALID);
    } else if (metodo == "unloadScript") {
      const dbus_bool_t si = TRUE;
      dbus_message_append_args(r, DBUS_TYPE_BOOLEAN, &si, DBUS_TYPE_INVALID);
    }
    dbus_connection_send(c, r, nullptr);
    dbus_message_unref(r);
    if (metodo != "start") return;
    if (conducta == ConductaKwin::responde) llamar_de_vuelta(c);
    if (conducta == ConductaKwin::impostor) llamar_de_vuelta(extrano);
  }

  void bucle() {
    while (!parar.load() && dbus_connection_read_write(c, 50)) {
      while (DBusMessage* p = dbus_connection_pop_message(c)) {
        if (dbus_message_get_type(p) == DBUS_MESSAGE_TYPE_METHOD_CALL) atender(p);
        dbus_message_unref(p);
      }
    }
  }
};

KwinDePrueba::KwinDePrueba(const std::string& direccion, ConductaKwin conducta, std::string clase)
    : estado(new Estado) {
  dbus_threads_init_default();
  estado->conducta = conducta;
  estado->clase = std::move(clase);
  estado->c = conectar(direccion, "org.kde.KWin");
  if (conducta == ConductaKwin::impostor) estado->extrano = conectar(direccion, nullptr);
  estado->hilo = std::thread([s = estado.get()] { s->bucle(); });
}

KwinDePrueba::~KwinDePrueba() {
  estado->parar.store(true);
  estado->hilo.join();
  for (DBusConnection* c : {estado->c, estado->extrano}) {
    if (!c) continue;
    dbus_connection_close(c);
    dbus_connection_unref(c);
  }
}

std::vector<std::string> KwinDePrueba::llamadas() {
  std::lock_guard<std::mutex> l(estado->m);
  return estado->llamadas;
}

}  // namespace captura::prueba
