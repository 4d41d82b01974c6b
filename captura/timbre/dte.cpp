// Tax documents as XML, a DTE or an EnvioDTE envelope: the file checked before any parser sees
// it, each DTE's fields validated, its stamp put back in the form its issuer signed, and the
// capture it gives (kind, exact data, a readable text).
#include "captura/clasificador.h"
#include "captura/timbre.h"
#include "captura/timbre/interno.h"
#include "captura/util/texto.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <stdexcept>
#include <string_view>

namespace captura::timbre {

namespace fs = std::filesystem;

namespace {

using detalle::_entero;
using detalle::_fecha_real;
using detalle::_rut_valido;
using detalle::_tipo_dte;
using detalle::Nodo;

constexpr std::string_view ESPACIO_SII = "http://www.sii.cl/SiiDte";
// An envelope of the tax office's largest allowed size fits with room to spare.
constexpr std::uintmax_t TAMANO_MAXIMO = 32u << 20;
constexpr std::string_view BOM_UTF8 = "\xEF\xBB\xBF";
// Each element costs the parser's tree and ours some hundred bytes: a file of nothing but tiny
// elements must not cost gigabytes. An envelope of the largest allowed size holds far fewer.
constexpr std::size_t ELEMENTOS_MAXIMOS = 400'000;

[[noreturn]] void refusar(const std::string& mensaje) { throw std::runtime_error(mensaje); }

std::string mayusculas_ascii(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// The encoding the declaration names, as libxml2 is told to read it; only ASCII-compatible
// encodings pass, so that the bytes checked below are the characters the parser will see.
const char* codificacion(std::string_view cuerpo, bool con_bom, const std::string& nombre) {
  // The byte-order mark says UTF-8 whatever the declaration claims.
  if (con_bom) return "UTF-8";
  std::string declarada = "UTF-8";
  if (cuerpo.substr(0, 5) == "<?xml") {
    const std::string_view decl = cuerpo.substr(0, cuerpo.find("?>"));
    const std::size_t i = decl.find("encoding");
    if (i != std::string_view::npos) {
      const std::size_t abre = decl.find_first_of("\"'", i);
      const std::size_t cierra = abre == std::string_view::npos ? abre : decl.find(decl[abre], abre + 1);
      if (cierra == std::string_view::npos) refusar("El XML " + nombre + " tiene una declaración mal formada.");
      declarada = mayusculas_ascii(std::string(decl.substr(abre + 1, cierra - abre - 1)));
    }
  }
  if (declarada == "UTF-8" || declarada == "UTF8" || declarada == "US-ASCII" || declarada == "ASCII") return "UTF-8";
  if (declarada == "ISO-8859-1" || declarada == "ISO_8859-1" || declarada == "LATIN1" || declarada == "ISO-LATIN-1")
    return "ISO-8859-1";
  refusar("El XML " + nombre + " está en la codificación '" + util::reparar_utf8(declarada) +
          "'; un DTE se escribe en ISO-8859-1 o UTF-8.");
}

const Nodo* hijo(const Nodo& n, std::string_view nombre) {
  for (const auto& h : n.hijos)
    if (h.nombre == nombre) return &h;
  return nullptr;
}

const Nodo* camino(const Nodo& n, std::initializer_list<std::string_view> nombres) {
  const Nodo* p = &n;
  for (const auto nombre : nombres)
    if (!(p = hijo(*p, nombre))) return nullptr;
  return p;
}

// XML's five characters as entities, Latin-1 as its bytes, anything beyond as a reference.
void escapar(std::string_view texto, std::string& salida) {
  for (const char32_t c : util::a_puntos(texto)) {
    switch (c) {
      case '&':
        salida += "&amp;";
        break;
      case '<':
        salida += "&lt;";
        break;
      case '>':
        salida += "&gt;";
        break;
      case '"':
        salida += "&quot;";
        break;
      case '\'':
        salida += "&apos;";
        break;
      default:
        if (c <= 0xFF)
          salida += static_cast<char>(c);
        else
          salida += "&#" + std::to_string(static_cast<unsigned long>(c)) + ";";
    }
  }
}

// The stamp as its issuer signs it: elements by their local name with no namespace declaration,
// attributes in order in double quotes, no blanks between elements, text escaped, ISO-8859-1.
void serializar(const Nodo& n, std::string& salida) {
  salida += "<" + n.nombre;
  for (const auto& [clave, valor] : n.atributos) {
    salida += " " + clave + "=\"";
    escapar(valor, salida);
    salida += "\"";
  }
  salida += ">";
  if (n.hijos.empty()) escapar(n.texto, salida);
  for (const auto& h : n.hijos) serializar(h, salida);
  salida += "</" + n.nombre + ">";
}

// A DTE's fields, every one that the capture relies on checked; the error names the document.
class Lector {
 public:
  Lector(const Nodo& documento, std::string que) : doc_(documento), que_(std::move(que)) {}

  std::optional<std::string> opcional(std::initializer_list<std::string_view> nombres) const {
    const Nodo* n = camino(doc_, nombres);
    if (!n) return std::nullopt;
    return std::string(util::recortar(n->texto));
  }
  std::string texto(std::initializer_list<std::string_view> nombres) const {
    auto v = opcional(nombres);
    if (!v || v->empty()) falla("falta <" + std::string(*std::prev(nombres.end())) + ">");
    return *v;
  }
  std::optional<long long> monto(std::initializer_list<std::string_view> nombres) const {
    const auto v = opcional(nombres);
    if (!v) return std::nullopt;
    const auto n = _entero(*v);
    if (!n) falla("<" + std::string(*std::prev(nombres.end())) + "> no es un monto en pesos: '" + *v + "'");
    return n;
  }
  [[noreturn]] void falla(const std::string& motivo) const { refusar(que_ + " no sirve: " + motivo + "."); }
  const Nodo& documento() const { return doc_; }

 private:
  const Nodo& doc_;
  std::string que_;
};

// A quantity or a price: digits with at most one decimal point.
bool decimal(std::string_view s) {
  const std::size_t punto = s.find('.');
  const std::string_view entera = s.substr(0, punto);
  const std::string_view fraccion = punto == std::string_view::npos ? "" : s.substr(punto + 1);
  return detalle::_solo_cifras(entera, 18) && (punto == std::string_view::npos || detalle::_solo_cifras(fraccion, 6));
}

DocumentoDte leer_dte(const Nodo& dte, const std::string& que) {
  const Nodo* documento = hijo(dte, "Documento");
  if (!documento) refusar(que + " no sirve: falta <Documento>.");
  const Lector l(*documento, que);
  DocumentoDte d;
  const std::string tipo = l.texto({"Encabezado", "IdDoc", "TipoDTE"});
  const auto codigo = _entero(tipo);
  if (!codigo || !_tipo_dte(static_cast<int>(*codigo)))
    l.falla("el tipo de documento " + tipo + " no es uno que se lea");
  d.tipo_dte = static_cast<int>(*codigo);
  d.folio = l.texto({"Encabezado", "IdDoc", "Folio"});
  if (!detalle::_solo_cifras(d.folio, 10)) l.falla("el folio no es un número: '" + d.folio + "'");
  d.fecha = l.texto({"Encabezado", "IdDoc", "FchEmis"});
  if (!_fecha_real(d.fecha)) l.falla("la fecha de emisión no es una fecha AAAA-MM-DD: '" + d.fecha + "'");
  const std::string emisor = l.texto({"Encabezado", "Emisor", "RUTEmisor"});
  const auto rut = _rut_valido(emisor);
  if (!rut) l.falla("el RUT del emisor no es válido: '" + emisor + "'");
  d.rut_emisor = *rut;
  // Boletas name the issuer and its line of business in elements of their own.
  d.razon_social = l.opcional({"Encabezado", "Emisor", "RznSoc"})
                       .value_or(l.opcional({"Encabezado", "Emisor", "RznSocEmisor"}).value_or(""));
  d.giro = l.opcional({"Encabezado", "Emisor", "GiroEmis"})
               .value_or(l.opcional({"Encabezado", "Emisor", "GiroEmisor"}).value_or(""));
  if (const auto receptor = l.opcional({"Encabezado", "Receptor", "RUTRecep"})) {
    const auto r = _rut_valido(*receptor);
    if (!r) l.falla("el RUT del receptor no es válido: '" + *receptor + "'");
    d.rut_receptor = *r;
  }
  d.receptor = l.opcional({"Encabezado", "Receptor", "RznSocRecep"}).value_or("");
  d.neto = l.monto({"Encabezado", "Totales", "MntNeto"});
  d.iva = l.monto({"Encabezado", "Totales", "IVA"});
  d.exento = l.monto({"Encabezado", "Totales", "MntExe"});
  const auto total = l.monto({"Encabezado", "Totales", "MntTotal"});
  if (!total) l.falla("falta <MntTotal>");
  d.total = *total;

  int linea = 0;
  for (const Nodo& h : documento->hijos) {
    if (h.nombre != "Detalle") continue;
    ++linea;
    const Lector item(h, que + ", línea de detalle " + std::to_string(linea) + ",");
    ItemDte it;
    it.nombre = item.texto({"NmbItem"});
    it.cantidad = item.opcional({"QtyItem"});
    it.precio = item.opcional({"PrcItem"});
    if (it.cantidad && !decimal(*it.cantidad)) item.falla("<QtyItem> no es una cantidad: '" + *it.cantidad + "'");
    if (it.precio && !decimal(*it.precio)) item.falla("<PrcItem> no es un precio: '" + *it.precio + "'");
    const auto monto = item.monto({"MontoItem"});
    if (!monto) item.falla("falta <MontoItem>");
    it.monto = *monto;
    d.items.push_back(std::move(it));
  }
  if (const Nodo* ted = hijo(*documento, "TED")) {
    std::string bytes;
    serializar(*ted, bytes);
    d.ted = std::move(bytes);
  }
  return d;
}

// A decimal as JSON: a whole number when it is one ("2", "2.000"), else a real.
util::Json como_numero(const std::string& s) {
  const std::size_t punto = s.find('.');
  if (punto == std::string::npos || s.find_first_not_of('0', punto + 1) == std::string::npos)
    return std::stoll(s.substr(0, punto));
  return std::stod(s);
}

std::string pesos(long long monto) { return "$" + util::formatear_pesos(static_cast<double>(monto), 0); }

// A decimal of the XML as a Chilean reads it: dots between thousands, a comma before the
// decimals, trailing zeros of the decimals left out ("1990.50" gives "1.990,5").
std::string decimal_legible(const std::string& s) {
  const std::size_t punto = s.find('.');
  std::string fraccion = punto == std::string::npos ? "" : s.substr(punto + 1);
  while (!fraccion.empty() && fraccion.back() == '0') fraccion.pop_back();
  const std::string entera = util::formatear_pesos(static_cast<double>(std::stoll(s.substr(0, punto))), 0);
  return fraccion.empty() ? entera : entera + "," + fraccion;
}

// What a person reads on the printed document, for search and for the summary.
std::string texto_legible(const DocumentoDte& d) {
  std::string t = std::string(_tipo_dte(d.tipo_dte)->nombre) + " N° " + d.folio + "\n";
  t += "Emisor: " + d.razon_social + " (RUT " + d.rut_emisor + ")\n";
  if (!d.giro.empty()) t += "Giro: " + d.giro + "\n";
  t += "Fecha de emisión: " + d.fecha + "\n";
  if (!d.rut_receptor.empty() || !d.receptor.empty())
    t += "Receptor: " + d.receptor + (d.rut_receptor.empty() ? "" : " (RUT " + d.rut_receptor + ")") + "\n";
  if (!d.items.empty()) {
    t += "\nDetalle:\n";
    for (const auto& it : d.items) {
      t += it.cantidad ? decimal_legible(*it.cantidad) + " × " : "";
      t += it.nombre;
      if (it.precio) t += ", a $" + decimal_legible(*it.precio) + " c/u";
      t += ": " + pesos(it.monto) + "\n";
    }
  }
  t += "\n";
  if (d.neto) t += "Monto neto: " + pesos(*d.neto) + "\n";
  if (d.exento) t += "Monto exento: " + pesos(*d.exento) + "\n";
  if (d.iva) t += "IVA: " + pesos(*d.iva) + "\n";
  t += "Total: " + pesos(d.total);
  return t;
}

}  // namespace

bool es_xml(const std::string& ruta) {
  std::error_code ec;
  if (!fs::is_regular_file(ruta, ec)) return false;
  std::ifstream f(ruta, std::ios::binary);
  char cabeza[1024];
  f.read(cabeza, sizeof cabeza);
  std::string_view leido(cabeza, static_cast<std::size_t>(f.gcount()));
  // UTF-16 is XML too, to be refused by name rather than handed to the OCR.
  if (leido.substr(0, 2) == "\xFF\xFE" || leido.substr(0, 2) == "\xFE\xFF") return true;
  if (leido.substr(0, 3) == BOM_UTF8) leido.remove_prefix(3);
  const std::size_t i = leido.find_first_not_of(" \t\r\n");
  return i != std::string_view::npos && leido[i] == '<';
}

std::vector<DocumentoDte> leer_xml(const std::string& ruta) {
  std::error_code ec;
  const auto tamano = fs::file_size(ruta, ec);
  if (ec) refusar("No se pudo leer el XML " + ruta + ": " + ec.message());
  if (tamano > TAMANO_MAXIMO) refusar("El XML " + ruta + " pesa más de 32 MiB; un envío de DTE no es tan grande.");
  std::ifstream f(ruta, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (!f.good() && !f.eof()) refusar("No se pudo leer el XML " + ruta + ".");

  const bool con_bom = std::string_view(bytes).substr(0, 3) == BOM_UTF8;
  std::string_view cuerpo(bytes);
  if (con_bom) cuerpo.remove_prefix(3);
  cuerpo.remove_prefix(std::min(cuerpo.size(), cuerpo.find_first_not_of(" \t\r\n")));
  // A NUL byte means UTF-16 or UTF-32, where the checks below would see nothing.
  if (bytes.find('\0') != std::string::npos)
    refusar("El XML " + ruta + " no está en ISO-8859-1 ni en UTF-8 (tiene bytes nulos); un DTE no es así.");
  const char* cod = codificacion(cuerpo, con_bom, ruta);
  // A DTE never carries a DTD: refusing one outright leaves no entity to expand or to fetch.
  if (bytes.find("<!DOCTYPE") != std::string::npos)
    refusar("El XML " + ruta + " declara un DTD (<!DOCTYPE>), que un DTE no lleva; no se lee.");

  if (static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '<')) > ELEMENTOS_MAXIMOS)
    refusar("El XML " + ruta + " tiene más de 400 000 elementos; un envío de DTE no tiene tantos.");

  const Nodo raiz = detalle::_arbol_xml(bytes, cod, ruta);
  if (!raiz.espacio.empty() && raiz.espacio != ESPACIO_SII)
    refusar("El XML " + ruta + " no es un DTE del SII: su espacio de nombres es " + raiz.espacio + ".");
  std::vector<const Nodo*> dtes;
  if (raiz.nombre == "DTE") {
    dtes.push_back(&raiz);
  } else if (raiz.nombre == "EnvioDTE" || raiz.nombre == "EnvioBOLETA") {
    if (const Nodo* set = hijo(raiz, "SetDTE"))
      for (const auto& h : set->hijos)
        if (h.nombre == "DTE") dtes.push_back(&h);
    if (dtes.empty()) refusar("El envío " + ruta + " no trae ningún DTE.");
  } else {
    refusar("El XML " + ruta + " no es un DTE ni un envío de DTE (su elemento principal es <" +
            util::reparar_utf8(raiz.nombre) + ">).");
  }
  std::vector<DocumentoDte> documentos;
  for (std::size_t i = 0; i < dtes.size(); ++i) {
    const std::string que = dtes.size() == 1 ? "El DTE de " + ruta
                                             : "El DTE " + std::to_string(i + 1) + " de " +
                                                   std::to_string(dtes.size()) + " de " + ruta;
    documentos.push_back(leer_dte(*dtes[i], que));
  }
  return documentos;
}

CapturaDte como_captura(const DocumentoDte& d, std::vector<std::string>& avisos) {
  CapturaDte c;
  const detalle::TipoDte* tipo = _tipo_dte(d.tipo_dte);
  c.tipo = tipo->tipo ? tipo->tipo : clasificador::clasificar(texto_legible(d)).tipo;
  util::Json& j = c.datos;
  j["rut"] = d.rut_emisor;
  j["total"] = d.total;
  j["total_origen"] = "xml";
  if (d.neto) j["neto"] = *d.neto;
  if (d.iva) j["iva"] = *d.iva;
  if (d.exento) j["exento"] = *d.exento;
  j["folio"] = d.folio;
  j["fecha"] = d.fecha;
  j["tipo_dte"] = d.tipo_dte;
  if (!d.razon_social.empty()) j["proveedor"] = d.razon_social;
  if (!d.rut_receptor.empty()) j["rut_receptor"] = d.rut_receptor;
  if (!d.receptor.empty()) j["receptor"] = d.receptor;
  util::Json items = util::Json::array();
  for (const auto& it : d.items) {
    util::Json i = util::Json::object();
    i["nombre"] = it.nombre;
    if (it.cantidad) i["cantidad"] = como_numero(*it.cantidad);
    if (it.precio) i["precio"] = como_numero(*it.precio);
    i["monto"] = it.monto;
    items.push_back(std::move(i));
  }
  j["items"] = std::move(items);
  c.texto = texto_legible(d);

  if (d.ted) {
    if (const auto sello = leer_carga(*d.ted)) {
      std::string tipo_sello;
      double confianza = 0.0;
      for (auto& aviso : aplicar(*sello, tipo_sello, confianza, j, true)) avisos.push_back(std::move(aviso));
      if (!tipo_sello.empty()) c.tipo = tipo_sello;
    } else {
      avisos.push_back("El timbre del DTE folio " + d.folio +
                       " no es coherente (RUT, tipo, fecha o rango de folios); se guardan los datos del XML sin él.");
    }
  }
  return c;
}

}  // namespace captura::timbre
