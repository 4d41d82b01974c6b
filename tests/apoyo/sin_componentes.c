/* Preloaded by tests to play a computer that lacks optional components: dlopen of any library
   whose file name contains one of the words in CAPTURA_PRUEBA_SIN (comma-separated) fails. */
#define _GNU_SOURCE  // NOLINT(bugprone-reserved-identifier): the C library's switch for RTLD_NEXT
#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>

void* dlopen(const char* archivo, int modo) {
  static void* (*real)(const char*, int) = 0;
  if (!real) real = (void* (*)(const char*, int))dlsym(RTLD_NEXT, "dlopen");
  const char* lista = getenv("CAPTURA_PRUEBA_SIN");
  if (archivo && lista && *lista) {
    char copia[1024];
    strncpy(copia, lista, sizeof copia - 1);
    copia[sizeof copia - 1] = 0;
    for (char* p = strtok(copia, ","); p; p = strtok(0, ","))
      if (*p && strstr(archivo, p)) return 0;
  }
  return real(archivo, modo);
}
