// Optional components on POSIX systems, over dlopen.
#include "captura/util/biblioteca.h"

#include <dlfcn.h>

namespace captura::util {

void* abrir_biblioteca(std::initializer_list<const char*> archivos, std::string* motivo) {
  std::string razones;
  for (const char* archivo : archivos) {
    if (void* h = dlopen(archivo, RTLD_NOW | RTLD_LOCAL)) return h;
    const char* e = dlerror();
    razones += (razones.empty() ? "" : "; ") + std::string(e ? e : archivo);
  }
  if (motivo) *motivo = razones;
  return nullptr;
}

void* direccion_simbolo(void* biblioteca, const char* nombre) {
  dlerror();
  void* p = dlsym(biblioteca, nombre);
  if (!p) {
    const char* e = dlerror();
    throw std::runtime_error(std::string("Falta la función ") + nombre + " en la biblioteca: " + (e ? e : ""));
  }
  return p;
}

}  // namespace captura::util
