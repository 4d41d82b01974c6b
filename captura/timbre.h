// The electronic stamp of Chilean tax documents (DTE): the PDF417 barcode found by our reader
// program, its ISO-8859-1 payload checked for consistency, and its fields merged into `datos`.
#pragma once

#include "captura/ocr.h"
#include "captura/util/json.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace captura::timbre {

// What an accepted stamp says; the document's own data, signed by its issuer.
struct Timbre {
  std::string rut_emisor;    // RE, as the stamp writes it: digits, "-", check character
  int tipo_dte = 0;          // TD
  std::string folio;         // F
  std::string fecha;         // FE, YYYY-MM-DD
  std::string rut_receptor;  // RR
  std::string receptor;      // RSR
  long long total = 0;       // MNT
  std::string primer_item;   // IT1
  std::string razon_social;  // RS of the authorisation: the issuer's name
  // Whether FRMT is the signature of DD by the authorisation's key (RSAPK); nothing when the
  // check cannot run on this computer (libcrypto missing).
  std::optional<bool> verificado;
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

// The stamp's fields as the `timbre` object of `datos`, keys in their fixed order, `verificado`
// last when the signature could be checked.
util::Json como_json(const Timbre& t);

// An accepted stamp decides: `rut`, `folio`, `fecha` and `total` take its values, `total_origen`
// becomes "timbre" (stays "xml" when the XML's total agrees), `proveedor` the issuer's name when
// nothing gave one, `timbre` is added, the kind follows the document type and the confidence is
// 1.0. When `datos` came from exact text (a PDF's text layer, the XML), the fields it stated
// otherwise go to `discrepancias`. Gives the lines to warn the person with: a signature that
// fails, fields that disagree.
std::vector<std::string> aplicar(const Timbre& t, std::string& tipo, double& confianza, util::Json& datos,
                                 bool texto_exacto);

// Whether the signature check can run here, or why not (libcrypto missing).
std::optional<std::string> falta_de_firma();

// Tax documents as XML: one DTE, or an EnvioDTE (EnvioBOLETA) envelope holding several.
struct ItemDte {
  std::string nombre;                   // NmbItem
  std::optional<std::string> cantidad;  // QtyItem, as written
  std::optional<std::string> precio;    // PrcItem, as written
  long long monto = 0;                  // MontoItem
};
struct DocumentoDte {
  int tipo_dte = 0;
  std::string folio, fecha;
  std::string rut_emisor, razon_social, giro;
  std::string rut_receptor, receptor;
  std::optional<long long> neto, iva, exento;
  long long total = 0;
  std::vector<ItemDte> items;
  // The stamp as its issuer signed it (TED, ISO-8859-1), when the document carries one.
  std::optional<std::string> ted;
};

// Whether the file is XML (known by its content: "<" first, after a byte-order mark and blanks).
bool es_xml(const std::string& ruta);
// Whether libxml2 can be loaded here, or why not.
std::optional<std::string> falta_de_xml();
// Every DTE of the file, checked whole: a file that is not one, hostile or broken raises an
// error with a Spanish message and gives nothing.
std::vector<DocumentoDte> leer_xml(const std::string& ruta);
// A DTE as the capture stores it: the kind, the data exact from the XML (the stamp merged and
// checked as `aplicar` does, its warnings added to `avisos`) and a readable text for search.
struct CapturaDte {
  std::string tipo;
  util::Json datos = util::Json::object();
  std::string texto;
};
CapturaDte como_captura(const DocumentoDte& documento, std::vector<std::string>& avisos);

namespace detalle {
// How long the whole stamp search of a PDF may take, its page renders and reader runs together:
// 20 seconds, which tests shorten.
inline std::chrono::milliseconds plazo_de_busqueda{20000};
}  // namespace detalle

}  // namespace captura::timbre
