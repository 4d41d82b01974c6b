// The archive and its uploads: the local SQLite archive with its full-text index, the AI
// spending ledger, messages to the conversation, and the uploads to PostgreSQL or to the core.
#pragma once

#include "captura/util/json.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace captura::util {
struct SesionHttp;
struct PeticionHttp;
}  // namespace captura::util

namespace captura::almacen {

// A capture record: every column of `captura` by name, in table order (TEXT as text,
// INTEGER as an integer, REAL as a real number, NULL as null).
using Registro = util::Json;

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

// How many rows a search and a listing give, and how many records one upload sends, unless asked
// otherwise (the command line's defaults too).
constexpr long long LIMITE_DE_BUSQUEDA = 20;
constexpr long long LIMITE_DE_ULTIMAS = 10;
constexpr long long LOTE_DE_SINCRONIA = 200;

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

// A message of the person into their conversation on the core; true only when the core took it.
bool decirle_a_zorvi(const std::string& texto);

// Where pending records go: the core when its address and its token are both set, else
// PostgreSQL when its address is, else nowhere (they stay in the archive).
enum class Destino { nucleo, postgres, ninguno };
Destino destino();

// Uploads of the pending records, oldest first, to the core or else to PostgreSQL; gives how
// many went.
long long sincronizar(long long lote = LOTE_DE_SINCRONIA);

// Shared by the archive, the messages and the two upload roads. An identifier is
// {"tipo": ..., "valor": ...}.
namespace detalle {
struct Conexion;
// NUCLEO_IDENTIDAD split at its first ":", both parts trimmed; nothing without a ":".
std::optional<std::pair<std::string, std::string>> _partir_identidad();
// A POST to NUCLEO_URL (trailing "/" removed) plus `ruta`, JSON with the device token, waiting
// `segundos` for the connection and for each wait on the answer.
util::PeticionHttp _peticion_al_nucleo(const std::string& ruta, std::string cuerpo, int segundos);
// A message into the conversation over the connection of an upload run; true when the core took it.
bool _postear_ingesta(util::SesionHttp& sesion, const std::string& contenido,
                      const std::optional<util::Json>& identificador);
// A record's uuid as text, for messages (another program may have written anything there).
std::string _uuid_de(const Registro& registro);
// At most `lote` pending records, oldest first (a negative `lote` takes them all), handed to
// `cada` one by one and read a page at a time, so that a backlog of any size takes little
// memory; `cada` gives false to stop. No read stays open between pages. Only records after the id
// `despues_de` count.
void _recorrer_pendientes(long long lote, const std::function<bool(const Registro&)>& cada, long long despues_de = 0);
// A record's `datos` for an upload, or nothing when its text is not JSON: the record then stays
// pending and is named once per run on standard error (`avisados` holds the uuids already named).
std::optional<util::Json> _datos_para_subir(const Registro& registro, std::vector<std::string>& avisados);
// Sets the sync state of these records (by id), those still pending, inside a transaction that
// the caller holds; the second form in one local transaction of its own.
void _aplicar_marcas(Conexion& conexion, const std::vector<std::pair<long long, int>>& marcas);
void _marcar(const std::vector<long long>& ids, int estado);
// The direct road: every pending record in one PostgreSQL transaction.
long long _sincronizar_a_postgres(long long lote);
}  // namespace detalle

}  // namespace captura::almacen
