// OCR: the four engines behind one call, the choice among them and the fallback to the
// universal engine.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

namespace captura::ocr {

class ErrorOCR : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

bool motor_disponible(const std::string& nombre);
std::string elegir_motor();
// The recognised text, trimmed. Raises ErrorOCR and lets the engines' other failures pass.
std::string extraer_texto(const std::string& imagen, const std::optional<std::string>& motor = std::nullopt);

}  // namespace captura::ocr
