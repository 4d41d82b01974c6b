// The entry of the executable: runs the command line and ends the process with its status.
#include "captura/main.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  // Child output and standard input are read in the user's locale; numbers stay in "C".
  std::setlocale(LC_CTYPE, "");
  const std::vector<std::string> argumentos(argv + 1, argv + argc);
  const int estado = captura::main::main(argumentos);
  std::cout.flush();
  std::fflush(nullptr);
  // Ends without running static destructors: a capture still running on one of the daemon's
  // background threads is abandoned with the process, and must not see its libraries torn down.
  std::_Exit(estado);
}
