// The archive: the local SQLite archive with its full-text index, the sync marks and the comments
// queue that the uploads keep in it, and the AI spending ledger.
#pragma once

#include "captura/util/json.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace captura::almacen {

// A capture record: every column of `captura` by name, in table order (TEXT as text,
// INTEGER as an integer, REAL as a real number, NULL as null).
using Registro = util::Json;

// A record's sync state, the column `sincronizado`: pending until an upload target took it
// (uploaded) or refused it for good (rejected); both of those are final.
enum class Sincronia : int { pendiente = 0, subida = 1, rechazada = 2 };

// The current moment in UTC (2025-03-07T14:05:09+00:00) and today's local date (2025-03-07).
std::string ahora();
std::string hoy();

// A record's stored `datos` as JSON: an empty or missing text is an empty object, and text that
// is not JSON (only another program could have written it) is an error that names the record.
util::Json datos_de(const Registro& registro);
// The same for showing a record: text that is not JSON shows as an empty object, with one
// warning line on standard error that names the record.
util::Json datos_para_mostrar(const Registro& registro);

// Makes sure that the file and its schema exist.
void preparar();

// What guardar stores; fields by name, as in guardar({.texto = ..., .tipo = ...}).
struct NuevaCaptura {
  std::string texto;
  std::string tipo;
  double confianza = 0.0;
  std::string resumen;
  util::Json datos = util::Json::object();
  std::string app;
  std::string origen = "reglas";
  std::optional<std::string> ruta_imagen;
};
// Stores the record and its index entry together; gives the new uuid.
std::string guardar(const NuevaCaptura& captura);

// How many rows a search and a listing give unless asked otherwise (the command line's defaults too).
constexpr long long LIMITE_DE_BUSQUEDA = 20;
constexpr long long LIMITE_DE_ULTIMAS = 10;

// The full-text search, with the substring search where the query is no full-text query. With
// `rut` (a RUT as clasificador::rut_buscado writes it), the records whose `datos` hold that RUT
// join the answer, newest first.
std::vector<Registro> buscar(const std::string& consulta, long long limite = LIMITE_DE_BUSQUEDA,
                             const std::optional<std::string>& rut = std::nullopt);
std::vector<Registro> ultimas(long long limite = LIMITE_DE_ULTIMAS);
// The records that may be tax documents (a stamp or a DTE's XML in `datos`), oldest first, with
// their `id`, `uuid` and `datos` only.
std::vector<Registro> documentos_tributarios();

// One record that borrar removed; `subida` when it had reached its upload target, which keeps its copy.
struct Borrada {
  std::string uuid;
  bool subida = false;
};
// Removes these records (each uuid once) with their index entries, counts and queued comment, in
// one transaction, then the copies the agent kept of their screenshots. An unknown uuid is an
// error and nothing is removed.
std::vector<Borrada> borrar(const std::vector<std::string>& uuids);
std::vector<std::pair<std::optional<std::string>, long long>> conteo_por_tipo();
long long pendientes_de_sincronia();

// The AI spending ledger, per local day.
struct GastoDelDia {
  std::string fecha;  // the local day, 2025-03-07
  long long llamadas = 0;
  long long tokens_entrada = 0;
  long long tokens_salida = 0;
  double clp = 0.0;
};
// Books one answered call; gives the day's pesos after it.
double registrar_gasto(long long tokens_entrada, long long tokens_salida);
GastoDelDia gasto_del_dia();
bool hay_presupuesto();

}  // namespace captura::almacen
