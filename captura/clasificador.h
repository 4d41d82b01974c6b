// The local rules classifier: normalization, RUTs and amounts, extracted data, the local
// summary and the scoring of the ten document kinds. Pure functions, free, no network.
#pragma once

#include "captura/util/json.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace captura::clasificador {

inline constexpr std::array<const char*, 10> TIPOS = {"factura",      "boleta",     "transferencia", "correo",
                                                      "conversacion", "licitacion", "contrato",      "planilla",
                                                      "codigo",       "otro"};
inline constexpr int UMBRAL = 5;

// The normalized form on which keyword rules run: NFKD, combining marks dropped, full lower case.
std::string normalizar(std::string_view texto);
// Whether `dv` is the modulo-11 check character of the RUT body `cuerpo` (dots allowed).
bool digito_verificador_ok(std::string_view cuerpo, std::string_view dv);
std::vector<std::string> ruts(std::string_view texto);
// A search that is one valid RUT however it is written (76.123.456-0, 76123456-0, 761234560, K or
// k) as the archive's RUT index holds it: digits without leading zeros, then the check character,
// k in lower case ("761234560"). Nothing for any other query.
std::optional<std::string> rut_buscado(std::string_view consulta);
std::vector<long long> montos(std::string_view texto);
std::string resumen_local(std::string_view texto, long long limite = 180);

// The classification result of a text.
struct Clasificacion {
  std::string tipo = "otro";                // one of TIPOS
  double confianza = 0.0;                   // 0 to 1, two decimals
  int puntaje = 0;                          // the winning kind's points
  util::Json datos = util::Json::object();  // the extracted data, keys in their order
  bool necesita_ia = true;                  // the score is below UMBRAL
  bool operator==(const Clasificacion&) const = default;
};

Clasificacion clasificar(std::string_view texto);

// The steps of the rules, for tests; text in any state of repair.
namespace detalle {
std::optional<long long> _a_entero(std::string_view texto);
util::Json _extraer_datos(const std::string& tipo, std::string_view texto, std::string_view plano,
                          const std::vector<std::string>& lista_ruts, const std::vector<long long>& lista_montos,
                          const std::optional<std::string>& folio);
std::pair<std::optional<long long>, std::optional<std::string>> _monto_etiquetado(const std::string& tipo,
                                                                                  std::string_view texto);
}  // namespace detalle

}  // namespace captura::clasificador
