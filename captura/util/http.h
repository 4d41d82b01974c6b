// HTTP for the whole program, over libcurl loaded at run time: POST of a body with given headers,
// a connect time-out and a wait time-out, TLS verified, redirects never followed.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace captura::util {

struct PeticionHttp {
  std::string url;
  std::string cuerpo;
  std::vector<std::string> cabeceras;  // "Nombre: valor"
  std::chrono::seconds conexion{30};   // to establish the connection
  std::chrono::seconds espera{30};     // longest wait without a byte of the answer
  bool leer_cuerpo = false;            // the answer's body is dropped unless asked for
};

struct RespuestaHttp {
  bool hubo_respuesta = false;  // false: no connection, refused, TLS failure, time-out...
  long estado = 0;              // the status of the answer, 300s included
  std::string cuerpo;
  std::map<std::string, std::string> cabeceras;  // names in lower case
  std::string fallo;                             // why there was no answer, in libcurl's words
};

// One connection kept across the requests of one run; closed when the holder goes. The options
// that never change are set once, and the address and headers only when they change: an upload
// run sends thousands of requests, and setting everything again cost more than sending.
struct SesionHttp {
  void* manejador = nullptr;
  void* lista = nullptr;  // the headers in libcurl's form
  std::string url;
  std::vector<std::string> cabeceras;
  bool sin_senal_de_conexion = false;  // a libcurl without the hook that says it is connected
  SesionHttp() = default;
  SesionHttp(const SesionHttp&) = delete;
  SesionHttp& operator=(const SesionHttp&) = delete;
  ~SesionHttp();
};

// Throws std::runtime_error before anything is sent when the address does not begin with a
// scheme and a colon, or when libcurl is missing; Interrupcion on Ctrl+C.
RespuestaHttp enviar_post(SesionHttp& sesion, const PeticionHttp& peticion);
void comprobar_direccion(const std::string& url);
// Whether a value may go into a header: a control character (a line break above all) would end
// the header and start another one of the value's choosing.
bool sirve_en_cabecera(std::string_view valor);
// Whether libcurl can be loaded on this computer.
bool http_disponible();

}  // namespace captura::util
