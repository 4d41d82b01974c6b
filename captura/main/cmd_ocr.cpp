// PENDIENTE: the ocr command.
#include "captura/main.h"
#include <stdexcept>
namespace captura::main {
int cmd_ocr(const Argumentos&) { throw std::runtime_error("el comando ocr todavía no está disponible"); }
}  // namespace captura::main
