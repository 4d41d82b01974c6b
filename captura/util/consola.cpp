// Warnings and progress lines on standard error (see consola.h).
#include "captura/util/consola.h"

#include "captura/util/secretos.h"
#include "captura/util/texto.h"

#include <cmath>
#include <cstdio>
#include <iostream>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace captura::util {

namespace {

// Often enough to look alive, seldom enough to cost nothing next to the work.
constexpr auto INTERVALO = std::chrono::milliseconds(200);

}  // namespace

void advertir(std::string_view texto) {
  std::cerr << para_terminal(ocultar_secretos("Aviso: " + std::string(texto))) + "\n" << std::flush;
}

bool error_es_terminal() {
#ifdef _WIN32
  return _isatty(_fileno(stderr)) != 0;
#else
  return isatty(STDERR_FILENO) == 1;
#endif
}

Progreso::Progreso(std::string que, long long total)
    : que_(std::move(que)), total_(total), activo_(error_es_terminal()), inicio_(std::chrono::steady_clock::now()),
      ultima_(inicio_) {}

Progreso::~Progreso() {
  if (!mostrado_) return;
  mostrar();
  std::cerr << "\n" << std::flush;
}

void Progreso::avanzar(long long cuantos) {
  hechos_ += cuantos;
  if (!activo_) return;
  const auto ahora = std::chrono::steady_clock::now();
  if (ahora - ultima_ < INTERVALO) return;
  ultima_ = ahora;
  mostrar();
}

void Progreso::mostrar() {
  if (!activo_) return;
  mostrado_ = true;
  const double segundos = std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio_).count();
  const double ritmo = segundos > 0 ? static_cast<double>(hechos_) / segundos : 0;
  std::string linea = "\r" + que_ + ": " + formatear_pesos(static_cast<double>(hechos_), 0) + " de " +
                      formatear_pesos(static_cast<double>(total_), 0) + " (" + formatear_pesos(ritmo, 0) +
                      " por segundo";
  if (ritmo > 0 && total_ > hechos_)
    linea += ", faltan " + std::to_string(std::llround(static_cast<double>(total_ - hechos_) / ritmo)) + " s";
  linea += ")\x1b[K";
  std::cerr << linea << std::flush;
}

}  // namespace captura::util
