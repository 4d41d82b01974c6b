// What classifying a text with the AI would cost, estimated without calling anything.
#include "captura/config.h"
#include "captura/ia.h"

namespace captura::ia {

double costo_estimado(long long caracteres) {
  // About 3.5 characters per token, plus the fixed instructions and schema; the answer is short.
  const auto entrada = static_cast<long long>(static_cast<double>(caracteres) / 3.5) + 220;
  return config::costo_clp(entrada, 150);
}

}  // namespace captura::ia
