// Optional components on Windows, over LoadLibrary.
#include "captura/util/biblioteca.h"

#include <windows.h>

#include <string_view>

namespace captura::util {

void* abrir_biblioteca(std::initializer_list<const char*> archivos, std::string* motivo) {
  std::string razones;
  for (const char* archivo : archivos) {
    if (!std::string_view(archivo).ends_with(".dll")) continue;  // another system's name
    if (HMODULE h = LoadLibraryA(archivo)) return reinterpret_cast<void*>(h);
    razones += (razones.empty() ? "" : "; ") + std::string(archivo) + ": error " + std::to_string(GetLastError());
  }
  if (motivo) *motivo = razones;
  return nullptr;
}

void* direccion_opcional(void* biblioteca, const char* nombre) noexcept {
  return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(biblioteca), nombre));
}

void* direccion_simbolo(void* biblioteca, const char* nombre) {
  if (void* p = direccion_opcional(biblioteca, nombre)) return p;
  throw SimboloAusente(std::string("falta la función ") + nombre + ": error " + std::to_string(GetLastError()));
}

}  // namespace captura::util
