// The stamp's signature check: the signed fixture stamp read with its check (RSA-SHA1 over DD
// through libcrypto) against the same stamp without a key to check, and a DTE's XML read whole.
#include "captura/timbre.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string leer(const std::string& relativa) {
  std::ifstream f(std::string(CAPTURA_FUENTES) + "/" + relativa, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

const std::string FIRMADO = leer("tests/dte/ted_firmado.bin");

// The same stamp without RSAPK: every field read and checked, nothing verified.
std::string sin_clave() {
  std::string s = FIRMADO;
  const auto i = s.find("<RSAPK>"), f = s.find("</RSAPK>");
  return s.erase(i, f + 8 - i);
}

void BM_TimbreConFirma(benchmark::State& estado) {
  for (auto _ : estado) benchmark::DoNotOptimize(captura::timbre::leer_carga(FIRMADO));
}
BENCHMARK(BM_TimbreConFirma);

void BM_TimbreSinFirma(benchmark::State& estado) {
  const std::string carga = sin_clave();
  for (auto _ : estado) benchmark::DoNotOptimize(captura::timbre::leer_carga(carga));
}
BENCHMARK(BM_TimbreSinFirma);

void BM_XmlDeUnaFactura(benchmark::State& estado) {
  const std::string ruta = std::string(CAPTURA_FUENTES) + "/muestras/factura-electronica.xml";
  for (auto _ : estado) benchmark::DoNotOptimize(captura::timbre::leer_xml(ruta));
}
BENCHMARK(BM_XmlDeUnaFactura);

// The first check of a process also opens libcrypto: that cost once, before the repetitions.
const bool PRIMERA = [] {
  const auto t0 = std::chrono::steady_clock::now();
  const auto t = captura::timbre::leer_carga(FIRMADO);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  std::fprintf(stderr, "primera comprobación (abre libcrypto): %.2f ms, verificado=%s\n", ms,
               t && t->verificado ? (*t->verificado ? "true" : "false") : "-");
  return true;
}();

}  // namespace
