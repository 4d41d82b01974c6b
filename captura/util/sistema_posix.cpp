// What a POSIX system says about itself and about this process.
#include "captura/util/sistema.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <string_view>
#include <unordered_set>
#include <sys/utsname.h>
#include <unistd.h>
#ifdef __APPLE__
#include <mach-o/dyld.h>
#endif

extern char** environ;

namespace captura::util {

std::string como_instalar(std::string_view paquetes_debian, std::string_view) {
  return "sudo apt install " + std::string(paquetes_debian);
}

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

void completar_entorno(const std::vector<std::pair<std::string, std::string>>& variables) {
  // setenv looks through the whole environment at each call, which makes a long file quadratic;
  // the new array is built at once instead, in the form setenv itself would leave.
  std::unordered_set<std::string_view> puestas;
  std::size_t antes = 0;
  for (char** e = environ; e && *e; ++e, ++antes) {
    const std::string_view v(*e);
    puestas.insert(v.substr(0, v.find('=')));
  }
  std::vector<char*> nuevas;
  for (const auto& [clave, valor] : variables) {
    if (clave.empty() || clave.find('=') != std::string::npos || clave.find('\0') != std::string::npos ||
        valor.find('\0') != std::string::npos || puestas.count(clave))
      continue;
    // Owned by the environment for the rest of the process, as putenv's strings are.
    const std::string entrada = clave + "=" + valor;
    char* copia = new char[entrada.size() + 1];
    std::memcpy(copia, entrada.c_str(), entrada.size() + 1);
    nuevas.push_back(copia);
    puestas.insert(std::string_view(copia, clave.size()));
  }
  if (nuevas.empty()) return;
  char** entorno = new char*[antes + nuevas.size() + 1];
  if (antes) std::memcpy(entorno, environ, antes * sizeof(char*));
  std::memcpy(entorno + antes, nuevas.data(), nuevas.size() * sizeof(char*));
  entorno[antes + nuevas.size()] = nullptr;
  environ = entorno;
}

void preparar_arranque() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is this one, since the lower ones are open by now.
    const int nulo = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (nulo >= 0 && nulo != fd) {
      dup2(nulo, fd);
      close(nulo);
    }
  }
  struct sigaction defecto {};
  defecto.sa_handler = SIG_DFL;
  sigemptyset(&defecto.sa_mask);
  sigaction(SIGCHLD, &defecto, nullptr);
}

}  // namespace captura::util
