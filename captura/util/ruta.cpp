// Paths as the person wrote them (see ruta.h).
#include "captura/util/ruta.h"

#include <filesystem>

namespace captura::util {

namespace {

bool es_separador(char c) {
#ifdef _WIN32
  return c == '/' || c == '\\';
#else
  return c == '/';
#endif
}

constexpr char SEPARADOR = static_cast<char>(std::filesystem::path::preferred_separator);

}  // namespace

std::string limpiar_ruta(std::string_view ruta) {
  std::string salida;
  if (!ruta.empty() && es_separador(ruta[0])) salida += SEPARADOR;
  std::size_t i = 0;
  while (i < ruta.size()) {
    while (i < ruta.size() && es_separador(ruta[i])) ++i;
    std::size_t fin = i;
    while (fin < ruta.size() && !es_separador(ruta[fin])) ++fin;
    const std::string_view parte = ruta.substr(i, fin - i);
    if (!parte.empty() && parte != ".") {
      if (!salida.empty() && salida.back() != SEPARADOR) salida += SEPARADOR;
      salida += parte;
    }
    i = fin;
  }
  return salida.empty() ? "." : salida;
}

std::string nombre_de_archivo(std::string_view ruta) {
  const std::string limpia = limpiar_ruta(ruta);
  std::size_t i = limpia.size();
  while (i > 0 && !es_separador(limpia[i - 1])) --i;
  const std::string nombre = limpia.substr(i);
  return nombre == "." ? "" : nombre;
}

}  // namespace captura::util
