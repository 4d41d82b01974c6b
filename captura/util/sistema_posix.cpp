// What a POSIX system says about itself and about this process.
#include "captura/util/sistema.h"

#include <climits>
#include <cstdlib>
#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>
#ifdef __APPLE__
#include <mach-o/dyld.h>
#endif

namespace captura::util {

std::string nombre_sistema() {
  utsname u{};
  if (uname(&u) != 0) return "";
  return u.sysname;
}

std::string version_sistema() {
  utsname u{};
  if (uname(&u) != 0) return "";
  return u.release;
}

std::string nombre_equipo() {
  // POSIX caps host names at 255 bytes; macOS has no HOST_NAME_MAX to say so.
  char buf[256] = {};
  if (gethostname(buf, sizeof buf - 1) != 0) return "";
  return buf;
}

std::filesystem::path carpeta_personal() {
  if (const char* h = std::getenv("HOME"); h && *h) return h;
  if (passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

std::filesystem::path ruta_ejecutable() {
  std::error_code ec;
#ifdef __APPLE__
  char buf[PATH_MAX];
  uint32_t n = sizeof buf;
  if (_NSGetExecutablePath(buf, &n) == 0) {
    auto p = std::filesystem::canonical(buf, ec);
    if (!ec) return p;
  }
  return buf;
#else
  auto p = std::filesystem::canonical("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : p;
#endif
}

std::optional<std::string> variable(const std::string& clave) {
  if (const char* v = std::getenv(clave.c_str())) return std::string(v);
  return std::nullopt;
}

bool poner_variable(const std::string& clave, const std::string& valor) {
  if (clave.empty() || clave.find('=') != std::string::npos || clave.find('\0') != std::string::npos ||
      valor.find('\0') != std::string::npos)
    return false;
  return setenv(clave.c_str(), valor.c_str(), 1) == 0;
}

}  // namespace captura::util
