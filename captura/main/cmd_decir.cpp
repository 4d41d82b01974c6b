// The decir command: a message that the person wrote, into their conversation on the core.
#include "captura/main.h"
#include "captura/subida.h"
#include "captura/util/json.h"
#include "captura/util/texto.h"

#include <iostream>

namespace captura::main {

int cmd_decir(const Argumentos& a) {
  const std::string texto = util::recortar(detalle::_texto_o_entrada(a.texto).value_or(""));
  if (texto.empty()) {
    // The desktop application reads this line byte for byte, escapes included.
    std::cout << util::json_ascii(util::Json{{"ok", false}, {"error", "vacío"}}) << "\n";
    return 1;
  }
  const bool ok = subida::decirle_a_zorvi(texto);
  std::cout << util::json_linea(util::Json{{"ok", ok}}) << "\n";
  return ok ? 0 : 1;
}

}  // namespace captura::main
