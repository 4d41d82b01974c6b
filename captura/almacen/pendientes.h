// What the uploads take from the archive: the pending records a page at a time, their sync marks
// and the comments queue, as data, on connections of the archive's SQLite layer.
#pragma once

#include "captura/almacen.h"
#include "captura/almacen/sqlite.h"
#include "captura/util/json.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace captura::almacen {

// A record's uuid as text, for messages (another program may have written anything there).
std::string uuid_de(const Registro& registro);
// At most `lote` pending records, oldest first (a negative `lote` takes them all), handed to
// `cada` one by one and read a page at a time, so that a backlog of any size takes little
// memory; `cada` gives false to stop. No read stays open between pages. Only records after the id
// `despues_de` count.
void recorrer_pendientes(long long lote, const std::function<bool(const Registro&)>& cada, long long despues_de = 0);
// A record's `datos` for an upload, or nothing when its text is not JSON: the record then stays
// pending and is named once per run on standard error (`avisados` holds the uuids already named).
std::optional<util::Json> datos_para_subir(const Registro& registro, std::vector<std::string>& avisados);
// Sets the sync state of these records (by id), those still pending, inside a transaction that
// the caller holds; the second form in one local transaction of its own.
void aplicar_marcas(detalle::Conexion& conexion, const std::vector<std::pair<long long, Sincronia>>& marcas);
void marcar(const std::vector<long long>& ids, Sincronia estado);

// A document's comment to be queued with the document's mark.
struct ComentarioPorEncolar {
  long long id;  // the record's
  std::string uuid, contenido;
};
// Queues these comments, inside a transaction that the caller holds and before the marks: a
// comment is queued only while its record is pending, so that of two uploads that sent the same
// document at the same time only the one whose mark counts queues it.
void encolar_comentarios(detalle::Conexion& conexion, const std::vector<ComentarioPorEncolar>& comentarios);
// Whether the file has the queue (an archive still waiting for its upgrade may not); the claims
// are made again where an older agent's upgrade left them out.
bool hay_cola_de_comentarios(detalle::Conexion& conexion);
// A queued comment, by the id of its place in the queue.
struct ComentarioEnCola {
  long long id;
  std::string contenido;
};
// The oldest queued comment, claimed for this process for `segundos`; nothing when the queue is
// empty or when another upload holds that comment (so that none overtakes another).
std::optional<ComentarioEnCola> reclamar_comentario(detalle::Conexion& conexion, long long segundos);
// The claim given up (the comment stays queued), or the comment done with: removed from the queue
// when it was delivered, its claim given up otherwise.
void soltar_comentario(detalle::Conexion& conexion, long long id);
void cerrar_comentario(detalle::Conexion& conexion, long long id, bool entregado);

}  // namespace captura::almacen
