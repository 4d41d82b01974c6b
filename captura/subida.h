// The uploads: the pending records of the archive sent to the core or to PostgreSQL, the comments
// of the uploaded documents delivered to the conversation, and the person's messages to it.
#pragma once

#include <string>

namespace captura::subida {

// How many records one upload sends unless asked otherwise (the command line's default too).
constexpr long long LOTE_DE_SINCRONIA = 200;

// Where pending records go: the core when its address and its token are both set, else
// PostgreSQL when its address is, else nowhere (they stay in the archive).
enum class Destino { nucleo, postgres, ninguno };
Destino destino();

// Uploads of the pending records, oldest first, to the core or else to PostgreSQL; gives how
// many went.
long long sincronizar(long long lote = LOTE_DE_SINCRONIA);

// A message of the person into their conversation on the core; true only when the core took it.
bool decirle_a_zorvi(const std::string& texto);

}  // namespace captura::subida
