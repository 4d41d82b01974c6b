// The XML of tax documents parsed by libxml2, opened at run time, with no network, no DTD and no
// entity expansion, into the reader's own small tree.
#include "captura/timbre.h"
#include "captura/timbre/interno.h"
#include "captura/util/biblioteca.h"
#include "captura/util/texto.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <memory>
#include <stdexcept>

namespace captura::timbre {

namespace {

constexpr const char* FALTA_LIBXML2 = "Para leer DTE en XML falta libxml2. Instálalo con: sudo apt install libxml2";

// Never XML_PARSE_NOENT, XML_PARSE_DTDLOAD, XML_PARSE_DTDATTR or XML_PARSE_HUGE: entities stay
// unexpanded, no external file or address is ever opened, and the parser's own limits hold.
constexpr int OPCIONES_XML = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA |
                             XML_PARSE_IGNORE_ENC;

#define CAPTURA_FUNCIONES_DE_XML(F) \
  F(xmlInitParser)                  \
  F(xmlReadMemory)                  \
  F(xmlFreeDoc)                     \
  F(xmlDocGetRootElement)           \
  F(xmlGetLastError)                \
  F(xmlResetLastError)
struct Xml : util::Componente {
  CAPTURA_MIEMBROS(CAPTURA_FUNCIONES_DE_XML)
};

const Xml& xml() {
  static const Xml& x = *util::abrir_componente<Xml>({"libxml2.so.2", "libxml2.2.dylib"}, [](Xml& x) {
    CAPTURA_RESOLVER_LISTA(x, CAPTURA_FUNCIONES_DE_XML);
    // Once, before any thread parses.
    x.xmlInitParser();
  });
  return x;
}

std::string texto_de(const xmlChar* s) { return s ? reinterpret_cast<const char*>(s) : ""; }

detalle::Nodo convertir(const xmlNode* n, int profundidad, const std::string& nombre) {
  if (profundidad > detalle::PROFUNDIDAD_MAXIMA)
    throw std::runtime_error("El XML " + nombre + " anida sus elementos a más de " +
                             std::to_string(detalle::PROFUNDIDAD_MAXIMA) + " niveles; un DTE no es así.");
  detalle::Nodo nodo;
  nodo.nombre = texto_de(n->name);
  if (n->ns) nodo.espacio = texto_de(n->ns->href);
  for (const xmlAttr* a = n->properties; a; a = a->next) {
    std::string valor;
    for (const xmlNode* t = a->children; t; t = t->next)
      if (t->type == XML_TEXT_NODE) valor += texto_de(t->content);
    nodo.atributos.emplace_back(texto_de(a->name), std::move(valor));
  }
  for (const xmlNode* h = n->children; h; h = h->next) {
    if (h->type == XML_ELEMENT_NODE) nodo.hijos.push_back(convertir(h, profundidad + 1, nombre));
    if (h->type == XML_TEXT_NODE || h->type == XML_CDATA_SECTION_NODE) nodo.texto += texto_de(h->content);
  }
  return nodo;
}

}  // namespace

std::optional<std::string> falta_de_xml() {
  const Xml& x = xml();
  if (x) return std::nullopt;
  return util::mensaje_de_falta(x, FALTA_LIBXML2);
}

namespace detalle {

Nodo _arbol_xml(const std::string& bytes, const char* codificacion, const std::string& nombre) {
  const Xml& x = xml();
  if (!x) throw std::runtime_error(util::mensaje_de_falta(x, FALTA_LIBXML2));
  x.xmlResetLastError();
  const auto libera = [&x](xmlDoc* d) { x.xmlFreeDoc(d); };
  std::unique_ptr<xmlDoc, decltype(libera)> doc(
      x.xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, codificacion, OPCIONES_XML), libera);
  if (!doc) {
    const xmlError* e = x.xmlGetLastError();
    std::string motivo = e && e->message ? util::recortar(util::reparar_utf8(e->message)) : "error desconocido";
    throw std::runtime_error("El XML " + nombre + " está mal formado y no se puede leer (" + motivo + ").");
  }
  // Checked before parsing already; a DTD here would be a road around that check.
  if (doc->intSubset || doc->extSubset)
    throw std::runtime_error("El XML " + nombre + " declara un DTD (<!DOCTYPE>), que un DTE no lleva; no se lee.");
  const xmlNode* raiz = x.xmlDocGetRootElement(doc.get());
  if (!raiz) throw std::runtime_error("El XML " + nombre + " no tiene ningún elemento.");
  return convertir(raiz, 1, nombre);
}

}  // namespace detalle

}  // namespace captura::timbre
