// PENDIENTE: the sincronizar command.
#include "captura/main.h"
#include <stdexcept>
namespace captura::main {
int cmd_sincronizar(const Argumentos&) { throw std::runtime_error("el comando sincronizar todavía no está disponible"); }
}  // namespace captura::main
