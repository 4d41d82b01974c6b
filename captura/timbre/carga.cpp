// The stamp's payload, <TED><DD>...</DD><FRMT>...</FRMT></TED> in ISO-8859-1: its fields read and
// every consistency check applied, so that a stamp is taken whole or not at all.
#include "captura/timbre.h"

#include "captura/clasificador.h"
#include "captura/timbre/interno.h"
#include "captura/util/texto.h"

#include <algorithm>
#include <vector>

namespace captura::timbre {

namespace {

using detalle::_entero;
using detalle::_fecha_real;
using detalle::_rut_valido;
using detalle::_tipo_dte;
using detalle::TipoDte;

// The payload is one small element of fixed shape, signed by its issuer; reading it needs no
// general XML parser, only the first element of a name inside a given stretch.
std::optional<std::string_view> elemento(std::string_view dentro, std::string_view nombre) {
  const std::string abre = "<" + std::string(nombre);
  const std::string cierra = "</" + std::string(nombre) + ">";
  std::size_t i = 0;
  while ((i = dentro.find(abre, i)) != std::string_view::npos) {
    const std::size_t tras = i + abre.size();
    if (tras < dentro.size() && (dentro[tras] == '>' || dentro[tras] == ' ')) {
      const std::size_t fin_abre = dentro.find('>', tras);
      if (fin_abre == std::string_view::npos) return std::nullopt;
      const std::size_t fin = dentro.find(cierra, fin_abre + 1);
      if (fin == std::string_view::npos) return std::nullopt;
      return dentro.substr(fin_abre + 1, fin - fin_abre - 1);
    }
    i = tras;
  }
  return std::nullopt;
}

// The same, leaving out what lies inside the nested element `salvo` (the CAF repeats RE and TD).
std::optional<std::string_view> elemento_fuera_de(std::string_view dentro, std::string_view nombre,
                                                  std::string_view salvo) {
  const auto anidado = elemento(dentro, salvo);
  if (!anidado) return elemento(dentro, nombre);
  const std::size_t ini = static_cast<std::size_t>(anidado->data() - dentro.data());
  if (auto antes = elemento(dentro.substr(0, ini), nombre)) return antes;
  return elemento(dentro.substr(ini + anidado->size()), nombre);
}

// ISO-8859-1 maps each byte to the code point of the same value; entities are XML's five and
// numeric references.
std::string a_texto(std::string_view bytes) {
  std::string s;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c == '&') {
      const std::size_t fin = bytes.find(';', i);
      if (fin != std::string_view::npos && fin - i <= 10) {
        const std::string_view ent = bytes.substr(i + 1, fin - i - 1);
        char32_t punto = 0;
        if (ent == "amp")
          punto = '&';
        else if (ent == "lt")
          punto = '<';
        else if (ent == "gt")
          punto = '>';
        else if (ent == "quot")
          punto = '"';
        else if (ent == "apos")
          punto = '\'';
        else if (ent.size() > 1 && ent[0] == '#') {
          const bool hex = ent[1] == 'x' || ent[1] == 'X';
          const std::string cifras(ent.substr(hex ? 2 : 1));
          if (!cifras.empty() &&
              cifras.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") == std::string::npos &&
              cifras.size() <= 6)
            punto = static_cast<char32_t>(std::stoul(cifras, nullptr, hex ? 16 : 10));
          if (punto > 0x10FFFF || (punto >= 0xD800 && punto <= 0xDFFF)) punto = 0xFFFD;
        }
        if (punto) {
          util::anexar_utf8(s, punto);
          i = fin;
          continue;
        }
      }
    }
    util::anexar_utf8(s, c);
  }
  return s;
}

}  // namespace

namespace detalle {

const TipoDte* _tipo_dte(int codigo) {
  for (const auto& t : TIPOS_DTE)
    if (t.codigo == codigo) return &t;
  return nullptr;
}

bool _solo_cifras(std::string_view s, std::size_t maximo) {
  return !s.empty() && s.size() <= maximo && s.find_first_not_of("0123456789") == std::string_view::npos;
}

std::optional<long long> _entero(std::string_view s) {
  if (!_solo_cifras(s, 18)) return std::nullopt;
  return std::stoll(std::string(s));
}

std::optional<std::string> _rut_valido(std::string_view s) {
  const std::size_t guion = s.find('-');
  if (guion == std::string_view::npos || guion + 2 != s.size()) return std::nullopt;
  const std::string_view cuerpo = s.substr(0, guion), dv = s.substr(guion + 1);
  if (!_solo_cifras(cuerpo, 8) || !clasificador::digito_verificador_ok(cuerpo, dv)) return std::nullopt;
  return std::string(cuerpo) + "-" + util::minusculas(dv);
}

bool _fecha_real(std::string_view f) {
  if (f.size() != 10 || f[4] != '-' || f[7] != '-') return false;
  const auto a = _entero(f.substr(0, 4)), m = _entero(f.substr(5, 2)), d = _entero(f.substr(8, 2));
  if (!a || !m || !d || *a < 1900 || *m < 1 || *m > 12 || *d < 1) return false;
  constexpr int DIAS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool bisiesto = (*a % 4 == 0 && *a % 100 != 0) || *a % 400 == 0;
  return *d <= DIAS[*m - 1] + (*m == 2 && bisiesto ? 1 : 0);
}

}  // namespace detalle

std::optional<Timbre> leer_carga(std::string_view bytes) {
  const auto ted = elemento(bytes, "TED");
  if (!ted) return std::nullopt;
  const auto dd = elemento(*ted, "DD");
  if (!dd || !elemento(*ted, "FRMT")) return std::nullopt;
  const auto caf = elemento(*dd, "CAF");
  const auto da = caf ? elemento(*caf, "DA") : std::nullopt;
  const auto rng = da ? elemento(*da, "RNG") : std::nullopt;
  if (!rng) return std::nullopt;

  const auto re = elemento_fuera_de(*dd, "RE", "CAF"), td = elemento_fuera_de(*dd, "TD", "CAF");
  const auto f = elemento(*dd, "F"), fe = elemento(*dd, "FE"), rr = elemento(*dd, "RR");
  const auto mnt = elemento(*dd, "MNT");
  const auto caf_re = elemento(*da, "RE"), caf_td = elemento(*da, "TD");
  const auto desde = elemento(*rng, "D"), hasta = elemento(*rng, "H");
  if (!re || !td || !f || !fe || !rr || !mnt || !caf_re || !caf_td || !desde || !hasta) return std::nullopt;

  Timbre t;
  const auto emisor = _rut_valido(*re), receptor = _rut_valido(*rr);
  if (!emisor || !receptor) return std::nullopt;
  const auto codigo = _entero(*td);
  if (!codigo || !_tipo_dte(static_cast<int>(*codigo)) || *caf_td != *td || *caf_re != *re) return std::nullopt;
  if (!_fecha_real(*fe)) return std::nullopt;
  const auto folio = _entero(*f), d = _entero(*desde), h = _entero(*hasta), total = _entero(*mnt);
  if (!folio || !d || !h || !total || *folio < *d || *folio > *h) return std::nullopt;

  t.rut_emisor = *emisor;
  t.tipo_dte = static_cast<int>(*codigo);
  t.folio = std::string(*f);
  t.fecha = std::string(*fe);
  t.rut_receptor = *receptor;
  t.receptor = a_texto(elemento(*dd, "RSR").value_or(""));
  t.total = *total;
  t.primer_item = a_texto(elemento(*dd, "IT1").value_or(""));
  t.razon_social = a_texto(elemento(*da, "RS").value_or(""));

  // The signature covers the whole DD element, its tags included, byte for byte as it stands.
  const std::size_t fin_dd = static_cast<std::size_t>(dd->data() - ted->data()) + dd->size();
  const std::size_t ini_dd = ted->rfind("<DD", static_cast<std::size_t>(dd->data() - ted->data()));
  const auto rsapk = elemento(*da, "RSAPK");
  const auto m = rsapk ? elemento(*rsapk, "M") : std::nullopt, e = rsapk ? elemento(*rsapk, "E") : std::nullopt;
  if (!m || !e) {
    t.verificado = false;
  } else {
    t.verificado = detalle::_firma_valida(ted->substr(ini_dd, fin_dd + 5 - ini_dd), *elemento(*ted, "FRMT"), *m, *e);
  }
  return t;
}

util::Json como_json(const Timbre& t) {
  util::Json j = util::Json::object();
  j["rut_emisor"] = t.rut_emisor;
  j["tipo_dte"] = t.tipo_dte;
  j["folio"] = t.folio;
  j["fecha"] = t.fecha;
  j["rut_receptor"] = t.rut_receptor;
  j["receptor"] = t.receptor;
  j["total"] = t.total;
  j["primer_item"] = t.primer_item;
  if (t.verificado) j["verificado"] = *t.verificado;
  return j;
}

namespace {

// A folio compared as a number: "0018734" and "18734" are the same document.
std::string_view sin_ceros(std::string_view folio) {
  while (folio.size() > 1 && folio[0] == '0') folio.remove_prefix(1);
  return folio;
}

// The fields on which the document's own text (or XML) and its stamp disagree, in a fixed order.
// Only what the text states is compared: a total the rules only guessed is no statement.
std::vector<std::string> discrepancias(const Timbre& t, const util::Json& datos) {
  std::vector<std::string> campos;
  const auto texto = [&datos](const char* clave) -> std::optional<std::string> {
    if (datos.contains(clave) && datos[clave].is_string()) return datos[clave].get<std::string>();
    return std::nullopt;
  };
  if (datos.contains("total") && datos["total"].is_number_integer() &&
      texto("total_origen").value_or("") != "monto mayor (sin etiqueta)" && datos["total"].get<long long>() != t.total)
    campos.emplace_back("total");
  if (const auto folio = texto("folio"); folio && sin_ceros(*folio) != sin_ceros(t.folio)) campos.emplace_back("folio");
  if (datos.contains("ruts") && datos["ruts"].is_array()) {
    bool esta = false;
    for (const auto& r : datos["ruts"]) esta = esta || (r.is_string() && r.get<std::string>() == t.rut_emisor);
    if (!esta) campos.emplace_back("rut");
  } else if (const auto rut = texto("rut"); rut && *rut != t.rut_emisor) {
    campos.emplace_back("rut");
  }
  if (const auto fecha = texto("fecha"); fecha && *fecha != t.fecha) campos.emplace_back("fecha");
  return campos;
}

}  // namespace

std::vector<std::string> aplicar(const Timbre& t, std::string& tipo, double& confianza, util::Json& datos,
                                 bool texto_exacto) {
  std::vector<std::string> avisos;
  // Recognition errors on a scan would accuse genuine documents: only exact text is compared.
  const std::vector<std::string> distintos = texto_exacto ? discrepancias(t, datos) : std::vector<std::string>{};
  const bool total_del_xml = datos.value("total_origen", "") == "xml" &&
                             std::find(distintos.begin(), distintos.end(), "total") == distintos.end();
  if (const TipoDte* d = _tipo_dte(t.tipo_dte); d && d->tipo) tipo = d->tipo;
  confianza = 1.0;
  // Present keys keep their place; new ones follow in the rules' own order.
  datos["rut"] = t.rut_emisor;
  datos["total"] = t.total;
  datos["total_origen"] = total_del_xml ? "xml" : "timbre";
  datos["folio"] = t.folio;
  datos["fecha"] = t.fecha;
  if (!datos.contains("proveedor") && !t.razon_social.empty()) datos["proveedor"] = t.razon_social;
  datos["timbre"] = como_json(t);
  if (t.verificado == false)
    avisos.push_back("La firma del timbre del folio " + t.folio +
                     " no corresponde a sus datos: el documento pudo ser alterado o el timbre no es de su "
                     "autorización de folios.");
  if (!distintos.empty()) {
    std::string lista;
    for (const auto& c : distintos) lista += (lista.empty() ? "" : ", ") + c;
    datos["discrepancias"] = distintos;
    avisos.push_back("El documento y su timbre no coinciden en " + lista + " (folio " + t.folio +
                     "); se guardan los valores del timbre.");
  }
  return avisos;
}

}  // namespace captura::timbre
