// The daemon's desktop notification at each capture: the one the capture gave, or why it failed,
// for a person who pressed the hotkey with no terminal in sight.
#include "captura/atajo.h"

#include "captura/atajo/interno.h"
#include "captura/config.h"
#include "captura/util/interrupcion.h"
#include "captura/util/secretos.h"

namespace captura::atajo::detalle {

util::Aviso _aviso_de_fallo(const std::exception_ptr& error) {
  util::Aviso aviso{"La captura falló", "error desconocido", true};
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    aviso.cuerpo = util::ocultar_secretos(e.what());
  } catch (...) {
  }
  return aviso;
}

void _capturar_y_avisar(const std::function<util::Aviso()>& captura) {
  util::Aviso aviso;
  try {
    aviso = captura();
  } catch (const util::Interrupcion&) {
    throw;  // the process is ending: nothing to tell
  } catch (...) {
    // The terminal's report comes first: whoever reads the daemon's output sees it before the bubble.
    const std::exception_ptr error = std::current_exception();
    _informar_fallo(error);
    if (config::AVISOS) util::avisar(_aviso_de_fallo(error));
    return;
  }
  if (config::AVISOS) util::avisar(aviso);
}

}  // namespace captura::atajo::detalle
