// The demonio command: stays resident, listening for the global hotkey, until Ctrl+C or SIGTERM;
// each press runs one capture with the summary on standard output.
#include "captura/agente.h"
#include "captura/atajo.h"
#include "captura/main.h"

#include <cstdio>

namespace captura::main {

int cmd_demonio(const Argumentos&) {
  // Under a service manager standard output is a pipe to the journal: each line goes out whole, at once.
  std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  atajo::escuchar([] { return agente::notificacion_de_captura(agente::procesar()); });
  return 0;
}

}  // namespace captura::main
