// Test support for the foreground application on KDE (see kwin.h), on libdbus.
#include "tests/apoyo/kwin.h"

#include "tests/apoyo/apoyo.h"
#include "tests/apoyo/bus_de_prueba.h"

#include <dbus/dbus.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace captura::prueba {

namespace {}  // namespace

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
    servir_llamadas(c, parar, [this](DBusMessage* m) { atender(m); });
  }
};

KwinDePrueba::KwinDePrueba(const std::string& direccion, ConductaKwin conducta, std::string clase)
    : estado(new Estado) {
  dbus_threads_init_default();
  estado->conducta = conducta;
  estado->clase = std::move(clase);
  estado->c = conectar_al_bus(direccion, "org.kde.KWin", "el KWin de prueba");
  if (conducta == ConductaKwin::impostor) estado->extrano = conectar_al_bus(direccion, nullptr, "el KWin de prueba");
  estado->hilo = std::thread([s = estado.get()] { s->bucle(); });
}

KwinDePrueba::~KwinDePrueba() {
  estado->parar.store(true);
  estado->hilo.join();
  for (DBusConnection* c : {estado->c, estado->extrano}) cerrar_conexion(c);
}

std::vector<std::string> KwinDePrueba::llamadas() {
  std::lock_guard<std::mutex> l(estado->m);
  return estado->llamadas;
}

}  // namespace captura::prueba
