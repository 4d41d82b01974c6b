// A new owner-only folder under the system's temporary folder, removed with everything in it
// when its holder goes, for files that a command's children write and read back.
#pragma once

#include <filesystem>
#include <string>

namespace captura::util {

struct CarpetaPrivada {
  std::filesystem::path ruta;
  // Throws std::runtime_error with `para` in the message when the folder cannot be made.
  explicit CarpetaPrivada(const std::string& para);
  ~CarpetaPrivada();
  CarpetaPrivada(const CarpetaPrivada&) = delete;
  CarpetaPrivada& operator=(const CarpetaPrivada&) = delete;
};

}  // namespace captura::util
