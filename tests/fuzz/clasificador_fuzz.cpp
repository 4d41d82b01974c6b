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
  const util::Json r = clasificador::clasificar(texto);

  exigir(r.is_object() && r.size() == 5, "cinco claves");
  const std::string tipo = r.at("tipo").get<std::string>();
  exigir(std::find(clasificador::TIPOS.begin(), clasificador::TIPOS.end(), tipo) != clasificador::TIPOS.end(),
         "tipo fuera de TIPOS");
  const double confianza = r.at("confianza").get<double>();
  exigir(r.at("confianza").is_number_float() && confianza >= 0.0 && confianza <= 1.0, "confianza entre 0 y 1");
  exigir(r.at("puntaje").is_number_integer() && r.at("puntaje").get<long long>() >= 0, "puntaje entero");
  const long long puntaje = r.at("puntaje").get<long long>();
  exigir(r.at("necesita_ia").get<bool>() == (puntaje < clasificador::UMBRAL), "necesita_ia según el umbral");
  exigir(r.at("datos").is_object(), "datos es un objeto");
  exigir(tipo != "otro" || (puntaje == 0 && r.at("datos").empty()), "el resultado vacío");
  // The result is stored and printed: it must be valid UTF-8 whatever came in.
  exigir(util::es_utf8_valido(util::json_linea(r)), "JSON en UTF-8 válido");

  exigir(util::es_utf8_valido(clasificador::resumen_local(texto)), "resumen en UTF-8 válido");
  exigir(util::es_utf8_valido(clasificador::_normalizar(texto)), "texto normalizado en UTF-8 válido");
  return 0;
}
