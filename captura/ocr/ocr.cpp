// The choice of the OCR engine for this computer, the availability of each engine, and one text
// extraction with its fallbacks when an engine fails or reads nothing (the universal engine, or
// the tesseract command).
#include "captura/ocr.h"

#include "captura/config.h"
#include "captura/util/texto.h"

#include <exception>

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

// The universal engine reads each monitor that the grab named as its own page; the other engines
// read the picture whole.
std::string leer_con(const Motor& m, const std::string& imagen, const util::Monitores& monitores) {
  if (m.nombre == "universal" && !monitores.empty()) return detalle::_ocr_universal(imagen, monitores);
  return m.leer(imagen);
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

std::string extraer_texto(const std::string& imagen, const std::optional<std::string>& motor,
                          const util::Monitores& monitores) {
  const bool pedido = motor && !motor->empty();
  const std::string nombre = util::minusculas(pedido ? *motor : elegir_motor());
  const Motor* m = motor_de(nombre);
  if (!m) throw ErrorOCR("Motor de OCR desconocido: " + nombre);
  // An engine chosen for this computer that reads nothing at all is taken as failing: a broken
  // install answers so (Wine's PowerShell is a stub that exits 0 and writes nothing), and a blank
  // image costs one more read. An engine the person set reads alone.
  const bool automatico = !pedido && config::OCR_BACKEND == "auto";
  std::exception_ptr fallo;
  try {
    std::string texto = util::recortar(leer_con(*m, imagen, monitores));
    if (!texto.empty() || !automatico) return texto;
  } catch (const ErrorOCR&) {
    fallo = std::current_exception();
  }
  // Where the universal engine was chosen before the command, the command backs it up; any
  // other engine is backed up by the universal engine, else by the command.
  const bool elegido_por_linux = automatico && config::SISTEMA == "Linux";
  for (const char* respaldo : {"universal", "tesseract"}) {
    if (respaldo == nombre || (nombre == "universal" && !elegido_por_linux)) continue;
    if (!motor_disponible(respaldo)) continue;
    if (fallo) return util::recortar(leer_con(*motor_de(respaldo), imagen, monitores));
    // After an empty reading the backup is a second look only: its failure leaves the text empty.
    try {
      return util::recortar(leer_con(*motor_de(respaldo), imagen, monitores));
    } catch (const std::exception&) {
      return {};
    }
  }
  if (fallo) std::rethrow_exception(fallo);
  return {};
}

}  // namespace captura::ocr
