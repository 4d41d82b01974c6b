// Paths as the person wrote them: tidied for showing and storing without asking the file system,
// so that a symbolic link is never resolved behind the person's back.
#pragma once

#include <string>
#include <string_view>

namespace captura::util {

// The path without repeated separators and "." components, joined by the system's separator;
// ".." stays, since dropping it would change the file through a symbolic link. "" gives ".".
std::string limpiar_ruta(std::string_view ruta);
// The last component of the tidied path; "" when there is none ("/", ".").
std::string nombre_de_archivo(std::string_view ruta);

}  // namespace captura::util
