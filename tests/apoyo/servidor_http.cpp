// A loopback HTTP server for tests, over cpp-httplib (see servidor_http.h).
#include "tests/apoyo/servidor_http.h"

#include <httplib.h>

#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace captura::prueba {

struct ServidorHttp::Interno {
  httplib::Server servidor;
  std::thread hilo;
  int puerto = 0;
  mutable std::mutex m;
  std::vector<PeticionRecibida> recibidas;
  Respondedor respondedor;
};

std::string PeticionRecibida::cabecera(const std::string& nombre) const {
  for (const auto& [k, v] : cabeceras) {
    if (k.size() != nombre.size()) continue;
    bool igual = true;
    for (std::size_t i = 0; i < k.size(); ++i) igual = igual && std::tolower(k[i]) == std::tolower(nombre[i]);
    if (igual) return v;
  }
  return "";
}

ServidorHttp::ServidorHttp(Respondedor respondedor) : i_(std::make_unique<Interno>()) {
  i_->respondedor = std::move(respondedor);
  // Without these, keep-alive requests crawl at a few dozen per second.
  i_->servidor.set_tcp_nodelay(true);
  i_->servidor.set_keep_alive_max_count(1000000);
  auto manejar = [this](const httplib::Request& req, httplib::Response& res) {
    PeticionRecibida p{req.method, req.path, req.body, {}};
    for (const auto& [k, v] : req.headers) p.cabeceras.emplace(k, v);
    Respondedor r;
    {
      std::lock_guard<std::mutex> l(i_->m);
      i_->recibidas.push_back(p);
      r = i_->respondedor;
    }
    RespuestaFalsa f = r ? r(p) : RespuestaFalsa{};
    if (f.demora_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(f.demora_ms));
    res.status = f.estado;
    for (const auto& [k, v] : f.cabeceras) res.set_header(k, v);
    res.set_content(f.cuerpo, f.tipo);
  };
  i_->servidor.Post(".*", manejar);
  i_->servidor.Get(".*", manejar);
  i_->servidor.Put(".*", manejar);
  i_->puerto = i_->servidor.bind_to_any_port("127.0.0.1");
  if (i_->puerto <= 0) throw std::runtime_error("no se pudo abrir un puerto en 127.0.0.1");
  i_->hilo = std::thread([this] { i_->servidor.listen_after_bind(); });
  while (!i_->servidor.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

ServidorHttp::~ServidorHttp() { detener(); }

void ServidorHttp::detener() {
  i_->servidor.stop();
  if (i_->hilo.joinable()) i_->hilo.join();
}

std::string ServidorHttp::url() const { return "http://127.0.0.1:" + std::to_string(i_->puerto); }
int ServidorHttp::puerto() const { return i_->puerto; }

std::vector<PeticionRecibida> ServidorHttp::recibidas() const {
  std::lock_guard<std::mutex> l(i_->m);
  return i_->recibidas;
}

void ServidorHttp::responder_con(Respondedor respondedor) {
  std::lock_guard<std::mutex> l(i_->m);
  i_->respondedor = std::move(respondedor);
}

}  // namespace captura::prueba
