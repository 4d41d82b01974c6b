// The in-process screen grab: the whole X screen read and written as a PNG, as a capture does it.
// Needs an X display; bench/captura.sh runs it under Xvfb at 1920x1080 beside `import -window root`.
#include "captura/pantalla.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
using namespace captura;

void grab_y_png(benchmark::State& estado) {
  if (!std::getenv("DISPLAY")) {
    estado.SkipWithError("sin DISPLAY: corre bench/captura.sh, que arranca un Xvfb");
    return;
  }
  const fs::path destino = fs::temp_directory_path() / "captura-bench-pantalla.png";
  for (auto _ : estado) {
    if (!pantalla::detalle::_capturar_multiplataforma(destino)) {
      estado.SkipWithError("el grabador en proceso no sirve aquí (¿falta libX11 o libpng?)");
      break;
    }
  }
  std::error_code ec;
  estado.counters["bytes_png"] = static_cast<double>(fs::file_size(destino, ec));
  fs::remove(destino, ec);
}
BENCHMARK(grab_y_png)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The public call: a new temporary file, the grab, and the file's removal afterwards.
void capturar_y_borrar(benchmark::State& estado) {
  if (!std::getenv("DISPLAY")) {
    estado.SkipWithError("sin DISPLAY: corre bench/captura.sh, que arranca un Xvfb");
    return;
  }
  for (auto _ : estado) {
    const fs::path ruta = pantalla::capturar();
    std::error_code ec;
    fs::remove(ruta, ec);
  }
}
BENCHMARK(capturar_y_borrar)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace
