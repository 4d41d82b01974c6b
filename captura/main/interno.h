// What the command line's own sources keep to themselves: the version it prints and the check
// that standard output was written.
#pragma once

#include "captura/main.h"

#include <optional>
#include <string>

namespace captura::main::detalle {

// The package's version, as --version prints it.
std::string _version();

// Flushes standard output; nothing when everything written reached it, else the reason.
std::optional<std::string> _fallo_de_la_salida();

}  // namespace captura::main::detalle
