// The AI layer: the paid classification over the Messages API, under the daily peso cap, and
// the estimate of what a text would cost.
#pragma once

#include "captura/util/json.h"

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace captura::ia {

class IAApagada : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class SinPresupuesto : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Whether the AI may be called now: switched on, client present, budget left.
bool disponible();
// The AI answer, or nothing when the model refused or its reply was unreadable.
std::optional<util::Json> clasificar(std::string_view texto);
// Pesos that classifying a text of this many characters would cost.
double costo_estimado(long long caracteres);

// The system instructions and the JSON schema of the answer, sent unchanged with every call.
extern const std::string_view INSTRUCCIONES;
extern const util::Json ESQUEMA;

namespace detalle {
// The AI client: creates one message over the Messages API with these parameters, taking the
// key and the address from the environment (ANTHROPIC_API_KEY, ANTHROPIC_BASE_URL); gives the
// service's reply object. Every failure (no key, network, an error status) is thrown.
util::Json _crear_mensaje(const util::Json& parametros);
// Sleeps for that long, ending at once with Interrupcion on Ctrl+C.
void _dormir(std::chrono::duration<double> cuanto);
// How the client waits before another attempt: _dormir, unless a test puts its own here.
inline void (*esperar_antes_de_reintentar)(std::chrono::duration<double>) = _dormir;
}  // namespace detalle

}  // namespace captura::ia
