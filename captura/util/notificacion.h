// Desktop notifications: one short message for the person, shown by the desktop's notification
// service (the freedesktop one on the session bus, libdbus opened at run time), or nothing.
#pragma once

#include <chrono>
#include <string>

namespace captura::util {

struct Notificacion {
  std::string titulo;
  std::string cuerpo;
  bool es_error = false;  // asks the service to show it as urgent
};

#ifdef __linux__
// Hands the notification to the service and gives true once it took it. Gives false, never
// raising and within `limite`, where there is no libdbus, no session bus or no service.
bool notificar(const Notificacion& notificacion, std::chrono::milliseconds limite = std::chrono::milliseconds(2000));
#else
// No notification service is spoken to on this system yet.
inline bool notificar(const Notificacion&, std::chrono::milliseconds = {}) { return false; }
#endif

}  // namespace captura::util
