// OCR figures on the bundled samples, run from the repository's top: accuracy of the command and of
// the universal engine, what the rules find in each, the agent's overhead, the engine's later images.
#include "captura/clasificador.h"
#include "captura/config.h"
#include "captura/ocr.h"
#include "captura/util/proceso.h"
#include "captura/util/sistema.h"
#include "captura/util/texto.h"
#include "bench/medidas.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

using namespace captura;
namespace fs = std::filesystem;

const std::vector<std::string> MUESTRAS = {"factura", "boleta", "transferencia", "correo", "chat"};

fs::path carpeta_muestras() { return fs::current_path() / "muestras"; }

std::string leer(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}


std::string lo_que_ven_las_reglas(const std::string& texto) {
  const auto c = clasificador::clasificar(texto);
  std::string s = c.tipo;
  const auto& d = c.datos;
  s += " rut=" + (d.contains("rut") ? d["rut"].get<std::string>() : std::string("-"));
  s += " total=" + (d.contains("total") ? std::to_string(d["total"].get<long long>()) : std::string("-"));
  return s;
}

void cargar_ajustes() {
  static bool hecho = false;
  if (hecho) return;
  config::cargar();
  hecho = true;
}

// Printed once, before the timings: the accuracy table.
void BM_Precision(benchmark::State& estado) {
  cargar_ajustes();
  for (auto _ : estado) {
  }
  std::printf("\n%-14s %9s %9s   %s\n", "muestra", "comando", "universal", "reglas (comando | universal)");
  double suma[2] = {0, 0};
  for (const auto& m : MUESTRAS) {
    const std::string png = (carpeta_muestras() / (m + ".png")).string();
    const std::string esperado = leer(carpeta_muestras() / "esperado" / (m + ".txt"));
    const std::string comando = ocr::extraer_texto(png, "tesseract");
    const std::string universal = ocr::extraer_texto(png, "universal");
    const double a[2] = {bench::caracteres_bien(comando, esperado), bench::caracteres_bien(universal, esperado)};
    for (int i = 0; i < 2; ++i) suma[i] += a[i];
    std::printf("%-14s %8.1f%% %8.1f%%     %s | %s\n", m.c_str(), 100 * a[0], 100 * a[1],
                lo_que_ven_las_reglas(comando).c_str(), lo_que_ven_las_reglas(universal).c_str());
  }
  const double n = static_cast<double>(MUESTRAS.size());
  std::printf("%-14s %8.1f%% %8.1f%%\n\n", "media", 100 * suma[0] / n, 100 * suma[1] / n);
}
BENCHMARK(BM_Precision)->Iterations(1);

// The first image pays for loading the library and its language models; later ones must not.
void BM_UniversalPrimeraImagen(benchmark::State& estado) {
  cargar_ajustes();
  const std::string png = (carpeta_muestras() / "factura.png").string();
  for (auto _ : estado) benchmark::DoNotOptimize(ocr::extraer_texto(png, "universal"));
}
BENCHMARK(BM_UniversalPrimeraImagen)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_UniversalOtraImagen(benchmark::State& estado) {
  cargar_ajustes();
  const std::string png = (carpeta_muestras() / MUESTRAS[estado.range(0)]).string() + ".png";
  for (auto _ : estado) benchmark::DoNotOptimize(ocr::extraer_texto(png, "universal"));
  rusage uso{};
  getrusage(RUSAGE_SELF, &uso);
  estado.counters["memoria_max_MB"] = static_cast<double>(uso.ru_maxrss) / 1024.0;
  estado.SetLabel(MUESTRAS[estado.range(0)]);
}
BENCHMARK(BM_UniversalOtraImagen)->DenseRange(0, 4)->Iterations(3)->Unit(benchmark::kMillisecond);

// The whole command with the tesseract engine against the bare engine on the same image; the
// difference is what the agent adds (start-up, settings, rules, output).
fs::path binario() { return util::ruta_ejecutable().parent_path().parent_path() / "captura"; }

void BM_ComandoTesseract(benchmark::State& estado) {
  const std::string png = (carpeta_muestras() / MUESTRAS[estado.range(0)]).string() + ".png";
  util::OpcionesProceso op;
  op.entorno_extra = {{"CAPTURA_OCR_BACKEND", "tesseract"}};
  for (auto _ : estado) util::correr({binario().string(), "ocr", png}, op);
  estado.SetLabel(MUESTRAS[estado.range(0)]);
}
BENCHMARK(BM_ComandoTesseract)->DenseRange(0, 4)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TesseractSolo(benchmark::State& estado) {
  const std::string png = (carpeta_muestras() / MUESTRAS[estado.range(0)]).string() + ".png";
  for (auto _ : estado) util::correr({"tesseract", png, "stdout", "-l", "spa+eng"});
  estado.SetLabel(MUESTRAS[estado.range(0)]);
}
BENCHMARK(BM_TesseractSolo)->DenseRange(0, 4)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
