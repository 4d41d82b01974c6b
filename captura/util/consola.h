// Lines for the person on standard error beside a command's output: warnings, and the progress
// of long work while standard error is a terminal (the desktop application reads only stdout).
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace captura::util {

// "Aviso: " and the text on standard error, secrets hidden and made harmless for a terminal.
void advertir(std::string_view texto);

// Whether standard error is a terminal, where progress lines make sense.
bool error_es_terminal();

// A count of long work shown on one rewritten line of a terminal, a few times a second: how many,
// the rate and what is left. Nothing at all when standard error is not a terminal; the line is
// cleared when the work ends.
class Progreso {
 public:
  Progreso(std::string que, long long total);
  Progreso(const Progreso&) = delete;
  Progreso& operator=(const Progreso&) = delete;
  ~Progreso();
  void avanzar(long long cuantos = 1);

 private:
  void mostrar();
  std::string que_;
  long long total_;
  long long hechos_ = 0;
  bool activo_;
  bool mostrado_ = false;
  std::chrono::steady_clock::time_point inicio_, ultima_;
};

}  // namespace captura::util
