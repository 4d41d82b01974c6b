// PENDIENTE: the upload to the core.
#include "captura/almacen.h"
#include <stdexcept>
namespace captura::almacen {
long long _sincronizar_al_nucleo(long long) { throw std::runtime_error("pendiente"); }
long long sincronizar(long long) { throw std::runtime_error("pendiente"); }
}  // namespace captura::almacen
