// The demonio command: stays resident, listening for the global hotkey, until Ctrl+C.
#include "captura/atajo.h"
#include "captura/main.h"

namespace captura::main {

int cmd_demonio(const Argumentos&) {
  atajo::escuchar();
  return 0;
}

}  // namespace captura::main
