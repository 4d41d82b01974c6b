// The engines that run as child processes: Apple's Vision reader (built here with swiftc when no
// ready-made one travels with the program), the Windows OCR script, and the tesseract command.
#include "captura/config.h"
#include "captura/ocr.h"
#include "captura/util/proceso.h"
#include "captura/util/sistema.h"
#include "captura/util/texto.h"

#include <array>
#include <chrono>
#include <string_view>
#include <system_error>
#include <utility>

namespace captura::ocr::detalle {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using Tabla = std::array<std::pair<std::string_view, std::string_view>, 6>;

const Tabla APPLE = {
    {{"es", "es-ES"}, {"en", "en-US"}, {"pt", "pt-BR"}, {"fr", "fr-FR"}, {"it", "it-IT"}, {"de", "de-DE"}}};
const Tabla TESSERACT = {{{"es", "spa"}, {"en", "eng"}, {"pt", "por"}, {"fr", "fra"}, {"it", "ita"}, {"de", "deu"}}};

std::string unir_mapeados(const Tabla& tabla, const char* separador) {
  std::string s;
  bool primero = true;
  for (const auto& codigo : _idiomas()) {
    std::string_view valor = codigo;
    for (const auto& [c, v] : tabla)
      if (c == codigo) valor = v;
    s += (primero ? "" : separador) + std::string(valor);
    primero = false;
  }
  return s;
}

// A relative path that begins with "-" would be read as an option by the program.
std::string como_argumento(const std::string& imagen) {
  return !imagen.empty() && imagen[0] == '-' ? "./" + imagen : imagen;
}

bool en_path(const char* programa) { return util::buscar_programa(programa).has_value(); }

bool existe(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

util::ResultadoProceso correr(const std::vector<std::string>& comando, std::optional<std::chrono::seconds> limite) {
  util::OpcionesProceso op;
  if (limite) op.limite = *limite;
  return util::correr(comando, op);
}

}  // namespace

bool _apple_disponible() { return config::SISTEMA == "Darwin" && (_apple_ya_compilado() || en_path("swiftc")); }

bool _windows_disponible() { return config::SISTEMA == "Windows" && en_path("powershell"); }

bool _tesseract_disponible() { return en_path("tesseract"); }

std::string _idiomas_tesseract() { return unir_mapeados(TESSERACT, "+"); }

fs::path _aqui() { return config::RAIZ / "ocr"; }

fs::path _binario_apple() { return config::DIR_DATOS / "bin" / "vision-ocr"; }

std::vector<std::string> _idiomas() {
  std::vector<std::string> codigos;
  const std::string& lista = config::OCR_IDIOMAS;
  std::size_t ini = 0;
  for (;;) {
    const std::size_t fin = lista.find(',', ini);
    const std::string pieza =
        util::recortar(lista.substr(ini, fin == std::string::npos ? std::string::npos : fin - ini));
    if (!pieza.empty()) codigos.push_back(util::cortar_caracteres(util::minusculas(pieza), 2));
    if (fin == std::string::npos) break;
    ini = fin + 1;
  }
  return codigos;
}

std::optional<fs::path> _apple_ya_compilado() {
  // One shipped beside the program, else one built on this computer.
  for (const fs::path& c : {config::RAIZ / "vision-ocr", _binario_apple()})
    if (existe(c)) return c;
  return std::nullopt;
}

fs::path _compilar_apple() {
  if (auto listo = _apple_ya_compilado()) return *listo;
  if (!util::buscar_programa("swiftc"))
    throw ErrorOCR(
        "Falta el lector de texto de Apple y no se puede compilar acá. Si estás desarrollando, instala las "
        "herramientas con: xcode-select --install");
  fs::path destino = _binario_apple();
  std::error_code ec;
  fs::create_directories(destino.parent_path(), ec);
  if (ec)
    throw std::runtime_error("No se pudo crear la carpeta " + destino.parent_path().string() + ": " + ec.message());
  const auto r =
      correr({"swiftc", "-O", (_aqui() / "vision_ocr.swift").string(), "-o", destino.string()}, std::nullopt);
  if (r.estado != 0 || !existe(destino))
    throw ErrorOCR("No se pudo compilar el OCR de Apple: " + util::recortar(r.error));
  return destino;
}

std::string _ocr_apple(const std::string& imagen) {
  const fs::path lector = _compilar_apple();
  const auto r = correr({lector.string(), como_argumento(imagen), unir_mapeados(APPLE, ",")}, 120s);
  if (r.estado != 0) throw ErrorOCR("Vision falló: " + util::recortar(r.error));
  return r.salida;
}

fs::path _guion_windows() { return _aqui() / "windows_ocr.ps1"; }

std::string _ocr_windows(const std::string& imagen) {
  const fs::path guion = _guion_windows();
  const auto codigos = _idiomas();
  const std::string idioma = codigos.empty() ? "es" : codigos.front();
  const auto r = correr({"powershell", "-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-File",
                         guion.string(), "-Ruta", como_argumento(imagen), "-Idioma", idioma},
                        120s);
  if (r.estado != 0) throw ErrorOCR("El OCR de Windows falló: " + util::recortar(r.error));
  return r.salida;
}

const char* const TESSERACT_EN_WINDOWS =
    "el instalador de tesseract para Windows (https://github.com/UB-Mannheim/tesseract/wiki), con los "
    "idiomas español e inglés, y su carpeta en el PATH";

std::string _ocr_tesseract(const std::string& imagen) {
  if (!util::buscar_programa("tesseract"))
    throw ErrorOCR("Falta tesseract. Instálalo con: " +
                   util::como_instalar("tesseract-ocr tesseract-ocr-spa", TESSERACT_EN_WINDOWS));
  const auto r = correr({"tesseract", como_argumento(imagen), "stdout", "-l", _idiomas_tesseract()}, 180s);
  if (r.estado != 0) throw ErrorOCR("tesseract falló: " + util::recortar(r.error));
  return r.salida;
}

}  // namespace captura::ocr::detalle
