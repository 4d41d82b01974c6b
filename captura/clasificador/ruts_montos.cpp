// RUTs validated by their modulo-11 check character, and peso amounts written after "$" with
// the Chilean "." as thousands separator.
#include "captura/clasificador.h"
#include "captura/clasificador/interno.h"
#include "captura/util/texto.h"

#include <algorithm>

namespace captura::clasificador {

bool digito_verificador_ok(std::string_view cuerpo, std::string_view dv) {
  const std::u32string puntos = util::a_puntos(cuerpo);
  std::vector<int> digitos;
  for (char32_t c : puntos) {
    if (c == '.') continue;
    const int v = util::valor_digito(c);
    if (v < 0) return false;
    digitos.push_back(v);
  }
  if (digitos.empty()) return false;
  // Weights 2 to 7 from the right, again and again; the sum is kept modulo 11 so that no body
  // length can overflow it.
  int suma = 0, peso = 2;
  for (auto it = digitos.rbegin(); it != digitos.rend(); ++it) {
    suma = (suma + *it * peso) % 11;
    peso = peso == 7 ? 2 : peso + 1;
  }
  const int r = 11 - suma;
  const std::string esperado = r == 11 ? "0" : r == 10 ? "k" : std::string(1, static_cast<char>('0' + r));
  return util::minusculas(util::reparar_utf8(dv)) == esperado;
}

std::optional<std::string> rut_buscado(std::string_view consulta) {
  const std::string escrito = util::recortar(std::string(consulta));
  if (escrito.size() < 2) return std::nullopt;
  // The check character is the last one, after a hyphen or not.
  const std::string dv = util::minusculas(escrito.substr(escrito.size() - 1));
  std::string_view cuerpo(escrito.data(), escrito.size() - 1);
  if (cuerpo.ends_with('-')) cuerpo.remove_suffix(1);
  const auto cifras = [](std::string_view t) {
    return std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  // The body with its thousands dots (7.654.321, 76.123.456) or without any (7654321, 76123456).
  std::string digitos;
  if (cifras(cuerpo) && cuerpo.size() >= 7 && cuerpo.size() <= 8) {
    digitos = cuerpo;
  } else if ((cuerpo.size() == 9 || cuerpo.size() == 10) && cuerpo[cuerpo.size() - 4] == '.' &&
             cuerpo[cuerpo.size() - 8] == '.') {
    const std::size_t n = cuerpo.size();
    const std::string_view partes[] = {cuerpo.substr(0, n - 8), cuerpo.substr(n - 7, 3), cuerpo.substr(n - 3)};
    for (const std::string_view parte : partes) {
      if (!cifras(parte)) return std::nullopt;
      digitos += parte;
    }
  } else {
    return std::nullopt;
  }
  if (!((dv[0] >= '0' && dv[0] <= '9') || dv == "k") || !digito_verificador_ok(digitos, dv)) return std::nullopt;
  digitos.erase(0, std::min(digitos.find_first_not_of('0'), digitos.size()));
  return digitos + dv;
}

namespace detalle {


std::vector<std::string> ruts_de(std::string_view texto) {
  std::vector<std::string> lista;
  RE_RUT.recorrer(texto, [&](const util::Coincidencia& m) {
    const std::string_view cuerpo = m.grupos[0], dv = m.grupos[1];
    if (!digito_verificador_ok(cuerpo, dv)) return true;
    std::string rut;
    for (char c : cuerpo)
      if (c != '.') rut += c;  // the digits stay as written, whatever their script
    rut += '-';
    rut += util::minusculas(dv);
    if (std::find(lista.begin(), lista.end(), rut) == lista.end()) lista.push_back(std::move(rut));
    return true;
  });
  return lista;
}

std::vector<long long> montos_de(std::string_view texto) {
  std::vector<long long> lista;
  RE_MONTO.recorrer(texto, [&](const util::Coincidencia& m) {
    if (auto v = _a_entero(m.grupos[0])) lista.push_back(*v);
    return true;
  });
  return lista;
}

// Amounts are 64-bit. A digit run beyond 9223372036854775807 is no number here: it gives
// nothing, so it never shows up as some other, wrong amount.
std::optional<long long> _a_entero(std::string_view texto) {
  std::string limpio;
  for (char c : texto) {
    if (c == ',') break;  // decimals, written with a comma in Chile
    if (c != '.' && c != ' ' && c != '$') limpio += c;
  }
  // Plain ASCII digits, nearly every amount, are read here; they cannot overflow below 19 of
  // them. Anything else follows the shared number rules.
  if (!limpio.empty() && limpio.size() < 19 &&
      std::all_of(limpio.begin(), limpio.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    long long v = 0;
    for (char c : limpio) v = v * 10 + (c - '0');
    return v;
  }
  return util::leer_entero(limpio);
}

}  // namespace detalle

std::vector<std::string> ruts(std::string_view texto) { return detalle::ruts_de(util::reparar_utf8(texto)); }

std::vector<long long> montos(std::string_view texto) { return detalle::montos_de(util::reparar_utf8(texto)); }

}  // namespace captura::clasificador
