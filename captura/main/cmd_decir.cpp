// PENDIENTE: the decir command.
#include "captura/main.h"
#include <stdexcept>
namespace captura::main {
int cmd_decir(const Argumentos&) { throw std::runtime_error("el comando decir todavía no está disponible"); }
}  // namespace captura::main
