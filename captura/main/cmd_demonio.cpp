// The demonio command: stays resident, listening for the global hotkey, until Ctrl+C; each press
// runs one capture with the summary on standard output.
#include "captura/agente.h"
#include "captura/atajo.h"
#include "captura/main.h"

namespace captura::main {

int cmd_demonio(const Argumentos&) {
  atajo::escuchar([] { agente::procesar(); });
  return 0;
}

}  // namespace captura::main
