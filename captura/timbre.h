// The electronic stamp of Chilean tax documents (DTE): the PDF417 barcode found by our reader
// program, its ISO-8859-1 payload checked for consistency, and its fields merged into `datos`.
#pragma once

#include "captura/ocr.h"
#include "captura/util/json.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace captura::timbre {

// What an accepted stamp says; the document's own data, signed by its issuer.
struct Timbre {
  std::string rut_emisor;  // RE, as the stamp writes it: digits, "-", check character
  int tipo_dte = 0;        // TD
  std::string folio;       // F
  std::string fecha;       // FE, YYYY-MM-DD
  std::string rut_receptor;  // RR
  std::string receptor;      // RSR
  long long total = 0;       // MNT
  std::string primer_item;   // IT1
};

// What a search gives: the stamp, when one was accepted, and a line for the person when the
// search could not run although the text looks like a tax document.
struct Busqueda {
  std::optional<Timbre> timbre;
  std::optional<std::string> aviso;
};

// Whether the text looks like a tax document, which is the only case that pays for a search.
bool sugiere_dte(const std::string& texto);

// Whether our stamp reader stands beside the executable.
bool lector_disponible();

// The stamp in the file just read: on a PDF's page renders at 300 DPI (400 when nothing is
// found), on an image in the image itself. Never fails: a stamp that cannot be read is none.
Busqueda buscar(const ocr::Lectura& lectura, const std::string& archivo);

// The payload's bytes (ISO-8859-1) parsed, or nothing when any consistency check fails.
std::optional<Timbre> leer_carga(std::string_view bytes);

// The stamp's fields as the `timbre` object of `datos`, keys in their fixed order.
util::Json como_json(const Timbre& t);

// An accepted stamp decides: `rut`, `folio`, `fecha` and `total` take its values, `total_origen`
// becomes "timbre", `timbre` is added, the kind follows the document type and the confidence is 1.0.
void aplicar(const Timbre& t, std::string& tipo, double& confianza, util::Json& datos);

namespace detalle {
// How long the whole stamp search of a PDF may take, its page renders and reader runs together:
// 20 seconds, which tests shorten.
inline std::chrono::milliseconds plazo_de_busqueda{20000};
}  // namespace detalle

}  // namespace captura::timbre
