// The capture flow: one capture from the screen or an image file to the archive, with the AI
// step, the person's comment, the summary and the upload after it.
#pragma once

#include "captura/main.h"
#include "captura/util/json.h"

#include <optional>
#include <string>

namespace captura::agente {

// The pipeline result: uuid, tipo, confianza, resumen, datos, app, origen, motor_ocr, caracteres.
util::Json procesar(bool permitir_ia = true, bool verboso = true,
                    const std::optional<std::string>& imagen_existente = std::nullopt,
                    const std::optional<std::string>& comentario = std::nullopt);

// The three or four summary lines of a capture, on standard output.
void _imprimir(const util::Json& resultado);

int cmd_capturar(const main::Argumentos& a);

}  // namespace captura::agente
