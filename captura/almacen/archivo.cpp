// PENDIENTE: the archive operations.
#include "captura/almacen.h"
#include <stdexcept>
namespace captura::almacen {
static std::runtime_error pendiente() { return std::runtime_error("el archivo local todavía no está disponible"); }
std::string ahora() { throw pendiente(); }
std::string hoy() { throw pendiente(); }
void preparar() { throw pendiente(); }
std::string guardar(const NuevaCaptura&) { throw pendiente(); }
std::vector<Registro> buscar(const std::string&, long long) { throw pendiente(); }
std::vector<Registro> ultimas(long long) { throw pendiente(); }
std::vector<std::pair<std::optional<std::string>, long long>> conteo_por_tipo() { throw pendiente(); }
long long pendientes_de_sincronia() { throw pendiente(); }
}  // namespace captura::almacen
