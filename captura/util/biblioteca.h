// Optional components: libraries opened at run time, the first time a road needs them, so that
// the binary starts and every other command works on a computer that lacks them.
#pragma once

#include <initializer_list>
#include <stdexcept>
#include <string>

namespace captura::util {

// What every holder of an optional component carries: the opened library, or, when the component
// is absent, no handle and the loader's own reason (a file it could not open, a missing function).
struct Componente {
  void* bib = nullptr;
  std::string motivo;
  explicit operator bool() const noexcept { return bib != nullptr; }
};

// A function that the library lacks; CAPTURA_RESOLVER throws it, abrir_componente catches it.
struct SimboloAusente : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Opens the first of these files that loads (names of other systems are passed over). Gives
// nullptr when none loads; `motivo` then holds the loader's explanation, empty if it gave none.
void* abrir_biblioteca(std::initializer_list<const char*> archivos, std::string* motivo);
// The address of a symbol of an opened library: SimboloAusente, or nullptr for the optional form.
void* direccion_simbolo(void* biblioteca, const char* nombre);
void* direccion_opcional(void* biblioteca, const char* nombre) noexcept;

template <class F>
F simbolo(void* biblioteca, const char* nombre) {
  return reinterpret_cast<F>(direccion_simbolo(biblioteca, nombre));
}

// The one way to load a component: a new holder H (a Componente with CAPTURA_FUNCION members)
// whose library is the first of `archivos` that opens, and whose functions `resolver` fills.
// A missing file or function leaves it absent, with the reason. Meant for a function-local
// static, which opens it once per process whatever the threads; never freed, since a capture
// thread may still be calling into it while the process ends.
template <class H, class R>
H* abrir_componente(std::initializer_list<const char*> archivos, R resolver) {
  H* h = new H;
  h->bib = abrir_biblioteca(archivos, &h->motivo);
  if (!h->bib) return h;
  try {
    resolver(*h);
  } catch (const SimboloAusente& e) {
    h->bib = nullptr;
    h->motivo = e.what();
  }
  return h;
}

// What a road that needs an absent component tells the person: the Spanish message, which names
// the package to install, then the loader's reason in parentheses.
std::string mensaje_de_falta(const Componente& componente, const std::string& mensaje);

}  // namespace captura::util

// Declares a member function pointer with the type of the real header's declaration.
// NOLINTNEXTLINE(bugprone-macro-parentheses): a name, which parentheses would make an expression
#define CAPTURA_FUNCION(nombre) decltype(&::nombre) nombre = nullptr
// Fills that member of the holder `h` from its library; a missing function throws SimboloAusente.
#define CAPTURA_RESOLVER(h, nombre) (h).nombre = ::captura::util::simbolo<decltype(&::nombre)>((h).bib, #nombre)
// The same for a function that only some versions of the library have; it stays nullptr without it.
#define CAPTURA_RESOLVER_OPCIONAL(h, nombre) \
  (h).nombre = reinterpret_cast<decltype(&::nombre)>(::captura::util::direccion_opcional((h).bib, #nombre))

// A component's functions written once, as a list that applies its argument to each name:
//   #define CAPTURA_FUNCIONES_DE_CURL(F) F(curl_easy_init) F(curl_easy_cleanup)
// CAPTURA_MIEMBROS(list) declares them in the holder, CAPTURA_RESOLVER_LISTA(h, list) fills them in
// `h`, and CAPTURA_RESOLVER_LISTA_OPCIONAL(h, list) fills a list of those only some versions have.
#define CAPTURA_MIEMBROS(LISTA) LISTA(CAPTURA_MIEMBRO_DE_LISTA)
#define CAPTURA_MIEMBRO_DE_LISTA(nombre) CAPTURA_FUNCION(nombre);
#define CAPTURA_RESOLVER_LISTA(h, LISTA) \
  do {                                   \
    auto& captura_lista_ = (h);          \
    LISTA(CAPTURA_RESOLVER_DE_LISTA)     \
  } while (false)
#define CAPTURA_RESOLVER_DE_LISTA(nombre) CAPTURA_RESOLVER(captura_lista_, nombre);
#define CAPTURA_RESOLVER_LISTA_OPCIONAL(h, LISTA) \
  do {                                            \
    auto& captura_lista_ = (h);                   \
    LISTA(CAPTURA_RESOLVER_OPCIONAL_DE_LISTA)     \
  } while (false)
#define CAPTURA_RESOLVER_OPCIONAL_DE_LISTA(nombre) CAPTURA_RESOLVER_OPCIONAL(captura_lista_, nombre);
