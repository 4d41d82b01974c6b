// The stamp's signature on Windows: no libcrypto is looked for there, so the check says why.
#include "captura/timbre.h"
#include "captura/timbre/interno.h"

namespace captura::timbre {

std::optional<std::string> falta_de_firma() {
  return std::string("La firma del timbre no se comprueba en Windows: falta libcrypto de OpenSSL.");
}

namespace detalle {

std::optional<bool> _firma_valida(std::string_view, std::string_view, std::string_view, std::string_view) {
  return std::nullopt;
}

}  // namespace detalle

}  // namespace captura::timbre
