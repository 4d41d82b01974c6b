// The JSON forms that the listing and status commands print for the desktop application: the
// dashboard rows of capture records and the status object of the menu-bar application.
#pragma once

#include "captura/almacen.h"
#include "captura/util/json.h"

#include <string>
#include <vector>

namespace captura::main {

// How the text forms show a record without a kind, which only another program could have written.
inline constexpr const char* SIN_TIPO = "(sin tipo)";

// The records, newest first as the archive gave them, as one line of JSON dashboard rows.
std::string _como_json(const std::vector<almacen::Registro>& registros);

// The status object of `estado --json`; prepares the archive first.
util::Json _estado_datos();

}  // namespace captura::main
