// The secrets that no printed message may carry (see secretos.h).
#include "captura/util/secretos.h"

#include <mutex>
#include <vector>

namespace captura::util {

namespace {

// A shorter value would hide pieces of ordinary words; no real token or key is that short.
constexpr std::size_t LARGO_MINIMO = 8;

std::mutex& cerrojo() {
  static std::mutex& m = *new std::mutex;
  return m;
}

// Never destroyed: a capture thread may still print while the process ends.
std::vector<std::string>& secretos() {
  static std::vector<std::string>& s = *new std::vector<std::string>;
  return s;
}

}  // namespace

void anotar_secreto(std::string_view valor) {
  if (valor.size() < LARGO_MINIMO) return;
  const std::lock_guard<std::mutex> l(cerrojo());
  for (const auto& s : secretos())
    if (s == valor) return;
  secretos().emplace_back(valor);
  // The longest first, so that a secret that holds another is hidden whole.
  for (std::size_t i = secretos().size() - 1; i > 0 && secretos()[i].size() > secretos()[i - 1].size(); --i)
    std::swap(secretos()[i], secretos()[i - 1]);
}

std::string ocultar_secretos(std::string_view texto) {
  std::string salida(texto);
  const std::lock_guard<std::mutex> l(cerrojo());
  for (const auto& s : secretos())
    for (auto i = salida.find(s); i != std::string::npos; i = salida.find(s, i + 3)) salida.replace(i, s.size(), "***");
  return salida;
}

}  // namespace captura::util
