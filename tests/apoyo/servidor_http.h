// A real HTTP server on loopback that stands in for the core or the AI service in tests: it
// records every request and answers as the test says.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace captura::prueba {

struct PeticionRecibida {
  std::string metodo;
  std::string ruta;
  std::string cuerpo;
  std::multimap<std::string, std::string> cabeceras;
  std::string cabecera(const std::string& nombre) const;  // first value, any case, or ""
};

struct RespuestaFalsa {
  int estado = 200;
  std::string cuerpo;
  std::string tipo = "application/json";
  std::vector<std::pair<std::string, std::string>> cabeceras;
  int demora_ms = 0;  // wait this long before answering
};

struct ServidorHttp {
  using Respondedor = std::function<RespuestaFalsa(const PeticionRecibida&)>;

  // The default answers 200 with an empty body.
  explicit ServidorHttp(Respondedor respondedor = {});
  ~ServidorHttp();
  ServidorHttp(const ServidorHttp&) = delete;
  ServidorHttp& operator=(const ServidorHttp&) = delete;

  std::string url() const;  // http://127.0.0.1:PORT
  int puerto() const;
  std::vector<PeticionRecibida> recibidas() const;
  void responder_con(Respondedor respondedor);
  void detener();

  struct Interno;

 private:
  std::unique_ptr<Interno> i_;
};

}  // namespace captura::prueba
