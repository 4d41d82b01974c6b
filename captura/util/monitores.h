// The monitors of a screenshot as the screen grabber found them, so that the OCR reads each one
// as its own page instead of guessing the borders from the picture.
#pragma once

#include <vector>

namespace captura::util {

// One monitor's rectangle in the screenshot's pixels.
struct Monitor {
  int izquierda = 0, arriba = 0, ancho = 0, alto = 0;
  bool operator==(const Monitor&) const = default;
};
using Monitores = std::vector<Monitor>;

}  // namespace captura::util
