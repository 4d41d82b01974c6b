// What the stamp's sources share: the document types, the checks of a RUT, a date and a whole
// number as tax documents write them, and the signature check of a stamp's data.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace captura::timbre::detalle {

// The document types that are taken, with the kind each one gives (nothing: the rules') and
// the name the document prints as its title.
struct TipoDte {
  int codigo;
  const char* tipo;
  const char* nombre;
};
inline constexpr std::array<TipoDte, 8> TIPOS_DTE = {{
    {33, "factura", "Factura electrónica"},
    {34, "factura", "Factura no afecta o exenta electrónica"},
    {39, "boleta", "Boleta electrónica"},
    {41, "boleta", "Boleta exenta electrónica"},
    {46, "factura", "Factura de compra electrónica"},
    {52, nullptr, "Guía de despacho electrónica"},
    {56, "factura", "Nota de débito electrónica"},
    {61, "factura", "Nota de crédito electrónica"},
}};
const TipoDte* _tipo_dte(int codigo);

bool _solo_cifras(std::string_view s, std::size_t maximo);
std::optional<long long> _entero(std::string_view s);
// A RUT as tax documents write it, "76123456-0", whose check character is right; given back
// with a lower-case "k", as the rules write RUTs.
std::optional<std::string> _rut_valido(std::string_view s);
// YYYY-MM-DD naming a day that exists.
bool _fecha_real(std::string_view f);

// Whether the signature `frmt` (base64) of the bytes `dd` is by the RSA key of modulus `m` and
// exponent `e` (base64), SHA-1; nothing when libcrypto cannot be loaded.
std::optional<bool> _firma_valida(std::string_view dd, std::string_view frmt, std::string_view m, std::string_view e);

// An XML element as the DTE reader keeps it: its local name and namespace, its attributes in
// order, its child elements, and the text directly inside it (UTF-8).
struct Nodo {
  std::string nombre;
  std::string espacio;
  std::vector<std::pair<std::string, std::string>> atributos;
  std::vector<Nodo> hijos;
  std::string texto;
};
// Elements nested deeper than this are refused: a DTE goes eight levels down.
inline constexpr int PROFUNDIDAD_MAXIMA = 64;
// The tree of a document already checked to hold no DTD, in the encoding given ("UTF-8" or
// "ISO-8859-1"); raises an error naming `nombre` when libxml2 refuses it or is missing.
Nodo _arbol_xml(const std::string& bytes, const char* codificacion, const std::string& nombre);

}  // namespace captura::timbre::detalle
