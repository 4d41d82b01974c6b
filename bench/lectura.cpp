// Reading figures on the screen sets of bench/pantallas for the bare tesseract command and the agent
// with each engine, per image and in total: build/bench/lectura [--veces N] [--textos DIR] FOLDER...
#include "captura/clasificador.h"
#include "captura/config.h"
#include "captura/ocr.h"
#include "captura/util/json.h"
#include "captura/util/sistema.h"
#include "captura/util/texto.h"
#include "bench/medidas.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using namespace captura;
namespace fs = std::filesystem;
using util::Json;

std::string leer(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

struct Medida {
  std::string salida;
  double segundos = 0;
  long memoria_kb = 0;
};

// One run of a program with its standard output read, its wall time and its peak memory.
Medida correr(const std::vector<std::string>& comando, const std::vector<std::string>& entorno_extra = {}) {
  int tubo[2];
  if (pipe(tubo) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t acciones;
  posix_spawn_file_actions_init(&acciones);
  posix_spawn_file_actions_adddup2(&acciones, tubo[1], 1);
  posix_spawn_file_actions_addopen(&acciones, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclose(&acciones, tubo[0]);
  std::vector<std::string> entorno;
  for (char** e = environ; *e; ++e) entorno.emplace_back(*e);
  entorno.insert(entorno.end(), entorno_extra.begin(), entorno_extra.end());
  std::vector<char*> argv, envp;
  for (const auto& a : comando) argv.push_back(const_cast<char*>(a.c_str()));
  for (const auto& e : entorno) envp.push_back(const_cast<char*>(e.c_str()));
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  const auto inicio = std::chrono::steady_clock::now();
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], &acciones, nullptr, argv.data(), envp.data()) != 0)
    throw std::runtime_error("no se pudo ejecutar " + comando[0]);
  posix_spawn_file_actions_destroy(&acciones);
  close(tubo[1]);
  Medida m;
  char trozo[65536];
  for (ssize_t n; (n = read(tubo[0], trozo, sizeof trozo)) > 0;) m.salida.append(trozo, static_cast<std::size_t>(n));
  close(tubo[0]);
  int estado = 0;
  rusage uso{};
  wait4(pid, &estado, 0, &uso);
  m.segundos = std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
  m.memoria_kb = uso.ru_maxrss;
  return m;
}

using bench::plano;


// The share of the expected words that the reading holds, in any order.
double palabras(const std::string& leido, const std::string& esperado) {
  const auto trocear = [](const std::string& t) {
    std::map<std::u32string, int> m;
    std::u32string p;
    for (char32_t c : plano(t) + U" ") {
      if (c == U' ') {
        if (!p.empty()) ++m[p];
        p.clear();
      } else {
        p += c;
      }
    }
    return m;
  };
  const auto l = trocear(leido), e = trocear(esperado);
  int total = 0, vistas = 0;
  for (const auto& [p, n] : e) {
    total += n;
    const auto it = l.find(p);
    if (it != l.end()) vistas += std::min(n, it->second);
  }
  return total ? static_cast<double>(vistas) / total : 1.0;
}

struct Datos {
  std::string tipo, rut;
  long long total = 0;
};

Datos de_datos(const std::string& tipo, const Json& datos) {
  Datos d;
  d.tipo = tipo;
  if (datos.contains("rut")) d.rut = datos["rut"].get<std::string>();
  if (datos.contains("total")) d.total = datos["total"].get<long long>();
  return d;
}

// What the agent printed on its JSON line.
Datos de_json(const Json& j) { return de_datos(j.value("tipo", ""), j["datos"]); }

// What the rules make of a text.
Datos de_reglas(const std::string& texto) {
  const auto c = clasificador::clasificar(texto);
  return de_datos(c.tipo, c.datos);
}

struct Suma {
  double distancia = 0, largo = 0, palabras = 0, segundos = 0;
  long memoria = 0;
  int imagenes = 0, tipos = 0, ruts = 0, ruts_n = 0, totales = 0, totales_n = 0;
  double peor_bajo_comando = 0;  // the largest drop below the bare command on one image, in points
};

const char* marca(bool bien) { return bien ? "✓" : "✗"; }

}  // namespace

// NOLINTNEXTLINE(bugprone-exception-escape): a benchmark's error ends it with the library's message
int main(int argc, char** argv) {
  int veces = 1;
  bool rapido = false;  // only the texts: no whole processes, no times
  fs::path textos;
  std::vector<fs::path> carpetas;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--veces" && i + 1 < argc)
      veces = std::max(1, std::atoi(argv[++i]));
    else if (a == "--textos" && i + 1 < argc)
      textos = argv[++i];
    else if (a == "--rapido")
      rapido = true;
    else
      carpetas.emplace_back(a);
  }
  config::cargar();
  const fs::path binario = util::ruta_ejecutable().parent_path().parent_path() / "captura";
  if (!textos.empty()) fs::create_directories(textos);

  for (const auto& carpeta : carpetas) {
    std::vector<fs::path> casos;
    for (const auto& f : fs::directory_iterator(carpeta))
      if (f.path().extension() == ".json") casos.push_back(f.path());
    std::sort(casos.begin(), casos.end());
    std::printf("\n== %s (%zu pantallas)\n", carpeta.c_str(), casos.size());
    std::printf("%-30s %-9s | %-27s | %-27s | %-27s | %s\n", "", "", "comando tesseract", "agente tesseract",
                "agente universal", "");
    std::printf("%-30s %-9s | %6s %6s %6s %6s | %6s %6s %6s %6s | %6s %6s %6s %6s | %s\n", "pantalla", "clase", "car.",
                "pal.", "s", "MB", "car.", "pal.", "s", "MB", "car.", "pal.", "s", "MB",
                "tipo rut total (reglas sobre el texto perfecto | agente tesseract | agente universal)");
    std::map<std::string, Suma[3]> sumas;
    // The whole processes run first, while this one is still small: a child started from a large
    // process is charged that process's memory.
    struct Corrida {
      Medida medida[3];
      Datos datos[3];
    };
    std::vector<Corrida> corridas(casos.size());
    const std::vector<std::string> entornos[3] = {
        {}, {"CAPTURA_OCR_BACKEND=tesseract"}, {"CAPTURA_OCR_BACKEND=universal"}};
    for (std::size_t c = 0; c < casos.size() && !rapido; ++c) {
      const Json verdad = util::leer_json(leer(casos[c]));
      const std::string imagen = (carpeta / verdad["imagen"].get<std::string>()).string();
      for (int l = 0; l < 3; ++l) {
        std::vector<double> tiempos;
        Medida& m = corridas[c].medida[l];
        for (int v = 0; v < veces; ++v) {
          m = l == 0 ? correr({"tesseract", imagen, "stdout", "-l", "spa+eng"})
                     : correr({binario.string(), "ocr", imagen, "--json"}, entornos[l]);
          tiempos.push_back(m.segundos);
        }
        std::sort(tiempos.begin(), tiempos.end());
        m.segundos = tiempos[tiempos.size() / 2];
        if (l > 0) corridas[c].datos[l] = de_json(util::leer_json(m.salida));
      }
    }
    for (std::size_t c = 0; c < casos.size(); ++c) {
      const fs::path& caso = casos[c];
      const Json verdad = util::leer_json(leer(caso));
      const std::string imagen = (carpeta / verdad["imagen"].get<std::string>()).string();
      const std::string esperado = verdad["texto"];
      const std::string clase = verdad["clase"];
      Datos pedido;
      pedido.tipo = verdad["tipo"];
      if (verdad["rut"].is_string()) pedido.rut = verdad["rut"];
      if (verdad["total"].is_number()) pedido.total = verdad["total"];
      const Datos perfecto = de_reglas(esperado);
      const Medida* medida = corridas[c].medida;
      Datos* datos = corridas[c].datos;
      std::string leido[3];
      const std::string nombre = caso.stem().string();
      const fs::path guardado = textos / (nombre + ".comando.txt");
      if (rapido && !textos.empty() && fs::exists(guardado))
        leido[0] = leer(guardado);
      else if (rapido)
        leido[0] = ocr::extraer_texto(imagen, "tesseract");
      else
        leido[0] = medida[0].salida;
      leido[1] = rapido ? leido[0] : ocr::extraer_texto(imagen, "tesseract");
      leido[2] = ocr::extraer_texto(imagen, "universal");
      if (rapido) {
        datos[1] = de_reglas(leido[1]);
        datos[2] = de_reglas(leido[2]);
      }
      datos[0] = datos[1];

      if (!textos.empty()) {
        std::ofstream(textos / (nombre + ".esperado.txt")) << esperado;
        std::ofstream(textos / (nombre + ".comando.txt")) << leido[0];
        std::ofstream(textos / (nombre + ".universal.txt")) << leido[2];
      }
      std::printf("%-30s %-9s |", nombre.substr(0, 30).c_str(), clase.c_str());
      double acierto[3];
      for (int l = 0; l < 3; ++l) {
        acierto[l] = bench::caracteres_bien(leido[l], esperado);
        const double pal = palabras(leido[l], esperado);
        std::printf(" %5.1f%% %5.1f%% %6.2f %6.1f |", 100 * acierto[l], 100 * pal, medida[l].segundos,
                    static_cast<double>(medida[l].memoria_kb) / 1024.0);
        for (const std::string& c : {clase, std::string("todas")}) {
          Suma& s = sumas[c][l];
          const double largo = static_cast<double>(plano(esperado).size());
          s.distancia += (1 - acierto[l]) * largo;
          s.largo += largo;
          s.palabras += pal;
          s.segundos += medida[l].segundos;
          s.memoria = std::max(s.memoria, medida[l].memoria_kb);
          ++s.imagenes;
          s.tipos += datos[l].tipo == pedido.tipo;
          if (!pedido.rut.empty() && perfecto.rut == pedido.rut) {
            ++s.ruts_n;
            s.ruts += datos[l].rut == pedido.rut;
          }
          if (pedido.total && perfecto.total == pedido.total) {
            ++s.totales_n;
            s.totales += datos[l].total == pedido.total;
          }
          if (l == 2) s.peor_bajo_comando = std::max(s.peor_bajo_comando, 100 * (acierto[0] - acierto[2]));
        }
      }
      const auto resumen = [&](const Datos& d) {
        return std::string(marca(d.tipo == pedido.tipo)) + " " +
               (pedido.rut.empty() ? "·" : marca(d.rut == pedido.rut)) + " " +
               (pedido.total ? marca(d.total == pedido.total) : "·");
      };
      std::printf(" %s | %s | %s\n", resumen(perfecto).c_str(), resumen(datos[1]).c_str(), resumen(datos[2]).c_str());
    }
    for (auto& [clase, s] : sumas) {
      std::printf("%-30s %-9s |", "TOTAL", clase.c_str());
      for (int l = 0; l < 3; ++l)
        std::printf(" %5.1f%% %5.1f%% %6.2f %6.1f |", 100 * (1 - s[l].distancia / s[l].largo),
                    100 * s[l].palabras / s[l].imagenes, s[l].segundos, static_cast<double>(s[l].memoria) / 1024.0);
      std::printf(
          " tipos %d/%d %d/%d, ruts %d/%d %d/%d, totales %d/%d %d/%d (tesseract, universal; donde las reglas "
          "aciertan con el texto perfecto); universal/comando %.2fx en tiempo, la mayor caída %.1f puntos\n",
          s[1].tipos, s[1].imagenes, s[2].tipos, s[2].imagenes, s[1].ruts, s[1].ruts_n, s[2].ruts, s[2].ruts_n,
          s[1].totales, s[1].totales_n, s[2].totales, s[2].totales_n, s[2].segundos / std::max(1e-9, s[0].segundos),
          s[2].peor_bajo_comando);
    }
    const Suma* todas = sumas["todas"];
    std::printf(
        "universal/comando en tiempo total: %.2fx; la mayor caída bajo el comando en una pantalla: %.1f puntos\n",
        todas[2].segundos / todas[0].segundos, todas[2].peor_bajo_comando);
  }
  return 0;
}
