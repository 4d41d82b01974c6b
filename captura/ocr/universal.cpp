// The universal engine: Tesseract's library in-process, opened at run time, on screenshots scaled
// up 2x, with the screen's rows rebuilt from the line boxes so a label and its amount stay together.
#include "captura/ocr.h"

#include "captura/util/biblioteca.h"
#include "captura/util/interrupcion.h"
#include "captura/util/sistema.h"
#include "captura/util/texto.h"

#include <leptonica/allheaders.h>
#include <tesseract/capi.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <system_error>

namespace captura::ocr::detalle {

namespace {

constexpr const char* INSTALAR = "sudo apt install libtesseract5 tesseract-ocr-spa tesseract-ocr-eng";

struct Tesseract : util::Componente {
  CAPTURA_FUNCION(TessBaseAPICreate);
  CAPTURA_FUNCION(TessBaseAPIDelete);
  CAPTURA_FUNCION(TessBaseAPIInit3);
  CAPTURA_FUNCION(TessBaseAPISetPageSegMode);
  CAPTURA_FUNCION(TessBaseAPISetImage2);
  CAPTURA_FUNCION(TessBaseAPISetSourceResolution);
  CAPTURA_FUNCION(TessBaseAPIRecognize);
  CAPTURA_FUNCION(TessBaseAPIGetIterator);
  CAPTURA_FUNCION(TessBaseAPIClear);
  CAPTURA_FUNCION(TessResultIteratorGetPageIterator);
  CAPTURA_FUNCION(TessResultIteratorGetUTF8Text);
  CAPTURA_FUNCION(TessResultIteratorNext);
  CAPTURA_FUNCION(TessResultIteratorDelete);
  CAPTURA_FUNCION(TessPageIteratorBoundingBox);
  CAPTURA_FUNCION(TessPageIteratorIsAtBeginningOf);
  CAPTURA_FUNCION(TessDeleteText);
};

// Leptonica, which libtesseract itself depends on, for the image.
struct Leptonica : util::Componente {
  CAPTURA_FUNCION(pixRead);
  CAPTURA_FUNCION(pixConvertTo8);
  CAPTURA_FUNCION(pixScale);
  CAPTURA_FUNCION(pixGetWidth);
  CAPTURA_FUNCION(pixDestroy);
  CAPTURA_FUNCION(setMsgSeverity);
};

// The library's OpenMP threads are read from the environment when it loads; on two cores they
// burn more CPU than they save, so one thread unless the person chose otherwise.
template <class F>
auto con_un_hilo(F cargar) {
  const bool propio = !util::variable("OMP_THREAD_LIMIT");
  if (propio) util::poner_variable("OMP_THREAD_LIMIT", "1");
  auto cargado = cargar();
  if (propio) {  // the child processes keep the person's environment
#ifdef _WIN32
    _putenv_s("OMP_THREAD_LIMIT", "");
#else
    unsetenv("OMP_THREAD_LIMIT");
#endif
  }
  return cargado;
}

const Tesseract& abrir_tesseract() {
  static const Tesseract& t = *con_un_hilo([] {
    return util::abrir_componente<Tesseract>(
        {"libtesseract.so.5", "libtesseract.so.4", "libtesseract.5.dylib", "/opt/homebrew/lib/libtesseract.5.dylib",
         "/usr/local/lib/libtesseract.5.dylib", "libtesseract-5.dll", "tesseract55.dll", "tesseract54.dll",
         "tesseract53.dll"},
        [](Tesseract& t) {
          CAPTURA_RESOLVER(t, TessBaseAPICreate);
          CAPTURA_RESOLVER(t, TessBaseAPIDelete);
          CAPTURA_RESOLVER(t, TessBaseAPIInit3);
          CAPTURA_RESOLVER(t, TessBaseAPISetPageSegMode);
          CAPTURA_RESOLVER(t, TessBaseAPISetImage2);
          CAPTURA_RESOLVER(t, TessBaseAPISetSourceResolution);
          CAPTURA_RESOLVER(t, TessBaseAPIRecognize);
          CAPTURA_RESOLVER(t, TessBaseAPIGetIterator);
          CAPTURA_RESOLVER(t, TessBaseAPIClear);
          CAPTURA_RESOLVER(t, TessResultIteratorGetPageIterator);
          CAPTURA_RESOLVER(t, TessResultIteratorGetUTF8Text);
          CAPTURA_RESOLVER(t, TessResultIteratorNext);
          CAPTURA_RESOLVER(t, TessResultIteratorDelete);
          CAPTURA_RESOLVER(t, TessPageIteratorBoundingBox);
          CAPTURA_RESOLVER(t, TessPageIteratorIsAtBeginningOf);
          CAPTURA_RESOLVER(t, TessDeleteText);
        });
  });
  return t;
}

const Leptonica& abrir_leptonica() {
  static const Leptonica& l = *util::abrir_componente<Leptonica>(
      {"libleptonica.so.6", "liblept.so.5", "libleptonica.6.dylib", "/opt/homebrew/lib/libleptonica.6.dylib",
       "/usr/local/lib/libleptonica.6.dylib", "liblept.5.dylib", "leptonica-1.84.1.dll", "leptonica-1.83.1.dll",
       "leptonica-1.82.0.dll"},
      [](Leptonica& l) {
        CAPTURA_RESOLVER(l, pixRead);
        CAPTURA_RESOLVER(l, pixConvertTo8);
        CAPTURA_RESOLVER(l, pixScale);
        CAPTURA_RESOLVER(l, pixGetWidth);
        CAPTURA_RESOLVER(l, pixDestroy);
        CAPTURA_RESOLVER(l, setMsgSeverity);
        // The engine reports its own failures; leptonica's messages would only repeat them on stderr.
        l.setMsgSeverity(L_SEVERITY_NONE);
      });
  return l;
}

struct Imagen {
  const Leptonica& l;
  Pix* pix = nullptr;
  ~Imagen() {
    if (pix) l.pixDestroy(&pix);
  }
};

struct Texto {
  const Tesseract& tess;
  char* t = nullptr;
  ~Texto() {
    if (t) tess.TessDeleteText(t);
  }
};

// Screens are drawn for the eye at about 96 dots per inch; the engine reads such small text far
// better at twice the size (3x starts to lose amounts). Pictures of high-density screens are
// already large enough.
constexpr int ANCHO_MAXIMO_PARA_AMPLIAR = 2600;
constexpr int RESOLUCION_PANTALLA = 96;

struct Motor {
  const Tesseract& b;
  const Leptonica& l;
  TessBaseAPI* api = nullptr;

  Motor(const Tesseract& tess, const Leptonica& lept, const std::string& idiomas) : b(tess), l(lept) {
    api = b.TessBaseAPICreate();
    if (!api) throw std::runtime_error("El motor universal no pudo crearse");
    if (b.TessBaseAPIInit3(api, nullptr, idiomas.c_str()) != 0) {
      b.TessBaseAPIDelete(api);
      throw std::runtime_error("El motor universal no encontró los datos de los idiomas " + idiomas +
                               ". Instálalos con: " + INSTALAR);
    }
    // The library reads a single block by default; screens have many.
    b.TessBaseAPISetPageSegMode(api, tesseract::PSM_AUTO);
  }
  ~Motor() { b.TessBaseAPIDelete(api); }
  Motor(const Motor&) = delete;
  Motor& operator=(const Motor&) = delete;

  std::vector<Trozo> leer(const std::string& ruta) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(ruta, ec))
      throw std::runtime_error("El motor universal no puede leer " + ruta + ": no es un archivo");
    Imagen original{l, l.pixRead(ruta.c_str())};
    if (!original.pix) throw std::runtime_error("El motor universal no pudo leer la imagen " + ruta);
    Imagen gris{l, l.pixConvertTo8(original.pix, 0)};
    if (!gris.pix) throw std::runtime_error("El motor universal no pudo preparar la imagen " + ruta);
    const int escala = l.pixGetWidth(gris.pix) <= ANCHO_MAXIMO_PARA_AMPLIAR ? 2 : 1;
    Imagen lista{l, escala == 1 ? nullptr : l.pixScale(gris.pix, 2.0f, 2.0f)};
    if (escala != 1 && !lista.pix) throw std::runtime_error("El motor universal no pudo ampliar la imagen " + ruta);
    util::comprobar_interrupcion();

    b.TessBaseAPISetImage2(api, lista.pix ? lista.pix : gris.pix);
    // Said outright, the library need not guess it and says nothing on stderr.
    b.TessBaseAPISetSourceResolution(api, RESOLUCION_PANTALLA * escala);
    const int r = b.TessBaseAPIRecognize(api, nullptr);
    std::vector<Trozo> lineas;
    if (r != 0) {
      b.TessBaseAPIClear(api);
      throw std::runtime_error("El motor universal no pudo reconocer el texto de " + ruta);
    }
    if (TessResultIterator* it = b.TessBaseAPIGetIterator(api)) {
      TessPageIterator* pagina = b.TessResultIteratorGetPageIterator(it);
      int bloque = -1;
      do {
        if (b.TessPageIteratorIsAtBeginningOf(pagina, tesseract::RIL_BLOCK)) ++bloque;
        Texto t{b, b.TessResultIteratorGetUTF8Text(it, tesseract::RIL_TEXTLINE)};
        if (!t.t) continue;
        Trozo linea;
        linea.bloque = std::max(bloque, 0);
        linea.texto = util::recortar(t.t);
        if (linea.texto.empty()) continue;
        b.TessPageIteratorBoundingBox(pagina, tesseract::RIL_TEXTLINE, &linea.izquierda, &linea.arriba, &linea.derecha,
                                      &linea.abajo);
        lineas.push_back(std::move(linea));
      } while (b.TessResultIteratorNext(it, tesseract::RIL_TEXTLINE));
      b.TessResultIteratorDelete(it);
    }
    b.TessBaseAPIClear(api);
    return lineas;
  }
};

std::optional<Motor> motor_universal;

// Two lines stand level when most of the lower one's height is shared and their middles are
// close; table rows and label-value pairs are drawn on one baseline, text in other columns
// rarely lines up that closely.
bool a_nivel(const Trozo& a, const Trozo& b, double holgura = 0.4) {
  const int alto = std::min(a.abajo - a.arriba, b.abajo - b.arriba);
  if (alto <= 0) return false;
  const int comun = std::min(a.abajo, b.abajo) - std::max(a.arriba, b.arriba);
  const double medios = std::abs((a.arriba + a.abajo) - (b.arriba + b.abajo)) / 2.0;
  return comun >= 0.6 * alto && medios <= holgura * alto;
}

// Closer side by side than a few times their height, as the words of one line are.
bool juntas(const Trozo& a, const Trozo& b) {
  const int hueco = std::max(a.izquierda, b.izquierda) - std::min(a.derecha, b.derecha);
  return hueco <= 3 * std::min(a.abajo - a.arriba, b.abajo - b.arriba);
}

// "$ 350.000", "$1.234": a line that is an amount and nothing else.
bool parece_monto(const std::string& texto) {
  if (texto.empty() || texto[0] != '$') return false;
  bool digito = false;
  for (char c : texto.substr(1)) {
    if (c >= '0' && c <= '9') digito = true;
    else if (c != '.' && c != ',' && c != ' ') return false;
  }
  return digito;
}

}  // namespace

bool _universal_cargable() { return abrir_tesseract() && abrir_leptonica(); }

std::vector<std::string> _filas_de_pantalla(const std::vector<Trozo>& lineas) {
  // The engine's blocks joined into the screen's columns: a block whose left or right edge lines
  // up with an earlier column's continues it (a table's label and value columns come cut into
  // many blocks).
  int bloques = 0;
  for (const auto& l : lineas) bloques = std::max(bloques, l.bloque + 1);
  struct Borde {
    int izquierda = std::numeric_limits<int>::max(), derecha = std::numeric_limits<int>::min(), alto = 0;
  };
  std::vector<Borde> borde(static_cast<std::size_t>(bloques));
  for (const auto& l : lineas) {
    auto& b = borde[static_cast<std::size_t>(l.bloque)];
    b.izquierda = std::min(b.izquierda, l.izquierda);
    b.derecha = std::max(b.derecha, l.derecha);
    b.alto = std::max(b.alto, l.abajo - l.arriba);
  }
  std::vector<int> columna(static_cast<std::size_t>(bloques), -1);
  std::vector<Borde> columnas;
  for (std::size_t k = 0; k < borde.size(); ++k) {
    const Borde& b = borde[k];
    if (b.alto == 0) continue;  // a block without lines
    for (std::size_t c = 0; c < columnas.size() && columna[k] < 0; ++c) {
      const int tolerancia = std::max(b.alto, columnas[c].alto);
      if (std::abs(b.izquierda - columnas[c].izquierda) <= tolerancia || std::abs(b.derecha - columnas[c].derecha) <= tolerancia)
        columna[k] = static_cast<int>(c);
    }
    if (columna[k] < 0) {
      columna[k] = static_cast<int>(columnas.size());
      columnas.push_back(b);
    }
  }
  const auto col = [&](const Trozo& t) { return static_cast<std::size_t>(columna[static_cast<std::size_t>(t.bloque)]); };

  // Columns side by side: more than half the lines of the longer one stand level with a line of
  // the other, as a table's do. Two panes of a screen meet by chance at a line or two, which
  // this keeps apart.
  const std::size_t n = columnas.size();
  std::vector<int> largo(n, 0);
  for (const auto& l : lineas) ++largo[col(l)];
  std::vector<std::vector<int>> pares(n, std::vector<int>(n, 0));
  for (const auto& b : lineas) {
    std::vector<bool> visto(n, false);
    for (const auto& a : lineas) {
      if (col(a) == col(b) || visto[col(a)] || !a_nivel(a, b)) continue;
      visto[col(a)] = true;
      ++pares[col(a)][col(b)];
    }
  }
  const auto lado_a_lado = [&](const Trozo& a, const Trozo& b) {
    const int juntos = std::min(pares[col(a)][col(b)], pares[col(b)][col(a)]);
    return juntos >= 2 && 2 * juntos > std::max(largo[col(a)], largo[col(b)]);
  };

  std::vector<bool> puesta(lineas.size(), false);
  std::vector<std::string> filas;
  for (std::size_t i = 0; i < lineas.size(); ++i) {
    if (puesta[i]) continue;
    std::vector<const Trozo*> fila{&lineas[i]};
    puesta[i] = true;
    for (std::size_t j = i + 1; j < lineas.size(); ++j) {
      const Trozo &a = lineas[i], &b = lineas[j];
      if (puesta[j] || col(a) == col(b) || !a_nivel(a, b)) continue;
      // An amount standing level with a label belongs to it even alone in its block, and so do
      // the pieces of one line that the engine cut into two blocks; other lone lines must sit
      // on exactly the same line, as a label and its value are drawn.
      if (lado_a_lado(a, b) || parece_monto(a.texto) || parece_monto(b.texto) || juntas(a, b)) {
        fila.push_back(&b);
        puesta[j] = true;
      }
    }
    std::stable_sort(fila.begin(), fila.end(), [](const Trozo* a, const Trozo* b) { return a->izquierda < b->izquierda; });
    std::string texto;
    for (const Trozo* t : fila) texto += (texto.empty() ? "" : " ") + t->texto;
    filas.push_back(std::move(texto));
  }
  return filas;
}

std::vector<Trozo> _leer_universal(const std::string& imagen) {
  if (!motor_universal) {
    const std::string falta = std::string("Falta el motor universal. Instálalo con: ") + INSTALAR;
    const Tesseract& t = abrir_tesseract();
    if (!t) throw ErrorOCR(util::mensaje_de_falta(t, falta));
    const Leptonica& l = abrir_leptonica();
    if (!l) throw ErrorOCR(util::mensaje_de_falta(l, falta));
    motor_universal.emplace(t, l, _idiomas_tesseract());
    // Released before the library's own caches go, which happens when a process exits normally.
    std::atexit([] { motor_universal.reset(); });
  }
  return motor_universal->leer(imagen);
}

std::string _ocr_universal(const std::string& imagen) {
  const auto lineas = _leer_universal(imagen);
  if (lineas.empty()) return "";
  std::string texto;
  for (const auto& fila : _filas_de_pantalla(lineas)) texto += (texto.empty() ? "" : "\n") + fila;
  return texto;
}

}  // namespace captura::ocr::detalle
