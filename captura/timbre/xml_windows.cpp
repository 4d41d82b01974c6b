// The XML of tax documents on Windows: libxml2 is not looked for there, so the road says why.
#include "captura/timbre.h"
#include "captura/timbre/interno.h"

#include <stdexcept>

namespace captura::timbre {

namespace {
constexpr const char* SIN_LIBXML2 = "Los DTE en XML no se leen en Windows: falta libxml2.";
}

std::optional<std::string> falta_de_xml() { return std::string(SIN_LIBXML2); }

namespace detalle {

Nodo _arbol_xml(const std::string&, const char*, const std::string&) { throw std::runtime_error(SIN_LIBXML2); }

}  // namespace detalle

}  // namespace captura::timbre
