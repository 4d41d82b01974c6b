// PENDIENTE: the buscar and ultimas commands.
#include "captura/main.h"
#include <stdexcept>
namespace captura::main {
int cmd_buscar(const Argumentos&) { throw std::runtime_error("el comando buscar todavía no está disponible"); }
int cmd_ultimas(const Argumentos&) { throw std::runtime_error("el comando ultimas todavía no está disponible"); }
}  // namespace captura::main
