// PENDIENTE: the AI classifier.
#include "captura/ia.h"
#include <stdexcept>
namespace captura::ia {
bool disponible() { return false; }
std::optional<util::Json> clasificar(std::string_view) { throw std::runtime_error("la IA todavía no está disponible"); }
}  // namespace captura::ia
