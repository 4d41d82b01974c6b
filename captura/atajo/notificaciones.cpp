// The daemon's desktop notification at each capture: the one the capture gave, or why it failed,
// for a person who pressed the hotkey with no terminal in sight.
#include "captura/atajo.h"

#include "captura/atajo/interno.h"
#include "captura/config.h"
#include "captura/util/interrupcion.h"
#include "captura/util/secretos.h"

namespace captura::atajo::detalle {

util::Notificacion _notificacion_de_fallo(const std::exception_ptr& error) {
  util::Notificacion notificacion{"La captura falló", "error desconocido", true};
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    notificacion.cuerpo = util::ocultar_secretos(e.what());
  } catch (...) {
  }
  return notificacion;
}

void _capturar_y_notificar(const std::function<util::Notificacion()>& captura) {
  util::Notificacion notificacion;
  try {
    notificacion = captura();
  } catch (const util::Interrupcion&) {
    throw;  // the process is ending: nothing to tell
  } catch (...) {
    // The terminal's report comes first: whoever reads the daemon's output sees it before the bubble.
    const std::exception_ptr error = std::current_exception();
    _informar_fallo(error);
    if (config::AVISOS) util::notificar(_notificacion_de_fallo(error));
    return;
  }
  if (config::AVISOS) util::notificar(notificacion);
}

}  // namespace captura::atajo::detalle
