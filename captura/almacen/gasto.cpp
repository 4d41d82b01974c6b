// The AI spending ledger: calls, tokens and pesos booked per local day in the archive file, and
// whether the day's cap still leaves room for another call.
#include "captura/almacen.h"

#include "captura/almacen/sqlite.h"
#include "captura/config.h"

namespace captura::almacen {

using namespace detalle;

namespace {

// One statement, so two processes booking at the same moment both count.
constexpr const char* SQL_ANOTAR =
    "INSERT INTO gasto_ia (fecha, llamadas, tokens_entrada, tokens_salida, clp) VALUES (?1, 1, ?2, ?3, ?4) "
    "ON CONFLICT (fecha) DO UPDATE SET llamadas = llamadas + 1, "
    "tokens_entrada = tokens_entrada + excluded.tokens_entrada, "
    "tokens_salida = tokens_salida + excluded.tokens_salida, clp = clp + excluded.clp";
constexpr const char* SQL_DIA =
    "SELECT fecha, llamadas, tokens_entrada, tokens_salida, clp FROM gasto_ia WHERE fecha = ?1";

double real(const util::Json& v) { return v.is_number() ? v.get<double>() : 0.0; }

}  // namespace

double registrar_gasto(long long tokens_entrada, long long tokens_salida) {
  const double precio = config::costo_clp(tokens_entrada, tokens_salida);
  Conexion c = conectar();
  const std::string fecha = hoy();
  Transaccion t(c);
  filas(c, SQL_ANOTAR, {fecha, tokens_entrada, tokens_salida, precio});
  const auto dia = filas(c, "SELECT clp FROM gasto_ia WHERE fecha = ?1", {fecha});
  t.confirmar();
  return dia.empty() ? 0.0 : real(dia.front().at("clp"));
}

util::Json gasto_del_dia() {
  Conexion c = conectar();
  const std::string fecha = hoy();
  auto dia = filas(c, SQL_DIA, {fecha});
  if (dia.empty()) {
    return util::Json{{"fecha", fecha}, {"llamadas", 0}, {"tokens_entrada", 0}, {"tokens_salida", 0}, {"clp", 0.0}};
  }
  util::Json totales = std::move(dia.front());
  totales["clp"] = real(totales["clp"]);
  return totales;
}

bool hay_presupuesto() { return real(gasto_del_dia().at("clp")) < config::TOPE_DIARIO_CLP; }

}  // namespace captura::almacen
