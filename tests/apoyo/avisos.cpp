// Test support for desktop notifications (see avisos.h): the private bus and the recording
// notification service, on libdbus.
#include "tests/apoyo/avisos.h"
#include "tests/apoyo/bus_de_prueba.h"

#include <dbus/dbus.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace captura::prueba {

namespace {

constexpr const char* SERVICIO = "org.freedesktop.Notifications";

std::string texto_de(DBusMessageIter* it) {
  const char* s = "";
  if (dbus_message_iter_get_arg_type(it) == DBUS_TYPE_STRING) dbus_message_iter_get_basic(it, &s);
  dbus_message_iter_next(it);
  return s;
}

AvisoRecibido leer_notify(DBusMessage* m) {
  AvisoRecibido a;
  DBusMessageIter it;
  if (!dbus_message_iter_init(m, &it)) return a;
  a.app = texto_de(&it);
  dbus_message_iter_next(&it);  // replaces_id
  a.icono = texto_de(&it);
  a.titulo = texto_de(&it);
  a.cuerpo = texto_de(&it);
  dbus_message_iter_next(&it);  // actions
  if (dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_ARRAY) {
    DBusMessageIter pistas;
    dbus_message_iter_recurse(&it, &pistas);
    for (; dbus_message_iter_get_arg_type(&pistas) == DBUS_TYPE_DICT_ENTRY; dbus_message_iter_next(&pistas)) {
      DBusMessageIter par, valor;
      dbus_message_iter_recurse(&pistas, &par);
      const std::string clave = texto_de(&par);
      dbus_message_iter_recurse(&par, &valor);
      if (clave == "urgency" && dbus_message_iter_get_arg_type(&valor) == DBUS_TYPE_BYTE) {
        unsigned char u = 0;
        dbus_message_iter_get_basic(&valor, &u);
        a.urgencia = u;
      }
    }
  }
  return a;
}

}  // namespace

BusDeSesion::BusDeSesion(const std::string& escucha) {
  const auto archivo = carpeta.ruta / "bus.conf";
  // A session bus that offers nothing to start on demand.
  escribir(archivo, configuracion_de_bus("session", escucha));
  direccion = lanzar_y_leer_linea(
      demonio, {"dbus-daemon", "--config-file=" + archivo.string(), "--nofork", "--nopidfile", "--print-address=3"});
  if (direccion.empty()) throw std::runtime_error("dbus-daemon no arrancó");
}

struct ServicioDeAvisos::Estado {
  DBusConnection* c = nullptr;
  Conducta conducta;
  std::atomic<bool> parar{false};
  std::thread hilo;
  std::mutex m;
  std::condition_variable cv;
  std::vector<AvisoRecibido> recibidos;
  std::vector<DBusMessage*> sin_respuesta;  // what a silent service keeps

  void responder(DBusMessage* pregunta) {
    if (!dbus_message_has_interface(pregunta, SERVICIO)) return;
    if (conducta == Conducta::mudo) {
      dbus_message_ref(pregunta);
      sin_respuesta.push_back(pregunta);
      return;
    }
    DBusMessage* r = dbus_message_new_method_return(pregunta);
    if (dbus_message_is_method_call(pregunta, SERVICIO, "Notify")) {
      AvisoRecibido a = leer_notify(pregunta);
      dbus_uint32_t id;
      {
        std::lock_guard<std::mutex> l(m);
        recibidos.push_back(std::move(a));
        id = static_cast<dbus_uint32_t>(recibidos.size());
      }
      cv.notify_all();
      dbus_message_append_args(r, DBUS_TYPE_UINT32, &id, DBUS_TYPE_INVALID);
    } else if (dbus_message_is_method_call(pregunta, SERVICIO, "GetCapabilities")) {
      const char* con[] = {"body", "body-markup"};
      const char** lista = con;
      const int n = conducta == Conducta::con_marcas ? 2 : 1;
      dbus_message_append_args(r, DBUS_TYPE_ARRAY, DBUS_TYPE_STRING, &lista, n, DBUS_TYPE_INVALID);
    } else if (dbus_message_is_method_call(pregunta, SERVICIO, "GetServerInformation")) {
      const char *nombre = "prueba", *vendedor = "captura", *version = "1", *protocolo = "1.2";
      dbus_message_append_args(r, DBUS_TYPE_STRING, &nombre, DBUS_TYPE_STRING, &vendedor, DBUS_TYPE_STRING, &version,
                               DBUS_TYPE_STRING, &protocolo, DBUS_TYPE_INVALID);
    } else {
      dbus_message_unref(r);
      r = dbus_message_new_error(pregunta, DBUS_ERROR_UNKNOWN_METHOD, "no la conozco");
    }
    dbus_connection_send(c, r, nullptr);
    dbus_message_unref(r);
  }

  void bucle() {
    servir_llamadas(c, parar, [this](DBusMessage* m) { responder(m); });
  }
};

ServicioDeAvisos::ServicioDeAvisos(const std::string& direccion, Conducta conducta) : estado(new Estado) {
  dbus_threads_init_default();
  estado->conducta = conducta;
  estado->c = conectar_al_bus(direccion, SERVICIO, "el servicio de avisos");
  estado->hilo = std::thread([s = estado.get()] { s->bucle(); });
}

ServicioDeAvisos::~ServicioDeAvisos() {
  estado->parar.store(true);
  estado->hilo.join();
  for (DBusMessage* m : estado->sin_respuesta) dbus_message_unref(m);
  cerrar_conexion(estado->c);
}

std::vector<AvisoRecibido> ServicioDeAvisos::recibidos() {
  std::lock_guard<std::mutex> l(estado->m);
  return estado->recibidos;
}

bool ServicioDeAvisos::esperar(std::size_t n, std::chrono::milliseconds limite) {
  std::unique_lock<std::mutex> l(estado->m);
  return estado->cv.wait_for(l, limite, [&] { return estado->recibidos.size() >= n; });
}

}  // namespace captura::prueba
