// Arbitrary bytes, broken UTF-8 included, fed to the local rules classifier: it must never
// throw, crash or hang, and must always give a well-formed result of one of the ten kinds.
#include "captura/clasificador.h"
#include "captura/util/json.h"
#include "captura/util/texto.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

void exigir(bool condicion, const char* que) {
  if (condicion) return;
  std::fprintf(stderr, "resultado inválido: %s\n", que);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, size_t largo) {
  using namespace captura;
  const std::string_view texto(reinterpret_cast<const char*>(datos), largo);
  const clasificador::Clasificacion r = clasificador::clasificar(texto);

  exigir(std::find(clasificador::TIPOS.begin(), clasificador::TIPOS.end(), r.tipo) != clasificador::TIPOS.end(),
         "tipo fuera de TIPOS");
  exigir(r.confianza >= 0.0 && r.confianza <= 1.0, "confianza entre 0 y 1");
  exigir(r.puntaje >= 0, "puntaje no negativo");
  exigir(r.necesita_ia == (r.puntaje < clasificador::UMBRAL), "necesita_ia según el umbral");
  exigir(r.datos.is_object(), "datos es un objeto");
  exigir(r.tipo != "otro" || (r.puntaje == 0 && r.datos.empty()), "el resultado vacío");
  // The data are stored and printed: they must be valid UTF-8 whatever came in.
  exigir(util::es_utf8_valido(util::json_linea(r.datos)), "datos en UTF-8 válido");

  exigir(util::es_utf8_valido(clasificador::resumen_local(texto)), "resumen en UTF-8 válido");
  exigir(util::es_utf8_valido(clasificador::normalizar(texto)), "texto normalizado en UTF-8 válido");
  return 0;
}
