// What the classifier's source files share: the compiled patterns, the keyword tables and the
// internal forms of the functions, for text that is already valid UTF-8.
#pragma once

#include "captura/util/json.h"
#include "captura/util/patron.h"

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace captura::clasificador::detalle {

extern const util::Patron& RE_RUT;
extern const util::Patron& RE_MONTO;
extern const util::Patron& RE_FECHA;
extern const util::Patron& RE_UF;
extern const util::Patron& RE_CORREO;
extern const util::Patron& RE_ASUNTO;
extern const util::Patron& RE_FOLIO;
extern const util::Patron& RE_HORA_CHAT;

// Net, VAT and exempt: the key (also the label) and its search.
struct BusquedaImpuesto {
  const char* clave;
  const util::Patron& patron;
};
extern const std::array<BusquedaImpuesto, 3> BUSQUEDAS_IMPUESTOS;

// The total labels of a kind in order of priority ("total" alone for a kind without an entry).
const std::vector<std::string_view>& etiquetas_total(std::string_view tipo);
extern const std::array<std::string_view, 7> ETIQUETAS_A_IGNORAR;

// Internal forms of the public functions for text that is already valid UTF-8.
std::vector<std::string> ruts_de(std::string_view texto);
std::vector<long long> montos_de(std::string_view texto);
std::string normalizar_valido(std::string_view texto);
std::pair<std::optional<long long>, std::optional<std::string>> monto_etiquetado_de(std::string_view tipo,
                                                                                    std::string_view texto);
util::Json extraer_datos_de(std::string_view tipo, std::string_view texto, std::string_view plano,
                            const std::vector<std::string>& lista_ruts, const std::vector<long long>& lista_montos,
                            const std::optional<std::string>& folio);
// The matches of RE_CORREO from left to right, as a find-all over the whole text gives them;
// `cada` returns false to stop.
void recorrer_correos(std::string_view texto, const std::function<bool(std::string_view)>& cada);

}  // namespace captura::clasificador::detalle
