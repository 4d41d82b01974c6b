// Uploads of 10 000 pending records: to a loopback core over one kept connection, and to a
// PostgreSQL server in one transaction when CAPTURA_DATABASE_URL names one (bench/subidas.sh
// starts a local server and sets it).
#include "captura/almacen.h"
#include "captura/almacen/sqlite.h"
#include "captura/config.h"
#include "captura/subida.h"

#include "bench/nucleo_rapido.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace captura;
namespace fs = std::filesystem;

constexpr int REGISTROS = 10000;


// A fresh archive in a temporary folder, with these settings.
void mundo(const std::vector<std::pair<const char*, std::string>>& ajustes) {
  static const fs::path carpeta = [] {
    std::string p = (fs::temp_directory_path() / "captura-bench-XXXXXX").string();
    if (!mkdtemp(p.data())) std::abort();
    return fs::path(p);
  }();
  static int n = 0;
  const fs::path datos = carpeta / ("datos" + std::to_string(++n));
  setenv("HOME", carpeta.c_str(), 1);
  setenv("CAPTURA_DIR_DATOS", datos.c_str(), 1);
  for (const char* k : {"ZORVI_NUCLEO_URL", "ZORVI_INGESTA_TOKEN", "ZORVI_IDENTIDAD"}) unsetenv(k);
  for (const auto& [k, v] : ajustes) setenv(k, v.c_str(), 1);
  config::cargar();
}

// REGISTROS pending records like the ones a day of captures leaves.
void sembrar(int lote) {
  using namespace almacen::detalle;
  Conexion c = conectar();
  Transaccion t(c);
  for (int i = 0; i < REGISTROS; ++i) {
    char uuid[64];
    std::snprintf(uuid, sizeof uuid, "5b1e4c2a-%04d-4000-8000-%012d", lote, i);
    filas(c,
          "INSERT INTO captura (uuid, creado_en, equipo, usuario, app, tipo, confianza, resumen, texto, datos, "
          "origen) VALUES (?, '2025-03-07T14:05:09+00:00', 'pc-ana', 'ana', 'Firefox', 'factura', 0.85, "
          "'Factura de Ferretería Sur', ?, ?, 'reglas')",
          {uuid, "FACTURA ELECTRÓNICA N° " + std::to_string(i) + "\nNeto $10.000\nIVA $1.900\nTotal $11.900",
           R"({"ruts": ["76.123.456-0"], "rut": "76.123.456-0", "total": 11900, "neto": 10000, "iva": 1900})"});
  }
  t.confirmar();
}

void subir(benchmark::State& estado) {
  static int lote = 0;
  for (auto _ : estado) {
    estado.PauseTiming();
    sembrar(++lote);
    estado.ResumeTiming();
    const long long subidos = subida::sincronizar(REGISTROS);
    if (subidos != REGISTROS) estado.SkipWithError(("subidos " + std::to_string(subidos)).c_str());
  }
  estado.counters["registros/s"] = benchmark::Counter(
      static_cast<double>(REGISTROS) * static_cast<double>(estado.iterations()), benchmark::Counter::kIsRate);
}

void BM_SubidaAlNucleo(benchmark::State& estado) {
  NucleoRapido nucleo;
  mundo({{"ZORVI_NUCLEO_URL", nucleo.url()}, {"ZORVI_INGESTA_TOKEN", "tok"}});
  subir(estado);
}
BENCHMARK(BM_SubidaAlNucleo)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_SubidaAPostgres(benchmark::State& estado) {
  const char* url = std::getenv("CAPTURA_DATABASE_URL");
  if (!url || !*url) {
    estado.SkipWithError("sin CAPTURA_DATABASE_URL (bench/subidas.sh arranca un servidor local)");
    for (auto _ : estado) {
    }
    return;
  }
  mundo({{"CAPTURA_DATABASE_URL", url}});
  subir(estado);
}
BENCHMARK(BM_SubidaAPostgres)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
