// What the operating system says about itself and about this process: its name and release,
// the host name, the home folder, the executable's path, and the environment.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace captura::util {

// "Linux", "Darwin", "Windows", or what another system calls itself.
std::string nombre_sistema();
// The kernel release on macOS and Linux, the version on Windows.
std::string version_sistema();
std::string nombre_equipo();
// HOME (USERPROFILE on Windows), else the account's home from the system.
std::filesystem::path carpeta_personal();
// The running executable, symbolic links resolved.
std::filesystem::path ruta_ejecutable();

// An environment variable; nothing when it is not set (an empty value is set).
std::optional<std::string> variable(const std::string& clave);
// Sets it; false when the system refuses the name or the value.
bool poner_variable(const std::string& clave, const std::string& valor);

}  // namespace captura::util
