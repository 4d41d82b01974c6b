// The data pulled out of a text once its kind is chosen (RUTs, amounts, the labelled total,
// net, VAT, exempt, folio, date, UF, e-mail addresses, subject) and the one-line local summary.
#include "captura/clasificador.h"
#include "captura/clasificador/interno.h"
#include "captura/util/texto.h"

#include <algorithm>
#include <functional>

namespace captura::clasificador {

using util::Json;

namespace detalle {

namespace {

bool es_de_dinero(std::string_view tipo) { return tipo == "factura" || tipo == "boleta" || tipo == "transferencia"; }

// A number of the date, from digits of any script (at most four of them).
long long valor(std::string_view digitos) {
  long long v = 0;
  for (char32_t c : util::a_puntos(digitos)) v = v * 10 + util::valor_digito(c);
  return v;
}

std::string dos_cifras(long long v) { return (v < 10 ? "0" : "") + std::to_string(v); }

std::optional<std::string> fecha(std::string_view texto) {
  const auto m = RE_FECHA.buscar(texto);
  if (!m) return std::nullopt;
  const std::string_view dia = m->grupos[0], mes = m->grupos[1], anio = m->grupos[2];
  long long a = valor(anio);
  if (util::contar_caracteres(anio) == 2) a += 2000;  // a two-digit year is of this century
  return std::to_string(a) + "-" + dos_cifras(valor(mes)) + "-" + dos_cifras(valor(dia));
}

std::optional<std::string> asunto(std::string_view texto) {
  const auto m = RE_ASUNTO.buscar(texto);
  if (!m) return std::nullopt;
  return util::cortar_caracteres(util::recortar(m->grupos[0]), 200);
}

// The label pattern "(?:^|[^a-z])" + label: the label at the start of the line or right after a
// character that is not an ASCII lower-case letter. Labels are ASCII, so the byte before an
// occurrence decides it (a byte of a multi-byte character is no "a" to "z" either).
bool etiqueta_en(std::string_view linea, std::string_view etiqueta) {
  for (std::size_t p = linea.find(etiqueta); p != std::string_view::npos; p = linea.find(etiqueta, p + 1))
    if (p == 0 || linea[p - 1] < 'a' || linea[p - 1] > 'z') return true;
  return false;
}

// A stretch without any line break but a final "\r" is one line (the common case, split here
// without decoding it); nothing when it needs the full line rules.
std::optional<std::string_view> linea_sola(std::string_view tramo) {
  if (!tramo.empty() && tramo.back() == '\r') tramo.remove_suffix(1);
  for (std::size_t i = 0; i < tramo.size(); ++i) {
    const char c = tramo[i];
    if (c == '\r' || c == '\v' || c == '\f' || (c >= 0x1C && c <= 0x1E)) return std::nullopt;
    // U+0085 is C2 85; U+2028 and U+2029 are E2 80 A8 and E2 80 A9.
    if (c == '\xC2' && i + 1 < tramo.size() && tramo[i + 1] == '\x85') return std::nullopt;
    if (c == '\xE2' && i + 2 < tramo.size() && tramo[i + 1] == '\x80' &&
        (tramo[i + 2] == '\xA8' || tramo[i + 2] == '\xA9'))
      return std::nullopt;
  }
  return tramo;
}

bool es_blanco_ascii(char c) { return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20); }

}  // namespace

// An address holds one "@" and never a blank, and an ASCII blank is no word character either,
// so the find-all over the whole text is the find-all over the blank-free stretches that hold
// an "@"; text without one is skipped at the speed of memchr.
void recorrer_correos(std::string_view texto, const std::function<bool(std::string_view)>& cada) {
  std::size_t desde = 0;
  while (desde < texto.size()) {
    const std::size_t arroba = texto.find('@', desde);
    if (arroba == std::string_view::npos) return;
    std::size_t ini = arroba, fin = arroba;
    while (ini > desde && !es_blanco_ascii(texto[ini - 1])) --ini;
    while (fin < texto.size() && !es_blanco_ascii(texto[fin])) ++fin;
    bool seguir = true;
    RE_CORREO.recorrer(texto.substr(ini, fin - ini), [&](const util::Coincidencia& m) {
      seguir = cada(m.texto);
      return seguir;
    });
    if (!seguir) return;
    desde = fin;
  }
}

std::pair<std::optional<long long>, std::optional<std::string>> monto_etiquetado_de(std::string_view tipo,
                                                                                    std::string_view texto) {
  struct Linea {
    std::string normalizada;
    std::vector<long long> montos;
  };
  std::vector<Linea> lineas;
  auto agregar = [&](std::string_view linea) {
    // Only a line with an amount can give the total, and an amount needs a "$".
    if (linea.find('$') == std::string_view::npos) return;
    auto montos = montos_de(linea);
    if (montos.empty()) return;
    std::string normalizada = normalizar_valido(linea);
    const bool ignorada = std::any_of(ETIQUETAS_A_IGNORAR.begin(), ETIQUETAS_A_IGNORAR.end(),
                                      [&](std::string_view e) { return normalizada.find(e) != std::string::npos; });
    if (!ignorada) lineas.push_back({std::move(normalizada), std::move(montos)});
  };
  // Only the stretches between line feeds that hold a "$" are split: a line feed always ends a
  // line, so they split into the same lines as the whole text (but for empty ones, which hold no
  // amount).
  std::size_t desde = 0;
  while (desde < texto.size()) {
    const std::size_t dolar = texto.find('$', desde);
    if (dolar == std::string_view::npos) break;
    const std::size_t salto = texto.rfind('\n', dolar);
    const std::size_t ini = salto == std::string_view::npos ? 0 : salto + 1;
    std::size_t fin = texto.find('\n', dolar);
    if (fin == std::string_view::npos) fin = texto.size();
    const std::string_view tramo = texto.substr(ini, fin - ini);
    if (const auto sola = linea_sola(tramo))
      agregar(*sola);
    else
      for (const std::string& linea : util::partir_lineas(tramo)) agregar(linea);
    desde = fin + 1;
  }
  // Labels first, lines second: a higher-priority label further down wins.
  for (std::string_view etiqueta : etiquetas_total(tipo))
    for (const Linea& l : lineas)
      if (etiqueta_en(l.normalizada, etiqueta))
        return {*std::max_element(l.montos.begin(), l.montos.end()), std::string(etiqueta)};
  return {std::nullopt, std::nullopt};
}

Json extraer_datos_de(std::string_view tipo, std::string_view texto, std::string_view plano,
                      const std::vector<std::string>& lista_ruts, const std::vector<long long>& lista_montos,
                      const std::optional<std::string>& folio) {
  Json datos = Json::object();
  if (!lista_ruts.empty()) {
    datos["ruts"] = lista_ruts;
    datos["rut"] = lista_ruts.front();
  }
  if (es_de_dinero(tipo) && !lista_montos.empty()) {
    std::vector<long long> distintos = lista_montos;
    std::sort(distintos.begin(), distintos.end(), std::greater<>());
    distintos.erase(std::unique(distintos.begin(), distintos.end()), distintos.end());
    if (distintos.size() > 8) distintos.resize(8);
    datos["montos"] = distintos;
    const auto [total, origen] = monto_etiquetado_de(tipo, texto);
    if (total) {
      datos["total"] = *total;
      datos["total_origen"] = *origen;
    } else {
      datos["total"] = *std::max_element(lista_montos.begin(), lista_montos.end());
      datos["total_origen"] = "monto mayor (sin etiqueta)";
    }
    for (const auto& b : BUSQUEDAS_IMPUESTOS) {
      const auto m = b.patron.buscar(plano);
      if (!m) continue;
      // A value beyond 64 bits is left out rather than stored as some other number.
      if (const auto v = _a_entero(m->grupos[0])) datos[b.clave] = *v;
    }
  }
  if (folio) datos["folio"] = *folio;
  if (auto f = fecha(texto)) datos["fecha"] = *f;
  if (const auto m = RE_UF.buscar(texto)) datos["uf"] = std::string(m->grupos[0]);
  std::vector<std::string> correos;
  recorrer_correos(texto, [&](std::string_view c) {
    if (std::find(correos.begin(), correos.end(), c) == correos.end()) correos.emplace_back(c);
    return correos.size() < 5;  // any later address would be dropped
  });
  if (!correos.empty()) datos["correos"] = correos;
  if (tipo == "correo")
    if (auto a = asunto(texto)) datos["asunto"] = *a;
  return datos;
}

std::pair<std::optional<long long>, std::optional<std::string>> _monto_etiquetado(const std::string& tipo,
                                                                                  std::string_view texto) {
  return monto_etiquetado_de(tipo, util::reparar_utf8(texto));
}

Json _extraer_datos(const std::string& tipo, std::string_view texto, std::string_view plano,
                    const std::vector<std::string>& lista_ruts, const std::vector<long long>& lista_montos,
                    const std::optional<std::string>& folio) {
  std::vector<std::string> ruts_validos;
  for (const auto& r : lista_ruts) ruts_validos.push_back(util::reparar_utf8(r));
  std::optional<std::string> folio_valido;
  if (folio) folio_valido = util::reparar_utf8(*folio);
  return extraer_datos_de(tipo, util::reparar_utf8(texto), util::reparar_utf8(plano), ruts_validos, lista_montos,
                          folio_valido);
}

}  // namespace detalle

std::string resumen_local(std::string_view texto_crudo, long long limite) {
  const std::string texto = util::reparar_utf8(texto_crudo);
  for (const std::string& linea : util::partir_lineas(texto)) {
    const std::string recortada = util::recortar(linea);
    if (util::contar_caracteres(recortada) >= 12) return util::cortar_caracteres(recortada, limite);
  }
  return util::cortar_caracteres(util::recortar(texto), limite);
}

}  // namespace captura::clasificador
