// What the agent itself adds to one AI classification: from clasificar to the parsed answer against
// a loopback service that answers at once, and how many connections each call opens.
#include "captura/almacen.h"
#include "captura/config.h"
#include "captura/ia.h"
#include "captura/util/json.h"
#include "tests/apoyo/peticion_cruda.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

using namespace captura;

// A bare keep-alive HTTP server, written here because it must count the connections it accepts,
// which the tests' server does not report.
struct Servicio {
  int escucha = -1;
  int puerto = 0;
  std::atomic<long> conexiones{0};
  std::string respuesta;
  std::thread hilo;

  explicit Servicio(const std::string& cuerpo) {
    respuesta = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                std::to_string(cuerpo.size()) + "\r\n\r\n" + cuerpo;
    escucha = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in d{};
    d.sin_family = AF_INET;
    d.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t largo = sizeof d;
    if (bind(escucha, reinterpret_cast<sockaddr*>(&d), sizeof d) != 0 || listen(escucha, 16) != 0 ||
        getsockname(escucha, reinterpret_cast<sockaddr*>(&d), &largo) != 0)
      throw std::runtime_error("no se pudo escuchar en 127.0.0.1");
    puerto = ntohs(d.sin_port);
    hilo = std::thread([this] {
      for (int c; (c = accept(escucha, nullptr, nullptr)) >= 0;) {
        ++conexiones;
        std::thread([this, c] { atender(c); }).detach();
      }
    });
  }
  ~Servicio() {
    shutdown(escucha, SHUT_RDWR);
    close(escucha);
    hilo.join();
  }

  void atender(int c) const {
    int uno = 1;
    setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &uno, sizeof uno);
    std::string leido, cuerpo;
    while (prueba::leer_peticion(c, leido, cuerpo))
      if (write(c, respuesta.data(), respuesta.size()) < 0) break;
    close(c);
  }
};

const std::string RESPUESTA =
    R"({"tipo": "factura", "resumen": "Factura de Ferretería Sur", "proveedor": "Ferretería Sur", )"
    R"("rut": "76086428-5", "folio": "4521", "fecha": "2025-03-07", "total": 119000, "moneda": "CLP", "pendiente": null})";

std::string mensaje() {
  util::Json m = {{"id", "msg_01"},
                  {"type", "message"},
                  {"role", "assistant"},
                  {"content", util::Json::array({{{"type", "text"}, {"text", RESPUESTA}}})},
                  {"stop_reason", "end_turn"},
                  {"usage", {{"input_tokens", 1500}, {"output_tokens", 150}}}};
  return util::json_linea(m);
}

// A one-page capture: about 3,000 characters of invoice text.
std::string pagina() {
  std::string t;
  while (t.size() < 3000)
    t += "FACTURA ELECTRÓNICA N° 4521 RUT 76.086.428-5 Neto $100.000 IVA $19.000 Total $119.000\n";
  return t;
}

struct Entorno {
  std::filesystem::path datos = std::filesystem::temp_directory_path() /
                                ("captura-bench-ia-" + std::to_string(getpid()));
  explicit Entorno(const Servicio& s) {
    setenv("CAPTURA_DIR_DATOS", datos.c_str(), 1);
    setenv("CAPTURA_IA_HABILITADA", "1", 1);
    setenv("CAPTURA_TOPE_DIARIO_CLP", "inf", 1);
    setenv("ANTHROPIC_API_KEY", "sk-ant-bench", 1);
    setenv("ANTHROPIC_BASE_URL", ("http://127.0.0.1:" + std::to_string(s.puerto)).c_str(), 1);
    config::cargar();
  }
  ~Entorno() { std::filesystem::remove_all(datos); }
};

// The whole call as the capture flow makes it: budget check, request, booking, reading.
void BM_clasificar(benchmark::State& estado) {
  Servicio servicio(mensaje());
  Entorno entorno(servicio);
  const std::string texto = pagina();
  for (auto _ : estado) benchmark::DoNotOptimize(ia::clasificar(texto));
  estado.counters["conexiones_por_llamada"] = static_cast<double>(servicio.conexiones.load()) /
                                              static_cast<double>(estado.iterations());
}
BENCHMARK(BM_clasificar)->Unit(benchmark::kMillisecond);

// The client alone, without the ledger: building, sending and parsing one message.
void BM_crear_mensaje(benchmark::State& estado) {
  Servicio servicio(mensaje());
  Entorno entorno(servicio);
  util::Json parametros = {{"model", "claude-haiku-4-5"},
                           {"max_tokens", 1024},
                           {"system", ia::INSTRUCCIONES},
                           {"output_config", {{"format", {{"type", "json_schema"}, {"schema", ia::ESQUEMA}}}}},
                           {"messages", util::Json::array({{{"role", "user"}, {"content", pagina()}}})}};
  for (auto _ : estado) benchmark::DoNotOptimize(ia::detalle::_crear_mensaje(parametros));
  estado.counters["conexiones_por_llamada"] = static_cast<double>(servicio.conexiones.load()) /
                                              static_cast<double>(estado.iterations());
}
BENCHMARK(BM_crear_mensaje)->Unit(benchmark::kMillisecond);

}  // namespace
