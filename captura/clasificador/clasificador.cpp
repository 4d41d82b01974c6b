// PENDIENTE: the local rules classifier.
#include "captura/clasificador.h"
#include <stdexcept>
namespace captura::clasificador {
static std::runtime_error pendiente() { return std::runtime_error("el clasificador todavía no está disponible"); }
std::string _normalizar(std::string_view) { throw pendiente(); }
bool _digito_verificador_ok(std::string_view, std::string_view) { throw pendiente(); }
std::vector<std::string> ruts(std::string_view) { throw pendiente(); }
std::optional<long long> _a_entero(std::string_view) { throw pendiente(); }
std::vector<long long> montos(std::string_view) { throw pendiente(); }
util::Json _extraer_datos(const std::string&, std::string_view, std::string_view, const std::vector<std::string>&,
                          const std::vector<long long>&, const std::optional<std::string>&) { throw pendiente(); }
std::pair<std::optional<long long>, std::optional<std::string>> _monto_etiquetado(const std::string&, std::string_view) { throw pendiente(); }
std::string resumen_local(std::string_view, long long) { throw pendiente(); }
util::Json clasificar(std::string_view) { throw pendiente(); }
}  // namespace captura::clasificador
