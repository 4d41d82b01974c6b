// The `exportar` command: the tax documents of the archive as the purchase register (RCV) of the
// tax office, one line per document, to be matched against the firm's own register download.
#include "captura/almacen.h"
#include "captura/main.h"
#include "captura/util/json.h"
#include "captura/util/texto.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <map>
#include <stdexcept>
#include <tuple>
#include <vector>

namespace captura::main {

namespace {

// The columns of the tax office's purchase register, in its order.
constexpr const char* CABECERA_RCV =
    "Tipo Doc;RUT Proveedor;Razon Social;Folio;Fecha Docto;Monto Exento;Monto Neto;Monto IVA Recuperable;Monto Total";

struct FilaRcv {
  int tipo_dte = 0;
  std::string rut, razon_social, folio, fecha;
  long long exento = 0, neto = 0, iva = 0, total = 0;
  bool del_xml = false;  // the XML is the document itself; a stamp read from paper comes second
  long long id = 0;
};

bool fecha_valida(const std::string& f) {
  if (f.size() != 10 || f[4] != '-' || f[7] != '-') return false;
  const auto a = util::leer_entero(f.substr(0, 4)), m = util::leer_entero(f.substr(5, 2)),
             d = util::leer_entero(f.substr(8, 2));
  if (!a || !m || !d || f.substr(0, 4).find_first_not_of("0123456789") != std::string::npos) return false;
  return std::chrono::year_month_day(std::chrono::year(static_cast<int>(*a)),
                                     std::chrono::month(static_cast<unsigned>(*m)),
                                     std::chrono::day(static_cast<unsigned>(*d)))
      .ok();
}

std::optional<std::string> limite(const std::optional<std::string>& valor, const char* opcion) {
  if (!valor) return std::nullopt;
  const std::string f = util::recortar(*valor);
  if (!fecha_valida(f))
    throw std::runtime_error(std::string(opcion) + " debe ser una fecha AAAA-MM-DD: '" + *valor + "'");
  return f;
}

const util::Json* campo(const util::Json& j, const char* clave) {
  return j.is_object() && j.contains(clave) ? &j[clave] : nullptr;
}
std::string texto_de(const util::Json* v) { return v && v->is_string() ? v->get<std::string>() : ""; }
long long entero_de(const util::Json* v) { return v && v->is_number_integer() ? v->get<long long>() : 0; }

// A record as a register line, or nothing when its data do not make a tax document.
std::optional<FilaRcv> fila_de(const almacen::Registro& r) {
  const util::Json datos = almacen::datos_para_mostrar(r);
  const util::Json* timbre = campo(datos, "timbre");
  FilaRcv f;
  f.del_xml = campo(datos, "tipo_dte") != nullptr;
  const util::Json* tipo = f.del_xml ? campo(datos, "tipo_dte") : timbre ? campo(*timbre, "tipo_dte") : nullptr;
  if (!tipo || !tipo->is_number_integer()) return std::nullopt;
  f.tipo_dte = tipo->get<int>();
  // The stamp's values stand whenever there is one: they are what the issuer signed.
  const util::Json& fuente = timbre && timbre->is_object() ? *timbre : datos;
  f.rut = texto_de(campo(fuente, timbre ? "rut_emisor" : "rut"));
  f.folio = texto_de(campo(fuente, "folio"));
  f.fecha = texto_de(campo(fuente, "fecha"));
  f.total = entero_de(campo(datos, "total"));
  if (f.rut.empty() || f.folio.empty() || !fecha_valida(f.fecha)) return std::nullopt;
  // The tax office writes the check character in upper case.
  for (char& c : f.rut)
    if (c == 'k') c = 'K';
  f.razon_social = texto_de(campo(datos, "proveedor"));
  f.exento = entero_de(campo(datos, "exento"));
  f.neto = entero_de(campo(datos, "neto"));
  f.iva = entero_de(campo(datos, "iva"));
  f.id = entero_de(campo(r, "id"));
  return f;
}

// A folio compared as a number, so that leading zeros do not make a second document.
std::string folio_numerico(const std::string& folio) {
  const std::size_t i = folio.find_first_not_of('0');
  return i == std::string::npos ? "0" : folio.substr(i);
}

std::string campo_csv(const std::string& valor) {
  if (valor.find_first_of(";\"\r\n") == std::string::npos) return valor;
  std::string s = "\"";
  for (const char c : valor) s += c == '"' ? std::string("\"\"") : std::string(1, c);
  return s + "\"";
}

std::string fecha_rcv(const std::string& iso) {
  return iso.substr(8, 2) + "/" + iso.substr(5, 2) + "/" + iso.substr(0, 4);
}

}  // namespace

int cmd_exportar(const Argumentos& a) {
  if (a.formato != "rcv")
    throw std::runtime_error("No sé exportar en el formato '" + a.formato + "'; el que hay es rcv.");
  const auto desde = limite(a.desde, "--desde"), hasta = limite(a.hasta, "--hasta");
  almacen::preparar();

  // One line per document, whatever the number of captures of it: the XML first, then the newest.
  std::map<std::tuple<int, std::string, std::string>, FilaRcv> documentos;
  for (const auto& r : almacen::documentos_tributarios()) {
    const auto f = fila_de(r);
    if (!f || (desde && f->fecha < *desde) || (hasta && f->fecha > *hasta)) continue;
    const auto clave = std::make_tuple(f->tipo_dte, f->rut, folio_numerico(f->folio));
    const auto hay = documentos.find(clave);
    if (hay == documentos.end() || f->del_xml || !hay->second.del_xml) documentos.insert_or_assign(clave, *f);
  }
  std::vector<FilaRcv> filas;
  for (auto& [clave, f] : documentos) filas.push_back(std::move(f));
  std::sort(filas.begin(), filas.end(), [](const FilaRcv& x, const FilaRcv& y) {
    const auto fx = folio_numerico(x.folio), fy = folio_numerico(y.folio);
    return std::make_tuple(x.fecha, x.tipo_dte, fx.size(), fx, x.rut) <
           std::make_tuple(y.fecha, y.tipo_dte, fy.size(), fy, y.rut);
  });

  if (a.json) {
    util::Json lista = util::Json::array();
    for (const auto& f : filas)
      lista.push_back({{"tipo_doc", f.tipo_dte},
                       {"rut_proveedor", f.rut},
                       {"razon_social", f.razon_social},
                       {"folio", f.folio},
                       {"fecha_docto", f.fecha},
                       {"monto_exento", f.exento},
                       {"monto_neto", f.neto},
                       {"monto_iva_recuperable", f.iva},
                       {"monto_total", f.total}});
    std::cout << util::json_linea(lista) << "\n";
    return 0;
  }
  std::string salida = std::string(CABECERA_RCV) + "\n";
  for (const auto& f : filas)
    salida += std::to_string(f.tipo_dte) + ";" + f.rut + ";" + campo_csv(f.razon_social) + ";" + f.folio + ";" +
              fecha_rcv(f.fecha) + ";" + std::to_string(f.exento) + ";" + std::to_string(f.neto) + ";" +
              std::to_string(f.iva) + ";" + std::to_string(f.total) + "\n";
  // Names come from outside: on a terminal they must not be able to drive it.
  std::cout << util::para_terminal(salida);
  return 0;
}

}  // namespace captura::main
