// Test support for the screenshot portal (see portal.h), on libdbus.
#include "tests/apoyo/portal.h"

#include "tests/apoyo/apoyo.h"
#include "tests/apoyo/bus_de_prueba.h"

#include <dbus/dbus.h>

#include <atomic>
#include <cctype>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <sys/stat.h>

namespace captura::prueba {

namespace {

constexpr const char* NOMBRE = "org.freedesktop.portal.Desktop";
constexpr const char* CAPTURAS = "org.freedesktop.portal.Screenshot";

// Response(code, {"uri": <uri>}) on the request's path, sent from `c`.
void responder(DBusConnection* c, const std::string& ruta, dbus_uint32_t codigo, const std::string& uri) {
  DBusMessage* s = dbus_message_new_signal(ruta.c_str(), "org.freedesktop.portal.Request", "Response");
  DBusMessageIter it, lista, par, valor;
  dbus_message_iter_init_append(s, &it);
  dbus_message_iter_append_basic(&it, DBUS_TYPE_UINT32, &codigo);
  dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "{sv}", &lista);
  if (!uri.empty()) {
    const char* clave = "uri";
    const char* u = uri.c_str();
    dbus_message_iter_open_container(&lista, DBUS_TYPE_DICT_ENTRY, nullptr, &par);
    dbus_message_iter_append_basic(&par, DBUS_TYPE_STRING, &clave);
    dbus_message_iter_open_container(&par, DBUS_TYPE_VARIANT, "s", &valor);
    dbus_message_iter_append_basic(&valor, DBUS_TYPE_STRING, &u);
    dbus_message_iter_close_container(&par, &valor);
    dbus_message_iter_close_container(&lista, &par);
  }
  dbus_message_iter_close_container(&it, &lista);
  dbus_connection_send(c, s, nullptr);
  dbus_connection_flush(c);
  dbus_message_unref(s);
}

std::string como_uri(const std::filesystem::path& p) {
  std::string u = "file://";
  for (const unsigned char ch : p.string()) {
    if (std::isalnum(ch) || std::strchr("/-_.~", ch)) {
      u += static_cast<char>(ch);
    } else {
      char h[4];
      std::snprintf(h, sizeof h, "%%%02X", ch);
      u += h;
    }
  }
  return u;
}

}  // namespace

struct PortalDeCapturas::Estado {
  DBusConnection* c = nullptr;
  DBusConnection* extrano = nullptr;
  ConductaPortal conducta;
  std::filesystem::path carpeta;
  std::string contenido;
  std::atomic<bool> parar{false};
  std::thread hilo;
  std::mutex m;
  std::filesystem::path entregado;
  int pedidos = 0;
  bool sin_dialogo = false;

  void atender(DBusMessage* pregunta) {
    if (!dbus_message_is_method_call(pregunta, CAPTURAS, "Screenshot")) {
      DBusMessage* r = dbus_message_new_error(pregunta, DBUS_ERROR_UNKNOWN_METHOD, "no la conozco");
      dbus_connection_send(c, r, nullptr);
      dbus_message_unref(r);
      return;
    }
    // Screenshot(s parent_window, a{sv} options): the handle_token names the request's path.
    std::string ficha = "sin_ficha";
    bool interactiva = true;
    DBusMessageIter it, lista, par, valor;
    dbus_message_iter_init(pregunta, &it);
    dbus_message_iter_next(&it);
    dbus_message_iter_recurse(&it, &lista);
    for (; dbus_message_iter_get_arg_type(&lista) == DBUS_TYPE_DICT_ENTRY; dbus_message_iter_next(&lista)) {
      dbus_message_iter_recurse(&lista, &par);
      const char* clave = "";
      dbus_message_iter_get_basic(&par, &clave);
      dbus_message_iter_next(&par);
      dbus_message_iter_recurse(&par, &valor);
      if (std::strcmp(clave, "handle_token") == 0) {
        const char* f = "";
        dbus_message_iter_get_basic(&valor, &f);
        ficha = f;
      } else if (std::strcmp(clave, "interactive") == 0) {
        dbus_bool_t b = TRUE;
        dbus_message_iter_get_basic(&valor, &b);
        interactiva = b;
      }
    }
    std::string emisor = dbus_message_get_sender(pregunta) + 1;
    for (char& ch : emisor) ch = ch == '.' ? '_' : ch;
    const std::string ruta = "/org/freedesktop/portal/desktop/request/" + emisor + "/" + ficha;
    DBusMessage* r = dbus_message_new_method_return(pregunta);
    const char* pr = ruta.c_str();
    dbus_message_append_args(r, DBUS_TYPE_OBJECT_PATH, &pr, DBUS_TYPE_INVALID);
    dbus_connection_send(c, r, nullptr);
    dbus_message_unref(r);

    // Where the real one leaves it: a name with a blank, readable by every account.
    std::filesystem::path archivo;
    {
      std::lock_guard<std::mutex> l(m);
      ++pedidos;
      sin_dialogo = !interactiva;
      archivo = carpeta / ("Captura de pantalla " + std::to_string(pedidos) + ".png");
    }
    if (conducta == ConductaPortal::entrega || conducta == ConductaPortal::impostor) {
      escribir(archivo, contenido);
      chmod(archivo.c_str(), 0644);
    }
    switch (conducta) {
      case ConductaPortal::entrega: {
        std::lock_guard<std::mutex> l(m);
        entregado = archivo;
      }
        responder(c, ruta, 0, como_uri(archivo));
        break;
      case ConductaPortal::cancela:
        responder(c, ruta, 1, "");
        break;
      case ConductaPortal::impostor:
        responder(extrano, ruta, 0, como_uri(archivo));
        break;
      case ConductaPortal::mudo:
        break;
    }
  }

  void bucle() {
    servir_llamadas(c, parar, [this](DBusMessage* m) { atender(m); });
  }
};

PortalDeCapturas::PortalDeCapturas(const std::string& direccion, ConductaPortal conducta, std::filesystem::path carpeta,
                                   std::string contenido)
    : estado(new Estado) {
  dbus_threads_init_default();
  estado->conducta = conducta;
  estado->carpeta = std::move(carpeta);
  estado->contenido = std::move(contenido);
  estado->c = conectar_al_bus(direccion, NOMBRE, "el portal de prueba");
  if (conducta == ConductaPortal::impostor)
    estado->extrano = conectar_al_bus(direccion, nullptr, "el portal de prueba");
  estado->hilo = std::thread([s = estado.get()] { s->bucle(); });
}

PortalDeCapturas::~PortalDeCapturas() {
  estado->parar.store(true);
  estado->hilo.join();
  for (DBusConnection* c : {estado->c, estado->extrano}) cerrar_conexion(c);
}

std::filesystem::path PortalDeCapturas::entregado() {
  std::lock_guard<std::mutex> l(estado->m);
  return estado->entregado;
}

int PortalDeCapturas::pedidos() {
  std::lock_guard<std::mutex> l(estado->m);
  return estado->pedidos;
}

bool PortalDeCapturas::pidio_sin_dialogo() {
  std::lock_guard<std::mutex> l(estado->m);
  return estado->sin_dialogo;
}

}  // namespace captura::prueba
