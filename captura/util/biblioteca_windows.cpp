// Optional components on Windows, over LoadLibrary.
#include "captura/util/biblioteca.h"

#include <windows.h>

namespace captura::util {

void* abrir_biblioteca(std::initializer_list<const char*> archivos, std::string* motivo) {
  std::string razones;
  for (const char* archivo : archivos) {
    if (HMODULE h = LoadLibraryA(archivo)) return reinterpret_cast<void*>(h);
    razones += (razones.empty() ? "" : "; ") + std::string(archivo) + ": error " + std::to_string(GetLastError());
  }
  if (motivo) *motivo = razones;
  return nullptr;
}

void* direccion_simbolo(void* biblioteca, const char* nombre) {
  auto p = GetProcAddress(reinterpret_cast<HMODULE>(biblioteca), nombre);
  if (!p) throw std::runtime_error(std::string("Falta la función ") + nombre + " en la biblioteca");
  return reinterpret_cast<void*>(p);
}

}  // namespace captura::util
