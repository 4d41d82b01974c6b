// PENDIENTE: the direct PostgreSQL upload.
#include "captura/almacen.h"
#include <stdexcept>
namespace captura::almacen {
long long _sincronizar_a_postgres(long long) { throw std::runtime_error("pendiente"); }
}  // namespace captura::almacen
