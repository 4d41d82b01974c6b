// Writes a PDF417 symbol for the test documents: the stamp's payload (ISO-8859-1 bytes from a
// file) at error-correction level 5, as a PGM image with each module drawn as a block of pixels.
#include <ZXing/BarcodeFormat.h>
#include <ZXing/BitMatrix.h>
#include <ZXing/CharacterSet.h>
#include <ZXing/MultiFormatWriter.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "Uso: escritor_pdf417 CARGA.bin PIXELES_POR_MODULO SALIDA.pgm\n");
    return 2;
  }
  std::ifstream entrada(argv[1], std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(entrada)), std::istreambuf_iterator<char>());
  // Every byte becomes the code point of the same value, which ISO-8859-1 writes back as that byte.
  std::wstring carga;
  for (unsigned char b : bytes) carga += static_cast<wchar_t>(b);
  const int escala = std::stoi(argv[2]);

  ZXing::MultiFormatWriter escritor(ZXing::BarcodeFormat::PDF417);
  escritor.setEncoding(ZXing::CharacterSet::ISO8859_1).setEccLevel(5).setMargin(0);
  const ZXing::BitMatrix m = escritor.encode(carga, 0, 0);
  // The writer draws each module several pixels wide and only a few high; the rows of one code
  // row are identical, so the module size is the smallest run found in the first row.
  const int ancho = m.width(), alto = m.height();
  int menor = ancho;
  for (int x = 0, corrida = 0; x < ancho; ++x) {
    ++corrida;
    if (x + 1 == ancho || m.get(x + 1, 0) != m.get(x, 0)) {
      if (corrida < menor) menor = corrida;
      corrida = 0;
    }
  }
  const int columnas = ancho / menor;
  int filas = 1;
  for (int y = 1; y < alto; ++y) {
    bool igual = true;
    for (int x = 0; x < ancho && igual; ++x) igual = m.get(x, y) == m.get(x, y - 1);
    if (!igual) ++filas;
  }
  const int alto_fila = alto / filas;
  const int margen = 2 * escala;
  const int w = columnas * escala + 2 * margen;
  // Chilean stamps are printed with rows about three modules high.
  const int h = filas * escala * 3 + 2 * margen;
  FILE* f = std::fopen(argv[3], "wb");
  if (!f) return 1;
  std::fprintf(f, "P5\n%d %d\n255\n", w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int mx = (x - margen) / escala, my = (y - margen) / (escala * 3);
      const bool dentro = x >= margen && y >= margen && mx < columnas && my < filas;
      std::fputc(dentro && m.get(mx * menor, my * alto_fila) ? 0 : 255, f);
    }
  return std::fclose(f) == 0 ? 0 : 1;
}
