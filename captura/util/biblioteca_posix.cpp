// Optional components on POSIX systems, over dlopen.
#include "captura/util/biblioteca.h"

#include <dlfcn.h>

#include <string_view>

namespace captura::util {

namespace {

// A file name of another system's kind, which this loader never tries.
bool de_otro_sistema(std::string_view archivo) {
#ifdef __APPLE__
  return archivo.find(".so") != std::string_view::npos || archivo.ends_with(".dll");
#else
  return archivo.find(".dylib") != std::string_view::npos || archivo.find(".framework/") != std::string_view::npos ||
         archivo.ends_with(".dll");
#endif
}

}  // namespace

void* abrir_biblioteca(std::initializer_list<const char*> archivos, std::string* motivo) {
  std::string razones;
  for (const char* archivo : archivos) {
    if (de_otro_sistema(archivo)) continue;
    dlerror();  // an old error must not pass for this file's
    if (void* h = dlopen(archivo, RTLD_NOW | RTLD_LOCAL)) return h;
    if (const char* e = dlerror()) razones += (razones.empty() ? "" : "; ") + std::string(e);
  }
  if (motivo) *motivo = razones;
  return nullptr;
}

void* direccion_opcional(void* biblioteca, const char* nombre) noexcept {
  dlerror();
  return dlsym(biblioteca, nombre);
}

void* direccion_simbolo(void* biblioteca, const char* nombre) {
  if (void* p = direccion_opcional(biblioteca, nombre)) return p;
  const char* e = dlerror();
  throw SimboloAusente(std::string("falta la función ") + nombre + (e ? std::string(": ") + e : std::string()));
}

}  // namespace captura::util
