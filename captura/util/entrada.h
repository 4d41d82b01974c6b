// Standard input read to its end, for private text that must never travel in the arguments; the
// wait watches Ctrl+C like every other blocking wait.
#pragma once

#include <string>

namespace captura::util {

// Everything on standard input up to its end, read in the user's locale as valid UTF-8.
// Throws Interrupcion on Ctrl+C.
std::string leer_entrada_estandar();

}  // namespace captura::util
