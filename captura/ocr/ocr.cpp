// The choice of the OCR engine for this computer, the availability of each engine, and one text
// extraction with its fallbacks (the universal engine, or on Linux the tesseract command).
#include "captura/ocr.h"

#include "captura/config.h"
#include "captura/util/texto.h"

namespace captura::ocr {

const std::array<Motor, 4> MOTORES = {{
    {"apple", "Darwin", detalle::_ocr_apple, detalle::_apple_disponible},
    {"windows", "Windows", detalle::_ocr_windows, detalle::_windows_disponible},
    {"tesseract", "Linux", detalle::_ocr_tesseract, detalle::_tesseract_disponible},
    {"universal", "", detalle::_ocr_universal, detalle::_universal_cargable},
}};

namespace {

const Motor* motor_de(std::string_view nombre) {
  for (const Motor& m : MOTORES)
    if (m.nombre == nombre) return &m;
  return nullptr;
}

// The operating system's own engine, when this system has one.
const Motor* nativo() {
  for (const Motor& m : MOTORES)
    if (!m.sistema.empty() && m.sistema == config::SISTEMA) return &m;
  return nullptr;
}

}  // namespace

bool motor_disponible(const std::string& nombre) {
  const Motor* m = motor_de(nombre);
  return m && m->disponible();
}

std::string elegir_motor() {
  if (config::OCR_BACKEND != "auto") return config::OCR_BACKEND;
  // On Linux the universal engine is the Tesseract library that the command itself is built on:
  // just as free and already there, and it reads screens region by region, which the command
  // cannot.
  if (config::SISTEMA == "Linux") return motor_disponible("universal") ? "universal" : "tesseract";
  const Motor* propio = nativo();
  if (propio && propio->disponible()) return std::string(propio->nombre);
  if (motor_disponible("universal")) return "universal";
  if (motor_disponible("tesseract")) return "tesseract";
  return std::string(propio ? propio->nombre : "universal");
}

std::string extraer_texto(const std::string& imagen, const std::optional<std::string>& motor) {
  const bool pedido = motor && !motor->empty();
  const std::string nombre = util::minusculas(pedido ? *motor : elegir_motor());
  const Motor* m = motor_de(nombre);
  if (!m) throw ErrorOCR("Motor de OCR desconocido: " + nombre);
  try {
    return util::recortar(m->leer(imagen));
  } catch (const ErrorOCR&) {
    if (nombre == "universal") {
      // Where the universal engine was chosen before the command, the command backs it up.
      const bool elegido_por_linux = !pedido && config::OCR_BACKEND == "auto" && config::SISTEMA == "Linux";
      if (!elegido_por_linux || !motor_disponible("tesseract")) throw;
      return util::recortar(detalle::_ocr_tesseract(imagen));
    }
    if (!motor_disponible("universal")) throw;
  }
  return util::recortar(detalle::_ocr_universal(imagen));
}

}  // namespace captura::ocr
