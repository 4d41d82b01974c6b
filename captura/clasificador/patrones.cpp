// The classifier's patterns and label tables, compiled once when the program loads. They are
// never destroyed: a capture thread of the daemon may still be classifying while the process ends.
#include "captura/clasificador/interno.h"

#include <map>

namespace captura::clasificador::detalle {

namespace {
// Put before a pattern that can only begin with a digit: every digit is ASCII or beyond U+007F,
// and saying so lets the engine jump straight to the places where a match may start.
std::string con_digito(std::string_view patron) { return "(?=[0-9\\x{80}-\\x{10ffff}])" + std::string(patron); }
}  // namespace

// RUT: 7 or 8 body digits with optional thousands dots, a hyphen-minus, the check character.
const util::Patron& RE_RUT = *new util::Patron(con_digito(R"(\b(\d{1,2}\.?\d{3}\.?\d{3})\s*-\s*([\dkK])\b)"));

// Peso amount after "$": dot groups of three first, otherwise a plain digit run.
const util::Patron& RE_MONTO = *new util::Patron(R"(\$\s?(\d{1,3}(?:\.\d{3})+|\d+))");

// Day, month, year; each separator "/", "-" or "." on its own.
const util::Patron& RE_FECHA = *new util::Patron(con_digito(R"(\b(\d{1,2})[/\-.](\d{1,2})[/\-.](\d{2,4})\b)"));

const util::Patron& RE_UF = *new util::Patron(R"(\bUF\s*([\d.,]+))", true);

// E-mail address: "[\w.+-]+@[\w-]+\.[\w.]+". A match can only begin where a run of local-part
// characters begins (or where the scan resumes), so the other starts are ruled out at once:
// the same matches, without going over a long run again from each of its characters.
const util::Patron& RE_CORREO = *new util::Patron(R"((?:\G|(?<![\w.+-]))[\w.+-]+@[\w-]+\.[\w.]+)");

// Subject line: "asunto\s*:\s*(.+)", case-insensitive.
const util::Patron& RE_ASUNTO = *new util::Patron(R"(asunto\s*:\s*(.+))", true);

// Folio, on the normalized text:
// "\b(?:folio|n[°º]?\s*folio|nro\.?\s*folio)\s*[:.\-]?\s*(\d{2,12})\b"
// The two blank runs around the separator are possessive: the digits can never begin on a
// blank, so giving blanks back never helps, and a long blank run is not retried square. The
// lookahead lets the engine jump to the "f" and "n" where a match may start.
const util::Patron& RE_FOLIO =
    *new util::Patron(R"((?=[fn])\b(?:folio|n[°º]?\s*folio|nro\.?\s*folio)\s*+[:.\-]?\s*+(\d{2,12})\b)");

// Chat time, case-sensitive: "10:30", "9:05 PM", "10:30 a. m.".
const util::Patron& RE_HORA_CHAT =
    *new util::Patron(con_digito(R"(\b\d{1,2}:\d{2}\s?(?:a\.?\s?m\.?|p\.?\s?m\.?|AM|PM)?\b)"));

namespace {

// Net, VAT and exempt: the label, up to 25 characters without digits or "$", then the amount.
constexpr const char* TRAS_ETIQUETA = R"([^\d$]{0,25}\$?\s?(\d{1,3}(?:\.\d{3})+|\d{3,}))";
const util::Patron& RE_NETO = *new util::Patron(std::string("neto") + TRAS_ETIQUETA);
const util::Patron& RE_IVA = *new util::Patron(std::string("iva") + TRAS_ETIQUETA);
const util::Patron& RE_EXENTO = *new util::Patron(std::string("exento") + TRAS_ETIQUETA);

// The total labels per kind, in order of priority, in normalized form.
const auto& ETIQUETAS_TOTAL = *new std::map<std::string_view, std::vector<std::string_view>>{
    {"factura", {"total a pagar", "monto total", "total"}},
    {"boleta", {"total a pagar", "liquido a pagar", "liquido", "total"}},
    {"transferencia", {"monto transferido", "monto de la transferencia", "monto", "total"}},
};
const auto& ETIQUETAS_POR_DEFECTO = *new std::vector<std::string_view>{"total"};

}  // namespace

const std::array<BusquedaImpuesto, 3> BUSQUEDAS_IMPUESTOS = {
    BusquedaImpuesto{"neto", RE_NETO}, BusquedaImpuesto{"iva", RE_IVA}, BusquedaImpuesto{"exento", RE_EXENTO}};

const std::vector<std::string_view>& etiquetas_total(std::string_view tipo) {
  const auto it = ETIQUETAS_TOTAL.find(tipo);
  return it == ETIQUETAS_TOTAL.end() ? ETIQUETAS_POR_DEFECTO : it->second;
}

// Balance, available, credit quota, credit line, limit, withholding, discount: never the total.
const std::array<std::string_view, 7> ETIQUETAS_A_IGNORAR = {"saldo",  "disponible", "cupo",     "linea de credito",
                                                             "limite", "retencion",  "descuento"};

}  // namespace captura::clasificador::detalle
