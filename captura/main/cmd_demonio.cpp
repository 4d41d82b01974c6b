// The demonio command: stays resident, listening for the global hotkey, until Ctrl+C or SIGTERM.
#include "captura/atajo.h"
#include "captura/main.h"

#include <cstdio>

namespace captura::main {

int cmd_demonio(const Argumentos&) {
  // Under a service manager standard output is a pipe to the journal: each line goes out whole, at once.
  std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  atajo::escuchar();
  return 0;
}

}  // namespace captura::main
