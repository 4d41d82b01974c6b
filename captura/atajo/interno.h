// What the hotkey daemon's sources share: the hotkey texts read for a listener, the report of a
// failed capture, the notification step, a listener thread's stop.
#pragma once

#include "captura/atajo.h"
#include "captura/util/notificacion.h"

#include <exception>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace captura::atajo::detalle {

// A hotkey text read, with its action.
struct AtajoLeido {
  std::string texto;
  Combinacion combinacion;
  Accion accion;
};
// Reads every hotkey text (an invalid one throws) and refuses two texts for one combination;
// each system's crear_oyente starts from this.
std::vector<AtajoLeido> _leer_atajos(const std::map<std::string, Accion>& atajos);

// The report of a failed capture on standard error, after what the capture already printed.
void _informar_fallo(const std::exception_ptr& error);

// What went wrong in a failed capture: the error's kind and message, then each nested cause.
std::string _informe(const std::exception_ptr& error);

// Runs one press's capture and, with CAPTURA_AVISOS on, shows the notification that the capture
// gave; a failure is reported on standard error first, then shown as a notification.
void _capturar_y_notificar(const std::function<util::Notificacion()>& captura);

#ifndef _WIN32
// Wakes a listener's thread that watches `tubo` (the write end of its stop pipe) and waits for it
// to end; nothing when it is not running.
void _despertar_y_esperar(std::thread& hilo, int tubo) noexcept;
#endif

}  // namespace captura::atajo::detalle
