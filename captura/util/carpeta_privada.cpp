// The owner-only temporary folder: made with mkdtemp on POSIX (atomically 0700), with a random
// name and owner-only rights on Windows.
#include "captura/util/carpeta_privada.h"

#include <cerrno>
#include <cstring>
#include <random>
#include <stdexcept>
#include <system_error>
#ifndef _WIN32
#include <stdlib.h>
#endif

namespace captura::util {

namespace fs = std::filesystem;

CarpetaPrivada::CarpetaPrivada(const std::string& para) {
  std::error_code ec;
  const fs::path base = fs::temp_directory_path(ec);
  if (ec)
    throw std::runtime_error("No se pudo crear la carpeta temporal para " + para +
                             ": la carpeta temporal del sistema no sirve (" + ec.message() + ")");
#ifdef _WIN32
  std::random_device azar;
  for (int intento = 0; intento < 100; ++intento) {
    const fs::path r = base / ("qv-captura-" + std::to_string(azar()) + std::to_string(azar()));
    if (fs::create_directory(r, ec)) {
      fs::permissions(r, fs::perms::owner_all, ec);
      ruta = r;
      return;
    }
    if (ec) break;
  }
  throw std::runtime_error("No se pudo crear la carpeta temporal para " + para + " en " + base.string() + ": " +
                           ec.message());
#else
  std::string plantilla = (base / "qv-captura-XXXXXX").string();
  if (!mkdtemp(plantilla.data()))
    throw std::runtime_error("No se pudo crear la carpeta temporal para " + para + " en " + base.string() + ": " +
                             std::strerror(errno));
  ruta = plantilla;
#endif
}

CarpetaPrivada::~CarpetaPrivada() {
  std::error_code ec;
  if (!ruta.empty()) fs::remove_all(ruta, ec);
}

}  // namespace captura::util
