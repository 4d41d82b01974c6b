// The choice of the OCR engine for this computer, the availability of each engine, and one text
// extraction with its fallback to the universal engine.
#include "captura/ocr.h"

#include "captura/config.h"
#include "captura/util/proceso.h"
#include "captura/util/texto.h"

#include <array>
#include <string_view>
#include <utility>

namespace captura::ocr {

namespace {

using Adaptador = std::string (*)(const std::string&);

const std::array<std::pair<std::string_view, Adaptador>, 4> _MOTORES = {{
    {"apple", detalle::_ocr_apple},
    {"windows", detalle::_ocr_windows},
    {"tesseract", detalle::_ocr_tesseract},
    {"universal", detalle::_ocr_universal},
}};

const std::array<std::pair<std::string_view, std::string_view>, 3> _NATIVO = {{
    {"Darwin", "apple"},
    {"Windows", "windows"},
    {"Linux", "tesseract"},
}};

std::optional<std::string> nativo() {
  for (const auto& [sistema, motor] : _NATIVO)
    if (sistema == config::SISTEMA) return std::string(motor);
  return std::nullopt;
}

Adaptador adaptador(const std::string& nombre) {
  for (const auto& [n, a] : _MOTORES)
    if (n == nombre) return a;
  return nullptr;
}

bool en_path(const char* programa) { return util::buscar_programa(programa).has_value(); }

}  // namespace

bool motor_disponible(const std::string& nombre) {
  if (nombre == "apple")
    return config::SISTEMA == "Darwin" && (detalle::_apple_ya_compilado() || en_path("swiftc"));
  if (nombre == "windows") return config::SISTEMA == "Windows" && en_path("powershell");
  if (nombre == "tesseract") return en_path("tesseract");
  if (nombre == "universal") return detalle::_universal_cargable();
  return false;
}

std::string elegir_motor() {
  if (config::OCR_BACKEND != "auto") return config::OCR_BACKEND;
  // On Linux the universal engine is the Tesseract library that the command itself is built on:
  // just as free and already there, and it reads screens region by region, which the command
  // cannot.
  if (config::SISTEMA == "Linux") return motor_disponible("universal") ? "universal" : "tesseract";
  const auto propio = nativo();
  if (propio && motor_disponible(*propio)) return *propio;
  if (motor_disponible("universal")) return "universal";
  if (motor_disponible("tesseract")) return "tesseract";
  return propio.value_or("universal");
}

std::string extraer_texto(const std::string& imagen, const std::optional<std::string>& motor) {
  const bool pedido = motor && !motor->empty();
  const std::string nombre = util::minusculas(pedido ? *motor : elegir_motor());
  const Adaptador a = adaptador(nombre);
  if (!a) throw ErrorOCR("Motor de OCR desconocido: " + nombre);
  try {
    return util::recortar(a(imagen));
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
