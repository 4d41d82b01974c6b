// PDF files as a source of text: the text layer page by page in the file's own order through
// poppler-utils, and pages without a usable layer rendered at 300 DPI and read by the OCR engine.
#include "captura/ocr.h"

#include "captura/util/carpeta_privada.h"
#include "captura/util/consola.h"
#include "captura/util/proceso.h"
#include "captura/util/sistema.h"
#include "captura/util/texto.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace captura::ocr {

namespace fs = std::filesystem;

struct DocumentoPdf {
  std::string ruta;                 // as handed to the programs
  std::string nombre;               // as the person gave it, for messages
  int paginas = 0;                  // read: at most MAXIMO_PAGINAS of the file's
  std::vector<std::string> textos;  // per page, from the layer or the OCR
  std::vector<double> pulgadas2;    // per page, its area in square inches, when pdfinfo gave it
  util::CarpetaPrivada carpeta{"leer el PDF"};
  // The last page drawn, kept for a second use at the same resolution; drawing another page
  // deletes it, so that one page image at most is on disk whatever the file's length.
  std::pair<int, int> render_clave{0, 0};
  fs::path render;
};

namespace {

using namespace std::chrono_literals;

// A PDF comes from outside (an e-mail attachment): each poppler program runs as a child with a
// time-out and a memory ceiling, so a hostile file can cost at most that child.
// 768 MiB: with the agent's own memory, bounded by its pixel caps, the whole process tree stays
// under 1 GiB.
constexpr std::size_t MEMORIA_PDF = std::size_t{768} << 20;
constexpr auto LIMITE_INFO = 30s;
constexpr auto LIMITE_TEXTO = 60s;
constexpr int DPI_OCR = 300;
// A file's pages past this many are left out, named in a warning and at the end of the text: a
// file of thousands of pages would take an hour and gigabytes of page images.
constexpr int MAXIMO_PAGINAS = 100;
// A page is drawn at a resolution low enough to stay under this many pixels (a letter page at
// 300 DPI has 8.4 million): a huge page would otherwise cost gigabytes here and in its reader.
constexpr double MAXIMO_PIXELES = 40e6;
// Free space under which a failure of the programs is put down to a full temporary folder; after
// a page was drawn too, since pdftoppm does not always notice that its image was cut short.
constexpr std::uintmax_t ESPACIO_MINIMO = std::uintmax_t{1} << 20;
// A page with fewer visible characters than this has no text layer worth reading.
constexpr std::size_t MINIMO_VISIBLE = 20;
const std::string FALTA_POPPLER =
    "Para leer archivos PDF falta poppler-utils. Instálalo con: " +
    util::como_instalar("poppler-utils",
                        "poppler para Windows (https://github.com/oschwartz10612/poppler-windows), "
                        "con su carpeta Library\\bin en el PATH");

std::string como_argumento(const std::string& ruta) { return !ruta.empty() && ruta[0] == '-' ? "./" + ruta : ruta; }

util::ResultadoProceso correr_poppler(std::vector<std::string> comando, std::chrono::seconds limite) {
  if (!util::buscar_programa(comando[0])) throw std::runtime_error(FALTA_POPPLER);
  util::OpcionesProceso op;
  op.limite = limite;
  op.memoria_max = MEMORIA_PDF;
  return util::correr(comando, op);
}

// poppler reports problems on standard error as "Syntax Error: ...", "Internal Error: ..." and
// so on; warnings do not count.
int errores_reportados(const std::string& error) {
  int n = 0;
  for (const auto& linea : util::partir_lineas(error)) {
    const auto dos_puntos = linea.find(':');
    if (dos_puntos != std::string::npos && dos_puntos >= 5 && linea.compare(dos_puntos - 5, 5, "Error") == 0) ++n;
  }
  return n;
}

std::size_t visibles(const std::string& texto) {
  std::size_t n = 0;
  for (char32_t c : util::a_puntos(texto))
    if (u_isgraph(static_cast<UChar32>(c))) ++n;
  return n;
}

std::string leer_utf8(const fs::path& ruta) {
  std::ifstream f(ruta, std::ios::binary);
  return util::reparar_utf8(std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>()));
}

[[noreturn]] void danado(const DocumentoPdf& d) {
  throw std::runtime_error("El PDF " + d.nombre + " está dañado y no se puede leer.");
}

// A failure of a program that wrote into the temporary folder is named as a full folder when
// it is one: "dañado" would send the person looking at the wrong file.
void comprobar_espacio(const DocumentoPdf& d) {
  std::error_code ec;
  const fs::space_info e = fs::space(d.carpeta.ruta, ec);
  if (!ec && e.available < ESPACIO_MINIMO)
    throw std::runtime_error("La carpeta temporal " + d.carpeta.ruta.parent_path().string() +
                             " está llena: no queda espacio para leer el PDF " + d.nombre +
                             ". Libera espacio y captúralo de nuevo.");
}

// Each page's area from pdfinfo's "Page N size: W x H pts" lines, for the pages read.
std::vector<double> areas_de_paginas(const DocumentoPdf& d) {
  std::vector<double> areas(static_cast<std::size_t>(d.paginas), 0.0);
  util::ResultadoProceso r;
  try {
    r = correr_poppler({"pdfinfo", "-f", "1", "-l", std::to_string(d.paginas), d.ruta}, LIMITE_INFO);
  } catch (const std::exception&) {
    return areas;  // drawn at the usual resolution, still under the reader's own ceiling
  }
  for (const auto& linea : util::partir_lineas(r.salida)) {
    int pagina = 0;
    double ancho = 0, alto = 0;
    if (std::sscanf(linea.c_str(), "Page %d size: %lf x %lf", &pagina, &ancho, &alto) == 3 && pagina >= 1 &&
        pagina <= d.paginas && ancho > 0 && alto > 0)
      areas[static_cast<std::size_t>(pagina - 1)] = ancho / 72.0 * alto / 72.0;
  }
  return areas;
}

int contar_paginas(const DocumentoPdf& d) {
  const auto r = correr_poppler({"pdfinfo", d.ruta}, LIMITE_INFO);
  if (r.error.find("Incorrect password") != std::string::npos)
    throw std::runtime_error("El PDF " + d.nombre +
                             " está protegido con contraseña. Ábrelo, guárdalo sin contraseña y captúralo de nuevo.");
  if (r.estado != 0) danado(d);
  for (const auto& linea : util::partir_lineas(r.salida))
    if (linea.rfind("Pages:", 0) == 0) {
      const auto n = util::leer_entero(util::recortar(linea.substr(6)));
      if (n && *n > 0 && *n <= 100000) return static_cast<int>(*n);
    }
  danado(d);
}

// The text layer of pages desde..hasta in raw order (the order the file writes it, which keeps
// a table's rows whole), split at the form feed that ends each page.
struct Capa {
  std::vector<std::string> paginas;
  int errores = 0;
  bool negada = false;  // the file forbids copying its text
};

Capa capa_de_texto(const DocumentoPdf& d, int desde, int hasta) {
  const fs::path salida = d.carpeta.ruta / "texto.txt";
  const auto r = correr_poppler({"pdftotext", "-raw", "-enc", "UTF-8", "-f", std::to_string(desde), "-l",
                                 std::to_string(hasta), d.ruta, salida.string()},
                                LIMITE_TEXTO);
  const auto cuantas = static_cast<std::size_t>(hasta - desde + 1);
  Capa c;
  c.paginas.resize(cuantas);
  c.errores = errores_reportados(r.error);
  if (r.estado == 3) {
    c.negada = true;
    return c;
  }
  if (r.estado != 0) {
    c.errores = std::max(c.errores, 1);
    return c;
  }
  const std::string todo = leer_utf8(salida);
  std::size_t ini = 0;
  for (std::size_t i = 0; i < cuantas && ini < todo.size(); ++i) {
    std::size_t fin = todo.find('\f', ini);
    if (fin == std::string::npos) fin = todo.size();
    c.paginas[i] = todo.substr(ini, fin - ini);
    ini = fin + 1;
  }
  return c;
}

}  // namespace

bool es_pdf(const std::string& ruta) {
  // Only a regular file is looked into: reading from a pipe would take what the engine needs.
  std::error_code ec;
  if (!fs::is_regular_file(ruta, ec)) return false;
  std::ifstream f(ruta, std::ios::binary);
  char cabeza[1024];
  f.read(cabeza, sizeof cabeza);
  const std::string_view leido(cabeza, static_cast<std::size_t>(f.gcount()));
  return leido.find("%PDF-") != std::string_view::npos;
}

bool pdf_disponible() {
  for (const char* programa : {"pdfinfo", "pdftotext", "pdftoppm"})
    if (!util::buscar_programa(programa)) return false;
  return true;
}

int paginas(const DocumentoPdf& pdf) { return pdf.paginas; }

const std::string& texto_de_pagina(const DocumentoPdf& pdf, int pagina) {
  return pdf.textos.at(static_cast<std::size_t>(pagina - 1));
}

fs::path pagina_renderizada(DocumentoPdf& d, int pagina, int dpi, std::optional<std::chrono::seconds> limite) {
  const auto clave = std::make_pair(pagina, dpi);
  if (clave == d.render_clave && !d.render.empty()) return d.render;
  std::error_code ec;
  if (!d.render.empty()) fs::remove(d.render, ec);
  d.render.clear();
  // Scaled down for a huge page, so that its image stays under MAXIMO_PIXELES.
  const double area = static_cast<std::size_t>(pagina - 1) < d.pulgadas2.size()
                          ? d.pulgadas2[static_cast<std::size_t>(pagina - 1)]
                          : 0.0;
  int resolucion = dpi;
  if (area > 0 && area * dpi * dpi > MAXIMO_PIXELES)
    resolucion = std::max(1, static_cast<int>(std::sqrt(MAXIMO_PIXELES / area)));
  const fs::path raiz = d.carpeta.ruta / ("pagina-" + std::to_string(pagina) + "-" + std::to_string(dpi));
  const auto r = correr_poppler({"pdftoppm", "-r", std::to_string(resolucion), "-gray", "-singlefile", "-f",
                                 std::to_string(pagina), "-l", std::to_string(pagina), d.ruta, raiz.string()},
                                limite ? std::min(*limite, detalle::limite_de_dibujo) : detalle::limite_de_dibujo);
  fs::path imagen = raiz;
  imagen += ".pgm";
  if (r.estado != 0 || !fs::exists(imagen, ec)) {
    fs::remove(imagen, ec);
    comprobar_espacio(d);
    throw std::runtime_error("El PDF " + d.nombre + " está dañado: no se pudo leer su página " +
                             std::to_string(pagina) + ".");
  }
  comprobar_espacio(d);
  d.render_clave = clave;
  d.render = imagen;
  return imagen;
}

Lectura leer_archivo(const std::string& ruta, const util::Monitores& monitores) {
  // Known by content, but a file named as a PDF that is not one is the person's mistake to hear of.
  const std::string extension = ruta.size() >= 4 ? util::minusculas(ruta.substr(ruta.size() - 4)) : "";
  if (!es_pdf(ruta)) {
    std::error_code ec;
    if (extension != ".pdf" || !fs::is_regular_file(ruta, ec)) {
      detalle::_tomar_fiabilidad();  // what an earlier reading left
      std::string texto = extraer_texto(ruta, std::nullopt, monitores);
      return {std::move(texto), elegir_motor(), nullptr, detalle::_tomar_fiabilidad()};
    }
    if (fs::file_size(ruta, ec) == 0 && !ec) throw std::runtime_error("El archivo " + ruta + " está vacío.");
    throw std::runtime_error("El archivo " + ruta + " no es un PDF: no empieza como uno.");
  }

  auto d = std::make_shared<DocumentoPdf>();
  d->ruta = como_argumento(ruta);
  d->nombre = ruta;
  const int en_el_archivo = contar_paginas(*d);
  d->paginas = std::min(en_el_archivo, MAXIMO_PAGINAS);
  d->pulgadas2 = areas_de_paginas(*d);

  Capa capa = capa_de_texto(*d, 1, d->paginas);
  if (capa.errores > 0 && !capa.negada) comprobar_espacio(*d);
  std::vector<bool> sin_capa(static_cast<std::size_t>(d->paginas), capa.negada);
  if (!capa.negada && capa.errores > 0) {
    // Which page the errors belong to, so that only those pages go to the OCR.
    for (int p = 1; p <= d->paginas; ++p) {
      Capa una = capa_de_texto(*d, p, p);
      capa.paginas[static_cast<std::size_t>(p - 1)] = una.paginas[0];
      sin_capa[static_cast<std::size_t>(p - 1)] = una.errores > 0 || una.negada;
    }
  }

  Lectura l;
  l.pdf = d;
  bool todo_de_la_capa = true;
  std::string texto;
  std::vector<int> saltadas;
  std::optional<std::runtime_error> primer_fallo;
  for (int p = 1; p <= d->paginas; ++p) {
    const std::size_t i = static_cast<std::size_t>(p - 1);
    std::string pagina = util::recortar(capa.paginas[i]);
    if (sin_capa[i] || visibles(pagina) < MINIMO_VISIBLE) {
      todo_de_la_capa = false;
      // One page that cannot be drawn or read in time costs only itself; a full temporary folder
      // or Ctrl+C ends the reading.
      try {
        pagina = extraer_texto(pagina_renderizada(*d, p, DPI_OCR).string());
      } catch (const std::runtime_error& e) {
        comprobar_espacio(*d);
        if (!primer_fallo) primer_fallo.emplace(e.what());
        saltadas.push_back(p);
        pagina.clear();
      }
    }
    d->textos.push_back(pagina);
    if (pagina.empty()) continue;
    if (!texto.empty()) texto += "\n\n";
    texto += pagina;
  }
  // Nothing read and a page failed: the failure is the answer, nothing is stored.
  if (primer_fallo && texto.empty()) throw *primer_fallo;
  if (!saltadas.empty()) {
    std::string cuales;
    for (const int p : saltadas) cuales += (cuales.empty() ? "" : ", ") + std::to_string(p);
    util::advertir("del PDF " + d->nombre + " no se pudo leer " +
                   (saltadas.size() == 1 ? "la página " : "las páginas ") + cuales + " (" + primer_fallo->what() +
                   "); se guarda lo demás.");
  }
  if (en_el_archivo > d->paginas) {
    const std::string nota = "El PDF tiene " + std::to_string(en_el_archivo) + " páginas; se leyeron las primeras " +
                             std::to_string(d->paginas) + ".";
    util::advertir("el PDF " + d->nombre + " tiene " + std::to_string(en_el_archivo) +
                   " páginas; se leyeron las primeras " + std::to_string(d->paginas) + " y el resto quedó fuera.");
    texto += (texto.empty() ? "" : "\n\n") + ("[" + nota + "]");
  }
  l.texto = texto;
  l.motor = todo_de_la_capa ? "pdf" : elegir_motor();
  return l;
}

}  // namespace captura::ocr
