// OCR: the four engines behind one call, the choice among them and the fallback to the
// universal engine.
#pragma once

#include "captura/util/monitores.h"

#include <array>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace captura::ocr {

class ErrorOCR : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One engine: its name, the system whose own engine it is (empty for the universal one, which
// serves on every system), how it reads an image and whether this computer has it.
struct Motor {
  std::string_view nombre;
  std::string_view sistema;
  std::string (*leer)(const std::string& imagen);
  bool (*disponible)();
};
// The four engines, in the order in which the status report lists them.
extern const std::array<Motor, 4> MOTORES;

bool motor_disponible(const std::string& nombre);
std::string elegir_motor();
// The recognised text, trimmed. Raises ErrorOCR and lets the engines' other failures pass. The
// monitors of a screenshot, when the grab knew them, let the universal engine read each one as
// its own page.
std::string extraer_texto(const std::string& imagen, const std::optional<std::string>& motor = std::nullopt,
                          const util::Monitores& monitores = {});

// A PDF being read: its pages, which of them had a usable text layer, and the page renders made
// so far, in an owner-only temporary folder that goes with it.
struct DocumentoPdf;

// What a capture reads from a file or a screenshot: its text and the engine to record ("pdf"
// when every page of a PDF came from its text layer); `pdf` stays for the stamp's search.
struct Lectura {
  std::string texto;
  std::string motor;
  std::shared_ptr<DocumentoPdf> pdf;
  // How far the text can be trusted, from 0 to 1: below 1 only when the engine itself found its
  // reading weak (a blurred photo, noise read as words), so that a kind found in it is not
  // passed on as a confident one.
  double fiabilidad = 1.0;
};

// A PDF (known by its content, whatever its name) through its text layer page by page, pages
// without one rendered and read by the chosen engine; anything else through `extraer_texto`.
// A PDF that cannot be read raises an error with a Spanish message and reads nothing. `monitores`
// are those of a screenshot, as `extraer_texto` takes them.
Lectura leer_archivo(const std::string& ruta, const util::Monitores& monitores = {});
// Whether poppler-utils' three programs are on the search path, so that PDF files can be read.
bool pdf_disponible();
// Whether the file starts like a PDF ("%PDF-" within its first kilobyte).
bool es_pdf(const std::string& ruta);
int paginas(const DocumentoPdf& pdf);
// The text that page (counted from 1) gave, from its layer or from the OCR.
const std::string& texto_de_pagina(const DocumentoPdf& pdf, int pagina);
// That page as a grey image at `dpi` (lower for a huge page), in the PDF's own folder, where only
// the last page drawn is kept; drawing it may take at most `limite` (by default two minutes).
std::filesystem::path pagina_renderizada(DocumentoPdf& pdf, int pagina, int dpi,
                                         std::optional<std::chrono::seconds> limite = std::nullopt);

// The adapters and their look-ups, for the selection and for tests.
namespace detalle {

// The OCR module's own folder, with vision_ocr.swift and windows_ocr.ps1.
std::filesystem::path _aqui();
// Where a Vision reader built on this computer is written and found again.
std::filesystem::path _binario_apple();
// The two-letter codes of OCR_IDIOMAS, in order, repeats kept.
std::vector<std::string> _idiomas();
// Those codes as tesseract names them, joined with "+" (spa+eng by default).
std::string _idiomas_tesseract();
std::optional<std::filesystem::path> _apple_ya_compilado();
std::filesystem::path _compilar_apple();
std::filesystem::path _guion_windows();

std::string _ocr_apple(const std::string& imagen);
std::string _ocr_windows(const std::string& imagen);
std::string _ocr_tesseract(const std::string& imagen);
// Where Windows gets tesseract, both the command and the library of the universal engine.
extern const char* const TESSERACT_EN_WINDOWS;
std::string _ocr_universal(const std::string& imagen);
// The same on a screenshot whose monitors the grab named: each read as its own page, left to right.
std::string _ocr_universal(const std::string& imagen, const util::Monitores& monitores);

// Whether each engine can run on this computer.
bool _apple_disponible();
bool _windows_disponible();
bool _tesseract_disponible();

// One recognised line with its box on the image as read (left, top, right, bottom).
struct Trozo {
  std::string texto;
  int izquierda = 0, arriba = 0, derecha = 0, abajo = 0;
  int bloque = 0;  // the engine's block (a column or a box of the screen), counted from 0
};
// Whether the universal engine's component loads (it is loaded once per process).
bool _universal_cargable();
// How far the universal engine's last reading on this thread can be trusted (see `Lectura`),
// 1 when it has read nothing since the last call; the value is taken, and reset to 1.
double _tomar_fiabilidad();

// How long drawing one PDF page may take before that page is given up: two minutes, which tests
// shorten.
inline std::chrono::seconds limite_de_dibujo{120};

// The screen's rows rebuilt from the engine's lines, which it gives column by column: each row
// starts at the first line not yet placed, in the engine's order, and takes every other line
// that stands level with it; a row's lines go left to right, joined by a blank.
std::vector<std::string> _filas_de_pantalla(const std::vector<Trozo>& lineas);

}  // namespace detalle

}  // namespace captura::ocr
