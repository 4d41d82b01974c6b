// The screen: one PNG of all monitors together, and the name of the foreground application.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace captura::pantalla {

class ErrorCaptura : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The path of the PNG: the given destination, or a new owner-only temporary file.
std::filesystem::path capturar(const std::optional<std::filesystem::path>& destino = std::nullopt);
// Never fails and never gives the empty text: "desconocida" when nothing answers.
std::string app_activa();

}  // namespace captura::pantalla
