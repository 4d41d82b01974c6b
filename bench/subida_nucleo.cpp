// Whole `captura sincronizar` processes uploading a backlog to a loopback core, side by side with
// a plain libcurl loop that posts the same bodies over one kept connection to the same server.
//   subida_nucleo BUILD_DIR [RECORDS] [ROUNDS]     (default: 10000 records, 5 rounds)
// Prints the medians, records per second and their ratio (target: at least 0.5), then the peak
// memory of the upload with the backlog and with four times the backlog (target: about the same).
#include "bench/nucleo_rapido.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Corrida {
  double segundos;
  long memoria_kb;
  int estado;
  double cpu;
};

Corrida correr(const std::vector<std::string>& argumentos) {
  std::vector<char*> argv;
  for (const auto& a : argumentos) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t acciones;
  posix_spawn_file_actions_init(&acciones);
  posix_spawn_file_actions_addopen(&acciones, 1, "/dev/null", O_WRONLY, 0);
  const auto inicio = std::chrono::steady_clock::now();
  pid_t pid;
  if (posix_spawn(&pid, argv[0], &acciones, nullptr, argv.data(), environ) != 0) {
    std::perror(argv[0]);
    std::exit(1);
  }
  int estado = 0;
  rusage uso{};
  wait4(pid, &estado, 0, &uso);
  posix_spawn_file_actions_destroy(&acciones);
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
  const double cpu = static_cast<double>(uso.ru_utime.tv_sec + uso.ru_stime.tv_sec) +
                     static_cast<double>(uso.ru_utime.tv_usec + uso.ru_stime.tv_usec) / 1e6;
  return {s, uso.ru_maxrss, WIFEXITED(estado) ? WEXITSTATUS(estado) : 128 + WTERMSIG(estado), cpu};
}

void sql(const fs::path& bd, const std::string& orden) {
  const std::string linea = "python3 -c \"import sqlite3; c = sqlite3.connect('" + bd.string() +
                            "'); c.executescript('''" + orden + "'''); c.commit()\"";
  if (std::system(linea.c_str()) != 0) std::exit(1);
}

double mediana(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double bucle_curl(const std::string& url, const std::vector<std::string>& cuerpos) {
  CURL* c = curl_easy_init();
  curl_slist* cabeceras = nullptr;
  cabeceras = curl_slist_append(cabeceras, "Content-Type: application/json");
  cabeceras = curl_slist_append(cabeceras, "Authorization: Bearer tok-bench-123");
  curl_easy_setopt(c, CURLOPT_URL, (url + "/api/documentos").c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, cabeceras);
  curl_easy_setopt(
      c, CURLOPT_WRITEFUNCTION, +[](char*, size_t t, size_t n, void*) { return t * n; });
  const auto inicio = std::chrono::steady_clock::now();
  for (const std::string& cuerpo : cuerpos) {
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, cuerpo.c_str());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(cuerpo.size()));
    long estado = 0;
    if (curl_easy_perform(c) != CURLE_OK || (curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &estado), estado != 200)) {
      std::fprintf(stderr, "el bucle de libcurl falló\n");
      std::exit(1);
    }
  }
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
  curl_slist_free_all(cabeceras);
  curl_easy_cleanup(c);
  return s;
}

}  // namespace

// NOLINTNEXTLINE(bugprone-exception-escape): a benchmark's error ends it with the library's message
int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "uso: subida_nucleo BUILD_DIR [REGISTROS] [RONDAS]\n");
    return 2;
  }
  const fs::path build = argv[1];
  const long registros = argc > 2 ? std::atol(argv[2]) : 10000;
  const int rondas = argc > 3 ? std::atoi(argv[3]) : 5;
  char plantilla[] = "/tmp/captura-subida-XXXXXX";
  const fs::path tmp = mkdtemp(plantilla);
  const fs::path bd = tmp / "datos" / "memoria.db";
  fs::create_directories(tmp / "casa");
  setenv("HOME", (tmp / "casa").c_str(), 1);
  setenv("CAPTURA_DIR_DATOS", (tmp / "datos").c_str(), 1);
  const std::string captura = (build / "captura").string(), generar = (build / "bench" / "generar_archivo").string();
  if (correr({generar, std::to_string(registros)}).estado != 0) return 1;
  const std::string pendientes = "UPDATE captura SET sincronizado = 0;";
  curl_global_init(CURL_GLOBAL_DEFAULT);

  NucleoRapido nucleo(true);
  setenv("ZORVI_NUCLEO_URL", nucleo.url().c_str(), 1);
  setenv("ZORVI_INGESTA_TOKEN", "tok-bench-123", 1);
  sql(bd, pendientes);
  if (correr({captura, "sincronizar", "--lote", "-1"}).estado != 0) return 1;  // also warms the cache

  const std::vector<std::string> cuerpos = nucleo.cuerpos();
  if (static_cast<long>(cuerpos.size()) != registros) {
    std::fprintf(stderr, "el núcleo recibió %zu de %ld\n", cuerpos.size(), registros);
    return 1;
  }
  // SUBIDA_ENVOLTORIO="strace -c -f -o F" looks inside one more run, outside the timings.
  if (const char* envoltorio = std::getenv("SUBIDA_ENVOLTORIO")) {
    sql(bd, pendientes);
    if (std::system((std::string(envoltorio) + " " + captura + " sincronizar --lote -1 >/dev/null").c_str()) != 0)
      return 1;
  }
  std::vector<double> t_captura, t_curl, cpu_captura;
  long memoria = 0;
  for (int r = 0; r < rondas; ++r) {
    sql(bd, pendientes);
    const Corrida c = correr({captura, "sincronizar", "--lote", "-1"});
    if (c.estado != 0) return 1;
    t_captura.push_back(c.segundos);
    cpu_captura.push_back(c.cpu);
    memoria = std::max(memoria, c.memoria_kb);
    t_curl.push_back(bucle_curl(nucleo.url(), cuerpos));
  }
  const double mc = mediana(t_captura), ml = mediana(t_curl);
  std::printf("%ld registros a un núcleo en loopback, %d rondas intercaladas (medianas)\n", registros, rondas);
  std::printf("  captura sincronizar (proceso entero)  %8.3f s  %8.0f registros/s  (CPU %.3f s)\n", mc, registros / mc,
              mediana(cpu_captura));
  std::printf("  bucle simple de libcurl               %8.3f s  %8.0f registros/s\n", ml, registros / ml);
  std::printf("  razón %.2f (meta >= 0.5)%s\n", ml / mc, ml / mc >= 0.5 ? "  cumple" : "  NO CUMPLE");

  if (correr({generar, std::to_string(3 * registros)}).estado != 0) return 1;
  sql(bd, pendientes);
  const Corrida grande = correr({captura, "sincronizar", "--lote", "-1"});
  std::printf("  memoria máxima: %ld KB con %ld pendientes, %ld KB con %ld\n", memoria, registros, grande.memoria_kb,
              4 * registros);
  fs::remove_all(tmp);
  return 0;
}
