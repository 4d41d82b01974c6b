// PENDIENTE: the AI spending ledger.
#include "captura/almacen.h"
#include <stdexcept>
namespace captura::almacen {
double registrar_gasto(long long, long long) { throw std::runtime_error("pendiente"); }
util::Json gasto_del_dia() { throw std::runtime_error("pendiente"); }
bool hay_presupuesto() { throw std::runtime_error("pendiente"); }
}  // namespace captura::almacen
