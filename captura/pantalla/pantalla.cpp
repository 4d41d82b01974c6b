// PENDIENTE: the screen.
#include "captura/pantalla.h"
namespace captura::pantalla {
std::filesystem::path capturar(const std::optional<std::filesystem::path>&) { throw ErrorCaptura("la captura de pantalla todavía no está disponible"); }
std::string app_activa() { return "desconocida"; }
}  // namespace captura::pantalla
