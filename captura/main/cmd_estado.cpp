// PENDIENTE: the estado command.
#include "captura/main.h"
#include <stdexcept>
namespace captura::main {
int cmd_estado(const Argumentos&) { throw std::runtime_error("el comando estado todavía no está disponible"); }
}  // namespace captura::main
