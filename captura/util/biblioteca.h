// Optional components: libraries opened at run time, the first time a road needs them, so that
// the binary starts and every other command works on a computer that lacks them.
#pragma once

#include <initializer_list>
#include <stdexcept>
#include <string>

namespace captura::util {

// Opens the first of these library files that loads and keeps it for the rest of the process.
// Gives nullptr when none loads; `motivo` then holds the loader's own explanation.
void* abrir_biblioteca(std::initializer_list<const char*> archivos, std::string* motivo = nullptr);

// The address of a symbol of an opened library; throws std::runtime_error when it is missing.
void* direccion_simbolo(void* biblioteca, const char* nombre);

template <class F>
F simbolo(void* biblioteca, const char* nombre) {
  return reinterpret_cast<F>(direccion_simbolo(biblioteca, nombre));
}

}  // namespace captura::util

// Declares a member function pointer with the type of the real header's declaration.
#define CAPTURA_FUNCION(nombre) decltype(&::nombre) nombre = nullptr
// Fills that member of the holder `h`, whose member `bib` is the opened library.
#define CAPTURA_RESOLVER(h, nombre) (h).nombre = ::captura::util::simbolo<decltype(&::nombre)>((h).bib, #nombre)
