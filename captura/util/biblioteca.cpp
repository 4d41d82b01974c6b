// The message of an absent optional component (see biblioteca.h).
#include "captura/util/biblioteca.h"

namespace captura::util {

std::string mensaje_de_falta(const Componente& componente, const std::string& mensaje) {
  if (componente.motivo.empty()) return mensaje;
  return mensaje + " (" + componente.motivo + ")";
}

}  // namespace captura::util
