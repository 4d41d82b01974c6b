// The owner-only temporary folder: made with mkdtemp on POSIX (atomically 0700), with a random
// name and owner-only rights on Windows.
#include "captura/util/carpeta_privada.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <random>
#include <stdexcept>
#include <string_view>
#include <system_error>
#ifndef _WIN32
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace captura::util {

namespace fs = std::filesystem;

namespace {

// How long a folder of ours goes untouched before it counts as abandoned by a process killed
// outright (a SIGKILL runs no clean-up): far longer than any reading writes nothing into it.
constexpr auto EDAD_DE_ABANDONO = std::chrono::minutes(30);

// "qv-captura-" and the random part that mkdtemp (six characters) or the loop below (digits)
// puts in: only our own names.
bool es_carpeta_nuestra(const std::string& nombre) {
  constexpr std::string_view PREFIJO = "qv-captura-";
  if (!nombre.starts_with(PREFIJO) || nombre.size() == PREFIJO.size() || nombre.size() > PREFIJO.size() + 24)
    return false;
  return std::all_of(nombre.begin() + static_cast<std::ptrdiff_t>(PREFIJO.size()), nombre.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

// Removes the folders of ours that such processes left in `base`: our own name, our own user,
// real folders (never a link), untouched for EDAD_DE_ABANDONO. Every failure is passed over.
void barrer_abandonadas(const fs::path& base) {
  std::error_code ec;
  fs::directory_iterator it(base, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path ruta = it->path();
    if (!es_carpeta_nuestra(ruta.filename().string())) continue;
    std::error_code e;
#ifdef _WIN32
    if (!fs::is_directory(fs::symlink_status(ruta, e)) || e) continue;
    if (fs::file_time_type::clock::now() - fs::last_write_time(ruta, e) < EDAD_DE_ABANDONO || e) continue;
#else
    struct stat st {};
    if (lstat(ruta.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) continue;
    if (std::time(nullptr) - st.st_mtime < std::chrono::seconds(EDAD_DE_ABANDONO).count()) continue;
#endif
    fs::remove_all(ruta, e);
  }
}

}  // namespace

CarpetaPrivada::CarpetaPrivada(const std::string& para) {
  std::error_code ec;
  const fs::path base = fs::temp_directory_path(ec);
  if (ec)
    throw std::runtime_error("No se pudo crear la carpeta temporal para " + para +
                             ": la carpeta temporal del sistema no sirve (" + ec.message() + ")");
  barrer_abandonadas(base);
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
