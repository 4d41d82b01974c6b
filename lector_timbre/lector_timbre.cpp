// captura-lector-timbre: finds the PDF417 electronic stamp of a Chilean tax document in one image
// and prints each payload found as hexadecimal bytes, one per line; run by the agent as a child.
// Only the payload's bytes are used; this picks the library's coming text type and silences its notice.
#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

#include <leptonica/allheaders.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <future>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The largest image read, checked on its header before anything is decoded: at four bytes a pixel
// while it is read, and what the barcode search needs on top, it stays under the 1 GiB ceiling the
// agent sets.
constexpr unsigned long long MAXIMO_PIXELES = 60ULL * 1000 * 1000;
// The status of an image refused for its size, with its message on standard error.
constexpr int DEMASIADO_GRANDE = 3;

[[noreturn]] void demasiado_grande(const char* ruta, unsigned long long ancho, unsigned long long alto) {
  std::fprintf(stderr, "La imagen %s es demasiado grande (%llux%llu píxeles; el máximo es %llu millones)\n", ruta,
               ancho, alto, MAXIMO_PIXELES / 1000000);
  std::exit(DEMASIADO_GRANDE);
}

// The payload goes out as hexadecimal, so the agent reads the stamp's own bytes (ISO-8859-1)
// whatever the locale does to a child's output.
std::string hexadecimal(const std::vector<uint8_t>& bytes) {
  static const char DIGITOS[] = "0123456789abcdef";
  std::string s;
  s.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    s += DIGITOS[b >> 4];
    s += DIGITOS[b & 15];
  }
  return s;
}

ZXing::Results leer(const ZXing::ImageView& vista, ZXing::Binarizer binarizador) {
  ZXing::DecodeHints pistas;
  pistas.setFormats(ZXing::BarcodeFormat::PDF417);
  pistas.setTryHarder(true);
  pistas.setTryRotate(true);
  pistas.setBinarizer(binarizador);
  return ZXing::ReadBarcodes(vista, pistas);
}

// The library's detector starts from the symbol's left edge, and busy surroundings on a whole
// screen can hide it: a second binarizer and a view shifted by a few pixels rescue those frames.
// The three passes run at once, so a screen without a stamp costs one pass of wall time; the
// first pass's answer is preferred, then the others in order.
ZXing::Results buscar(const uint8_t* datos, int ancho, int alto, int fila) {
  constexpr int CORRIMIENTO = 3;
  const ZXing::ImageView vista(datos, ancho, alto, ZXing::ImageFormat::Lum, fila);
  const bool corrible = ancho > 2 * CORRIMIENTO && alto > 2 * CORRIMIENTO;
  auto global = std::async(std::launch::async, [&] { return leer(vista, ZXing::Binarizer::GlobalHistogram); });
  auto corrida = std::async(std::launch::async, [&] {
    if (!corrible) return ZXing::Results{};
    const ZXing::ImageView v(datos + CORRIMIENTO * fila + CORRIMIENTO, ancho - CORRIMIENTO, alto - CORRIMIENTO,
                             ZXing::ImageFormat::Lum, fila);
    return leer(v, ZXing::Binarizer::LocalAverage);
  });
  ZXing::Results primera = leer(vista, ZXing::Binarizer::LocalAverage);
  ZXing::Results segunda = global.get(), tercera = corrida.get();
  if (!primera.empty()) return primera;
  return !segunda.empty() ? segunda : tercera;
}

// Screenshots and most photos are PNG: libpng gives the colours at once, and the grey is taken
// here with integer weights (libpng's own grey conversion corrects gamma and costs twice as much).
bool leer_png(const char* ruta, std::vector<uint8_t>& pixeles, int& ancho, int& alto) {
  png_image imagen{};
  imagen.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&imagen, ruta)) return false;
  imagen.format = PNG_FORMAT_RGB;
  if (static_cast<unsigned long long>(imagen.width) * imagen.height > MAXIMO_PIXELES) {
    png_image_free(&imagen);
    demasiado_grande(ruta, imagen.width, imagen.height);
  }
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(imagen));
  // A transparent stamp lies on paper, not on black.
  png_color blanco{255, 255, 255};
  if (!png_image_finish_read(&imagen, &blanco, rgb.data(), 0, nullptr)) {
    png_image_free(&imagen);
    return false;
  }
  ancho = static_cast<int>(imagen.width);
  alto = static_cast<int>(imagen.height);
  pixeles.resize(static_cast<std::size_t>(ancho) * alto);
  for (std::size_t i = 0; i < pixeles.size(); ++i)
    pixeles[i] = static_cast<uint8_t>((77 * rgb[3 * i] + 150 * rgb[3 * i + 1] + 29 * rgb[3 * i + 2]) >> 8);
  return true;
}

// The page renders are binary PGM files, which leptonica reads a pixel at a time (over 150 ms a
// page at 300 DPI); their format is a short header and the bytes, read here at once.
bool leer_pgm(const char* ruta, std::vector<uint8_t>& pixeles, int& ancho, int& alto) {
  std::ifstream f(ruta, std::ios::binary);
  std::string magia;
  int maximo = 0;
  if (!(f >> magia) || magia != "P5") return false;
  auto numero = [&](int& n) {
    f >> std::ws;
    while (f.peek() == '#') {
      std::string comentario;
      std::getline(f, comentario);
      f >> std::ws;
    }
    return static_cast<bool>(f >> n);
  };
  if (!numero(ancho) || !numero(alto) || !numero(maximo) || maximo != 255 || ancho <= 0 || alto <= 0) return false;
  if (static_cast<unsigned long long>(ancho) * static_cast<unsigned long long>(alto) > MAXIMO_PIXELES)
    demasiado_grande(ruta, static_cast<unsigned long long>(ancho), static_cast<unsigned long long>(alto));
  f.get();
  pixeles.resize(static_cast<std::size_t>(ancho) * alto);
  return static_cast<bool>(
      f.read(reinterpret_cast<char*>(pixeles.data()), static_cast<std::streamsize>(pixeles.size())));
}

// Any other image (JPEG, TIFF, WebP...) through leptonica, which reads what tesseract reads, turned to grey bytes.
bool leer_imagen(const char* ruta, std::vector<uint8_t>& pixeles, int& ancho, int& alto) {
  setMsgSeverity(L_SEVERITY_NONE);
  l_int32 formato = 0, w = 0, h = 0, bits = 0, muestras = 0, paleta = 0;
  if (pixReadHeader(ruta, &formato, &w, &h, &bits, &muestras, &paleta) == 0 &&
      static_cast<unsigned long long>(w) * static_cast<unsigned long long>(h) > MAXIMO_PIXELES)
    demasiado_grande(ruta, static_cast<unsigned long long>(w), static_cast<unsigned long long>(h));
  PIX* original = pixRead(ruta);
  if (!original) return false;
  PIX* gris = pixConvertTo8(original, 0);
  pixDestroy(&original);
  if (!gris) return false;
  // Leptonica keeps 32-bit words with the first pixel in the high byte; zxing wants bytes in order.
  ancho = static_cast<int>(pixGetWidth(gris));
  alto = static_cast<int>(pixGetHeight(gris));
  pixeles.resize(static_cast<std::size_t>(ancho) * alto);
  const l_uint32* base = pixGetData(gris);
  const int palabras = pixGetWpl(gris);
  for (int y = 0; y < alto; ++y) {
    const l_uint32* linea = base + static_cast<std::ptrdiff_t>(y) * palabras;
    for (int x = 0; x < ancho; ++x)
      pixeles[static_cast<std::size_t>(y) * ancho + x] = static_cast<uint8_t>(GET_DATA_BYTE(linea, x));
  }
  pixDestroy(&gris);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "Uso: captura-lector-timbre IMAGEN\n");
    return 2;
  }
  try {
    std::vector<uint8_t> pixeles;
    int ancho = 0, alto = 0;
    if (!leer_pgm(argv[1], pixeles, ancho, alto) && !leer_png(argv[1], pixeles, ancho, alto) &&
        !leer_imagen(argv[1], pixeles, ancho, alto)) {
      std::fprintf(stderr, "No se pudo leer la imagen %s\n", argv[1]);
      return 2;
    }
    for (const auto& r : buscar(pixeles.data(), ancho, alto, ancho))
      if (r.isValid() && !r.bytes().empty()) std::printf("%s\n", hexadecimal(r.bytes()).c_str());
  } catch (const std::bad_alloc&) {
    // Under the memory ceiling: a defined end instead of an abort.
    std::fprintf(stderr, "No hubo memoria para leer la imagen %s\n", argv[1]);
    return DEMASIADO_GRANDE;
  }
  return std::fflush(stdout) == 0 ? 0 : 2;
}
