// PENDIENTE: the hotkey daemon.
#include "captura/atajo.h"
#include <stdexcept>
namespace captura::atajo {
void escuchar() { throw std::runtime_error("el demonio todavía no está disponible"); }
}  // namespace captura::atajo
