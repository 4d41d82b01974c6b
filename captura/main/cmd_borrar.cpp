// The borrar command: removes captures the person asks for from this computer, with what the
// archive keeps of them and the copy of their screenshot, and says which ones the core still holds.
#include "captura/almacen.h"
#include "captura/main.h"
#include "captura/util/texto.h"

#include <iostream>

namespace captura::main {

int cmd_borrar(const Argumentos& a) {
  std::string salida;
  for (const almacen::Borrada& b : almacen::borrar(a.uuids)) {
    salida += "Borrada: " + b.uuid;
    // Removing the local record cannot reach a copy that already left the computer.
    if (b.subida) salida += " (solo en este computador: ya se había subido y el núcleo guarda su copia)";
    salida += "\n";
  }
  std::cout << util::para_terminal(salida);
  return 0;
}

}  // namespace captura::main
