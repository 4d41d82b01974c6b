// The connection to PostgreSQL over libpq opened at run time, for the direct upload: connecting,
// statements and COPY without blocking, every wait watching Ctrl+C, the server's errors as one line.
#pragma once

#include "captura/util/biblioteca.h"

#include <libpq-fe.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace captura::subida::detalle {

#define CAPTURA_FUNCIONES_DE_PQ(F) \
  F(PQconnectStart)                \
  F(PQconnectPoll)                 \
  F(PQconninfo)                    \
  F(PQconninfoFree)                \
  F(PQstatus)                      \
  F(PQhost)                        \
  F(PQport)                        \
  F(PQerrorMessage)                \
  F(PQfinish)                      \
  F(PQsocket)                      \
  F(PQsetnonblocking)              \
  F(PQsetNoticeReceiver)           \
  F(PQsendQuery)                   \
  F(PQflush)                       \
  F(PQconsumeInput)                \
  F(PQisBusy)                      \
  F(PQgetResult)                   \
  F(PQresultStatus)                \
  F(PQresultErrorMessage)          \
  F(PQresultErrorField)            \
  F(PQntuples)                     \
  F(PQnfields)                     \
  F(PQgetisnull)                   \
  F(PQgetvalue)                    \
  F(PQclear)                       \
  F(PQputCopyData)                 \
  F(PQputCopyEnd)
struct Pq : util::Componente {
  CAPTURA_MIEMBROS(CAPTURA_FUNCIONES_DE_PQ)
};

const Pq& cargar_pq();

// One open connection to the server; closing it rolls back whatever was not committed.
struct ConexionPg {
  const Pq& pq;
  PGconn* c = nullptr;
  bool conectada = false;  // the connection was made once: a failure now is a cut
  explicit ConexionPg(const Pq& p) : pq(p) {}
  ConexionPg(const ConexionPg&) = delete;
  ConexionPg& operator=(const ConexionPg&) = delete;
  ~ConexionPg() {
    if (c) pq.PQfinish(c);
  }
  // The server as host:port, or "" when libpq does not know it (an address it could not read).
  std::string servidor() const;
  // One Spanish line naming the server and what happened, then libpq's own words.
  std::string error() const;
};

struct ResultadoPg {
  const Pq& pq;
  PGresult* r;
  ResultadoPg(const Pq& p, PGresult* res) : pq(p), r(res) {}
  ResultadoPg(const ResultadoPg&) = delete;
  ResultadoPg& operator=(const ResultadoPg&) = delete;
  ~ResultadoPg() {
    if (r) pq.PQclear(r);
  }
};

// The server's own words for a failed statement, without the position marks meant for a terminal,
// and the record that it was about when it is known.
std::string mensaje_de(const Pq& pq, const PGresult* r, const std::string* uuid);

// What one statement gave: the first error, or "", and the single value of its one row, if any.
struct Respuesta {
  std::string error;
  std::string estado;  // its SQLSTATE
  std::optional<std::string> valor;
  bool cortada = false;  // the connection was lost: no row is to blame
};

// The next result of the statement sent last, or null when there are no more.
PGresult* siguiente_resultado(const ConexionPg& pg);
// Reads the results of the statement sent last; `nombrar` names the record of a failure, when
// it can tell which.
Respuesta resultados(const ConexionPg& pg, const std::function<const std::string*(const PGresult*)>& nombrar = {});
// Sends a statement; the second form also reads its results and throws the server's error.
void mandar(const ConexionPg& pg, const char* sql);
Respuesta ordenar(const ConexionPg& pg, const char* sql);
// Hands COPY's rows to libpq (emptying `filas`), waiting for the socket whenever its buffer is
// full; then ends the COPY.
void poner(const ConexionPg& pg, std::string& filas);
void terminar_copia(const ConexionPg& pg);

// Connects without blocking, so that Ctrl+C ends the wait for a server that does not answer.
std::unique_ptr<ConexionPg> conectar_postgres();

}  // namespace captura::subida::detalle
