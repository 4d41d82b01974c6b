// The capture flow: one capture from the screen or an image file to the archive, with the AI
// step, the person's comment, the summary and the upload after it.
#pragma once

#include "captura/util/json.h"
#include "captura/util/notificacion.h"

#include <optional>
#include <string>
#include <vector>

namespace captura::agente {

// How one capture runs; fields by name, as in procesar({.verboso = false}).
struct Opciones {
  bool permitir_ia = true;                // false: the rules decide even when they are unsure
  bool verboso = true;                    // the summary, warnings and progress on standard output
  std::optional<std::string> imagen;      // an image file to read instead of the screen
  std::optional<std::string> comentario;  // the person's note, stored trimmed in `datos`
};

// The pipeline result: what was stored, as the summary and the JSON line show it.
struct Resultado {
  std::string uuid;
  std::string tipo;
  double confianza = 0.0;
  std::string resumen;
  util::Json datos = util::Json::object();
  std::string app;
  std::string origen;
  std::string motor_ocr;
  long long caracteres = 0;
};

Resultado procesar(const Opciones& opciones = {});
// The same for a file that may hold several documents: a DTE envelope in XML gives one stored
// capture per DTE, in its order; anything else gives the one capture of `procesar`.
std::vector<Resultado> procesar_documentos(const Opciones& opciones = {});

// The desktop notification of a stored capture: its kind, summary, RUT and total.
util::Notificacion notificacion_de_captura(const Resultado& resultado);

namespace detalle {
// The three or four summary lines of a capture, on standard output.
void _imprimir(const Resultado& resultado);
}  // namespace detalle

}  // namespace captura::agente
