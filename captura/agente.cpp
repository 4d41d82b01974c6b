// PENDIENTE: the capture flow.
#include "captura/agente.h"
#include <stdexcept>
namespace captura::agente {
util::Json procesar(bool, bool, const std::optional<std::string>&, const std::optional<std::string>&) { throw std::runtime_error("la captura todavía no está disponible"); }
void _imprimir(const util::Json&) {}
int cmd_capturar(const main::Argumentos&) { throw std::runtime_error("el comando capturar todavía no está disponible"); }
}  // namespace captura::agente
