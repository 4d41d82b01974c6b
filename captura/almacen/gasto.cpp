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

// A ledger value as a number; anything else, written into the file by hand, counts as nothing.
double real(const util::Json& v) { return v.is_number() ? v.get<double>() : 0.0; }
long long entero(const util::Json& v) { return v.is_number() ? v.get<long long>() : 0; }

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

GastoDelDia gasto_del_dia() {
  Conexion c = conectar_para_leer();
  GastoDelDia dia{.fecha = hoy()};
  const auto filas_del_dia = filas(c, SQL_DIA, {dia.fecha});
  if (filas_del_dia.empty()) return dia;
  const Registro& f = filas_del_dia.front();
  dia.llamadas = entero(f.at("llamadas"));
  dia.tokens_entrada = entero(f.at("tokens_entrada"));
  dia.tokens_salida = entero(f.at("tokens_salida"));
  dia.clp = real(f.at("clp"));
  return dia;
}

bool hay_presupuesto() { return gasto_del_dia().clp < config::TOPE_DIARIO_CLP; }

}  // namespace captura::almacen
