// PENDIENTE: the OCR engines.
#include "captura/ocr.h"
namespace captura::ocr {
bool motor_disponible(const std::string&) { return false; }
std::string elegir_motor() { return "tesseract"; }
std::string extraer_texto(const std::string&, const std::optional<std::string>&) { throw ErrorOCR("el OCR todavía no está disponible"); }
}  // namespace captura::ocr
