// The AI layer: the paid classification over the Messages API, under the daily peso cap, and
// the estimate of what a text would cost.
#pragma once

#include "captura/util/json.h"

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

}  // namespace captura::ia
