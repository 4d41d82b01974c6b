// Test support for desktop notifications: a private session bus, and a notification service of
// the tests' own on it that records every Notify call it is sent.
#pragma once

#include "tests/apoyo/apoyo.h"
#include "tests/apoyo/escritorio.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace captura::prueba {

// A dbus-daemon of this test alone, with no activatable services, so nothing outside the test
// can answer on it, listening where `escucha` says. Throws when it does not start.
struct BusDeSesion {
  CarpetaTemporal carpeta;  // its configuration
  Servidor demonio;
  std::string direccion;
  explicit BusDeSesion(const std::string& escucha = "unix:tmpdir=/tmp");
};

struct AvisoRecibido {
  std::string app, icono, titulo, cuerpo;
  int urgencia = -1;  // the "urgency" hint, -1 when absent
};

// How the service behaves.
enum class Conducta { normal, con_marcas, mudo };

// Owns org.freedesktop.Notifications on the bus until it is destroyed. `con_marcas` announces
// the body-markup capability; `mudo` takes every call and never answers it.
struct ServicioDeAvisos {
  ServicioDeAvisos(const std::string& direccion, Conducta conducta = Conducta::normal);
  ~ServicioDeAvisos();
  ServicioDeAvisos(const ServicioDeAvisos&) = delete;
  ServicioDeAvisos& operator=(const ServicioDeAvisos&) = delete;
  std::vector<AvisoRecibido> recibidos();
  // Until `n` notifications arrived or `limite` passed; gives whether they did.
  bool esperar(std::size_t n, std::chrono::milliseconds limite = std::chrono::seconds(20));

  struct Estado;
  std::unique_ptr<Estado> estado;
};

}  // namespace captura::prueba
