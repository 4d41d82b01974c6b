// PENDIENTE: messages to the conversation.
#include "captura/almacen.h"
#include <stdexcept>
namespace captura::almacen {
std::optional<util::Json> _identificador_configurado() { throw std::runtime_error("pendiente"); }
bool _postear_ingesta(const std::string&, const std::optional<util::Json>&) { throw std::runtime_error("pendiente"); }
bool decirle_a_zorvi(const std::string&) { throw std::runtime_error("pendiente"); }
void _mandar_a_la_conversacion(const std::string&, const std::string&, const std::string&, const std::optional<util::Json>&) {}
}  // namespace captura::almacen
