// The entry of the executable: runs the command line and ends the process with its status.
#include "captura/main.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>
#ifdef _WIN32
#include <windows.h>
#endif

namespace {

[[noreturn]] void terminar(int estado) {
  std::cout.flush();
  std::fflush(nullptr);
  // Ends without running static destructors: a capture still running on one of the daemon's
  // background threads is abandoned with the process, and must not see its libraries torn down.
  std::_Exit(estado);
}

}  // namespace

#ifdef _WIN32
// Windows hands the arguments over in UTF-16; the agent works in UTF-8 throughout.
int wmain(int argc, wchar_t** argv) {
  SetConsoleOutputCP(CP_UTF8);
  std::vector<std::string> argumentos;
  for (int i = 1; i < argc; ++i) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
    std::string a(n > 0 ? n - 1 : 0, '\0');
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, a.data(), n, nullptr, nullptr);
    argumentos.push_back(a);
  }
  terminar(captura::main::main(argumentos));
}
#else
int main(int argc, char** argv) {
  // Child output and standard input are read in the user's locale; numbers stay in "C".
  std::setlocale(LC_CTYPE, "");
  terminar(captura::main::main(std::vector<std::string>(argv + 1, argv + argc)));
}
#endif
