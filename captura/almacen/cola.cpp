// The comments queue as data: a comment queued with its document's mark, claimed by the upload
// that sends it, removed once delivered.
#include "captura/almacen/pendientes.h"

#include "captura/almacen/columnas.h"
#include "captura/almacen/sqlite.h"

#include <string>

namespace captura::almacen {

using namespace detalle;

namespace {

// Another upload that sent the same document at the same time and marked it first queued its
// comment already.
constexpr std::string sql_encolar() {
  return "INSERT INTO comentario_pendiente (uuid, contenido) "
         "SELECT ?1, ?2 WHERE EXISTS (SELECT 1 FROM captura WHERE id = ?3 AND sincronizado = " +
         columnas::estado(Sincronia::pendiente) + ")";
}
constexpr const char* SQL_ENCOLAR = columnas::FIJO<sql_encolar>.data();
constexpr const char* SQL_PRIMER_COMENTARIO =
    "SELECT p.id, p.contenido, e.hasta > CAST(strftime('%s', 'now') AS INTEGER) AS ajeno "
    "FROM comentario_pendiente p LEFT JOIN comentario_en_entrega e ON e.id = p.id ORDER BY p.id LIMIT 1";
constexpr const char* SQL_RECLAMAR =
    "INSERT OR REPLACE INTO comentario_en_entrega (id, hasta) VALUES (?1, CAST(strftime('%s', 'now') AS INTEGER) + ?2)";

}  // namespace

void encolar_comentarios(Conexion& c, const std::vector<ComentarioPorEncolar>& comentarios) {
  if (!comentarios.empty() && c.version < 1) ejecutar(c, ESQUEMA_COMENTARIOS);
  for (const auto& [id, uuid, contenido] : comentarios) filas(c, SQL_ENCOLAR, {uuid, contenido, id});
}

bool hay_cola_de_comentarios(Conexion& c) {
  if (c.version < 1 && filas(c, "SELECT 1 FROM sqlite_master WHERE name = 'comentario_pendiente'").empty())
    return false;
  if (filas(c, "SELECT 1 FROM sqlite_master WHERE name = 'comentario_en_entrega'").empty())
    ejecutar(c, ESQUEMA_COMENTARIOS);
  return true;
}

std::optional<ComentarioEnCola> reclamar_comentario(Conexion& c, long long segundos) {
  Transaccion t(c);
  const auto primero = filas(c, SQL_PRIMER_COMENTARIO);
  if (primero.empty() || primero[0]["ajeno"] == 1) return std::nullopt;
  filas(c, SQL_RECLAMAR, {primero[0]["id"], segundos});
  t.confirmar();
  return ComentarioEnCola{primero[0]["id"].get<long long>(), primero[0]["contenido"].get<std::string>()};
}

void soltar_comentario(Conexion& c, long long id) { filas(c, "DELETE FROM comentario_en_entrega WHERE id = ?1", {id}); }

void cerrar_comentario(Conexion& c, long long id, bool entregado) {
  Transaccion t(c);
  if (entregado) filas(c, "DELETE FROM comentario_pendiente WHERE id = ?1", {id});
  filas(c, "DELETE FROM comentario_en_entrega WHERE id = ?1", {id});
  t.confirmar();
}

}  // namespace captura::almacen
