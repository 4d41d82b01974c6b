// Linked into captura-sin-esperas, the agent for black-box runs against an AI service that fails
// on purpose: the client's back-off waits are skipped, as the in-process suites skip them.
#include "captura/ia.h"

namespace {

const bool sin_esperas = [] {
  captura::ia::detalle::esperar_antes_de_reintentar = [](std::chrono::duration<double>) {};
  return true;
}();

}  // namespace
