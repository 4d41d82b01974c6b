// The scoring of the ten document kinds by weighted keywords and structural bonuses, the
// confidence, and the classification result that the capture flow stores.
#include "captura/clasificador.h"
#include "captura/clasificador/interno.h"
#include "captura/util/texto.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace captura::clasificador {

namespace {

struct Senal {
  std::string_view aguja;  // in normalized form; tested as a plain substring
  int peso;
};

struct SenalesDeTipo {
  std::string_view tipo;
  std::vector<Senal> senales;
};

// The signal table: for each kind but "otro", in the order of TIPOS, its needles and weights.
// Trailing blanks, dots, colons, parentheses and "</div>" are literal parts of the needles.
// Never destroyed, like the patterns: a capture thread may outlive the end of main.
const std::vector<SenalesDeTipo>& SENALES = *new std::vector<SenalesDeTipo>{
    {"factura",
     {{"factura electronica", 5},
      {"factura afecta", 5},
      {"factura exenta", 5},
      {"factura no afecta", 4},
      {"giro:", 2},
      {"s.i.i.", 2},
      {"servicio de impuestos internos", 3},
      {"iva", 2},
      {"monto neto", 3},
      {"senor(es)", 2},
      {"razon social", 2},
      {"condicion de venta", 2}}},
    {"boleta",
     {{"boleta electronica", 5},
      {"boleta de honorarios", 6},
      {"boleta de venta", 5},
      {"retencion", 2},
      {"honorarios", 3}}},
    {"transferencia",
     {{"transferencia", 4},
      {"comprobante de transferencia", 6},
      {"cuenta corriente", 3},
      {"cuenta vista", 3},
      {"destinatario", 3},
      {"banco", 2},
      {"abono", 2},
      {"nro. operacion", 3},
      {"numero de operacion", 3},
      {"saldo disponible", 3}}},
    {"correo",
     {{"para:", 3},
      {"asunto:", 4},
      {"cc:", 2},
      {"responder a todos", 4},
      {"reenviar", 2},
      {"bandeja de entrada", 4},
      {"mensaje reenviado", 3}}},
    {"conversacion",
     {{"en linea", 3},
      {"escribiendo...", 4},
      {"ultima vez hoy", 4},
      {"escribe un mensaje", 5},
      {"mensaje nuevo", 2},
      {"whatsapp", 3},
      {"visto", 1}}},
    {"licitacion",
     {{"mercado publico", 6},
      {"mercadopublico", 6},
      {"compra agil", 6},
      {"id licitacion", 5},
      {"bases administrativas", 4},
      {"adjudicacion", 3},
      {"cotizacion", 2},
      {"orden de compra", 4}}},
    {"contrato",
     {{"comparecen", 4},
      {"clausula", 3},
      {"primero:", 2},
      {"de una parte", 3},
      {"en adelante el", 3},
      {"contrato de", 4},
      {"promesa de compraventa", 6}}},
    {"planilla", {{"suma de", 2}, {"total general", 3}, {"fila", 1}, {"columna", 1}, {"hoja1", 3}, {"insertar", 1}}},
    {"codigo",
     {{"def ", 2}, {"function", 2}, {"import ", 2}, {"const ", 2}, {"return ", 2}, {"</div>", 3}, {"git ", 1}}},
};

// Kinds in the order they entered the scores, so that a tie goes to the first one.
using Puntajes = std::vector<std::pair<std::string, int>>;

void sumar(Puntajes& p, std::string_view tipo, int puntos) {
  for (auto& [t, v] : p)
    if (t == tipo) {
      v += puntos;
      return;
    }
  p.emplace_back(tipo, puntos);
}

bool solo_espacios(std::string_view texto) {
  for (std::size_t i = 0; i < texto.size(); ++i) {
    const auto c = static_cast<unsigned char>(texto[i]);
    if (c >= 0x80) return util::recortar(texto.substr(i)).empty();
    if (!((c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20))) return false;
  }
  return true;
}

// Which needles of SENALES occur in a text, all found in one pass over it (an Aho-Corasick
// automaton over bytes): looking for them one by one would read the text 69 times.
struct Agujas {
  std::vector<std::string_view> agujas;
  std::array<uint8_t, 256> clase{};  // bytes that occur in no needle share class 0
  std::size_t clases = 1;
  std::vector<uint16_t> siguiente;             // state * clases + class -> state
  std::vector<std::vector<uint16_t>> salidas;  // the needles that end at each state

  Agujas() {
    for (const auto& [tipo, senales] : SENALES)
      for (const auto& s : senales) agujas.push_back(s.aguja);
    for (auto a : agujas)
      for (char c : a)
        if (!clase[static_cast<unsigned char>(c)])
          clase[static_cast<unsigned char>(c)] = static_cast<uint8_t>(clases++);
    // The trie, with 0 for "no edge yet" (the root is never a child).
    std::vector<std::vector<uint16_t>> hijos(1, std::vector<uint16_t>(clases, 0));
    salidas.assign(1, {});
    for (std::size_t i = 0; i < agujas.size(); ++i) {
      std::size_t e = 0;
      for (char c : agujas[i]) {
        const uint8_t k = clase[static_cast<unsigned char>(c)];
        if (!hijos[e][k]) {
          hijos[e][k] = static_cast<uint16_t>(hijos.size());
          hijos.emplace_back(clases, 0);
          salidas.emplace_back();
        }
        e = hijos[e][k];
      }
      salidas[e].push_back(static_cast<uint16_t>(i));
    }
    // Breadth first: each state's missing edges follow those of its longest proper suffix.
    siguiente.assign(hijos.size() * clases, 0);
    std::vector<uint16_t> sufijo(hijos.size(), 0), cola;
    for (std::size_t k = 0; k < clases; ++k)
      if (hijos[0][k]) {
        siguiente[k] = hijos[0][k];
        cola.push_back(hijos[0][k]);
      }
    for (std::size_t n = 0; n < cola.size(); ++n) {
      const uint16_t e = cola[n];
      const auto& propias = salidas[sufijo[e]];
      salidas[e].insert(salidas[e].end(), propias.begin(), propias.end());
      for (std::size_t k = 0; k < clases; ++k) {
        const uint16_t desde_sufijo = siguiente[sufijo[e] * clases + k];
        if (const uint16_t h = hijos[e][k]) {
          sufijo[h] = desde_sufijo;
          siguiente[e * clases + k] = h;
          cola.push_back(h);
        } else {
          siguiente[e * clases + k] = desde_sufijo;
        }
      }
    }
  }

  std::vector<bool> presentes(std::string_view texto) const {
    std::vector<bool> hallada(agujas.size(), false);
    std::size_t e = 0;
    for (char c : texto) {
      e = siguiente[e * clases + clase[static_cast<unsigned char>(c)]];
      for (uint16_t i : salidas[e]) hallada[i] = true;
    }
    return hallada;
  }
};

// Built at the first classification, so that commands that never classify do not pay for it.
const Agujas& agujas() {
  static const Agujas& a = *new Agujas();
  return a;
}

}  // namespace

// Invalid UTF-8 (an engine's broken output) is repaired here, each bad sequence becoming
// U+FFFD, so nothing after this point ever sees it and the result is always valid text.
Clasificacion clasificar(std::string_view texto_crudo) {
  const std::string texto = util::reparar_utf8(texto_crudo);
  if (solo_espacios(texto)) return {};
  const std::string plano = detalle::normalizar_valido(texto);

  // A needle counts once however often it occurs, and needles inside one another all count.
  const std::vector<bool> presentes = agujas().presentes(plano);
  Puntajes puntajes;
  std::size_t n = 0;
  for (const auto& [tipo, senales] : SENALES) {
    int puntos = 0;
    for (const auto& s : senales)
      if (presentes[n++]) puntos += s.peso;
    if (puntos > 0) puntajes.emplace_back(tipo, puntos);
  }

  const std::vector<std::string> lista_ruts = detalle::ruts_de(texto);
  const std::vector<long long> lista_montos = detalle::montos_de(texto);
  std::optional<std::string> folio;
  if (const auto m = detalle::RE_FOLIO.buscar(plano)) folio = std::string(m->grupos[0]);

  if (!lista_ruts.empty() && !lista_montos.empty()) {
    sumar(puntajes, "factura", 4);
    sumar(puntajes, "boleta", 2);
  }
  if (folio) sumar(puntajes, "factura", 3);
  if (plano.find("asunto") != std::string::npos) {
    bool hay_correo = false;
    detalle::recorrer_correos(texto, [&](std::string_view) {
      hay_correo = true;
      return false;
    });
    if (hay_correo) sumar(puntajes, "correo", 4);
  }
  if (detalle::RE_HORA_CHAT.contar(texto, 4) >= 4) sumar(puntajes, "conversacion", 4);

  if (puntajes.empty()) return {};
  // max_element keeps the first of equals.
  const auto mejor = std::max_element(puntajes.begin(), puntajes.end(),
                                      [](const auto& a, const auto& b) { return a.second < b.second; });
  const std::string tipo = mejor->first;
  const int puntaje = mejor->second;
  // puntaje*100/12 is never a half, so the rounding rule does not matter; k/100 is then the
  // double nearest to the two-decimal value.
  const double confianza = std::min(1.0, std::round(puntaje * 100.0 / 12.0) / 100.0);

  return {.tipo = tipo,
          .confianza = confianza,
          .puntaje = puntaje,
          .datos = detalle::extraer_datos_de(tipo, texto, plano, lista_ruts, lista_montos, folio),
          .necesita_ia = puntaje < UMBRAL};
}

}  // namespace captura::clasificador
