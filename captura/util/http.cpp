// HTTP over libcurl, opened at run time so that commands that never touch the network start
// without it (see http.h).
#include "captura/util/http.h"

#include "captura/util/biblioteca.h"
#include "captura/util/interrupcion.h"
#include "captura/util/sistema.h"
#include "captura/util/texto.h"

// The calls go through pointers, so the header's type-checking macros must stay out of the way.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <cctype>
#include <chrono>
#include <stdexcept>

namespace captura::util {

namespace {

#define CAPTURA_FUNCIONES_DE_CURL(F) \
  F(curl_global_init)                \
  F(curl_easy_init)                  \
  F(curl_easy_cleanup)               \
  F(curl_easy_reset)                 \
  F(curl_easy_setopt)                \
  F(curl_easy_perform)               \
  F(curl_easy_getinfo)               \
  F(curl_easy_strerror)              \
  F(curl_slist_append)               \
  F(curl_slist_free_all)
struct Curl : Componente {
  CAPTURA_MIEMBROS(CAPTURA_FUNCIONES_DE_CURL)
};

const Curl& cargar_curl() {
  static const Curl& c = *abrir_componente<Curl>(
      {"libcurl.so.4", "libcurl-gnutls.so.4", "libcurl.4.dylib", "libcurl.dll", "libcurl-x64.dll"}, [](Curl& c) {
        CAPTURA_RESOLVER_LISTA(c, CAPTURA_FUNCIONES_DE_CURL);
        c.curl_global_init(CURL_GLOBAL_DEFAULT);
      });
  return c;
}

const Curl& curl() {
  const Curl& c = cargar_curl();
  if (!c)
    throw std::runtime_error(mensaje_de_falta(
        c, "Falta libcurl para conectarse por la red. Instálalo con: " +
               como_instalar("libcurl4", "la libcurl-x64.dll que trae el agente, junto a captura.exe")));
  return c;
}

std::size_t guardar_cuerpo(char* datos, std::size_t tam, std::size_t n, void* destino) {
  if (destino) static_cast<std::string*>(destino)->append(datos, tam * n);
  return tam * n;
}

std::size_t guardar_cabecera(char* datos, std::size_t tam, std::size_t n, void* destino) {
  std::string linea(datos, tam * n);
  auto* mapa = static_cast<std::map<std::string, std::string>*>(destino);
  if (linea.rfind("HTTP/", 0) == 0) mapa->clear();  // a new answer starts
  const auto dos_puntos = linea.find(':');
  if (dos_puntos != std::string::npos) {
    const std::string nombre = minusculas_ascii(linea.substr(0, dos_puntos));
    std::string valor = linea.substr(dos_puntos + 1);
    const auto ini = valor.find_first_not_of(" \t");
    const auto fin = valor.find_last_not_of(" \t\r\n");
    (*mapa)[nombre] = ini == std::string::npos ? "" : valor.substr(ini, fin - ini + 1);
  }
  return tam * n;
}

// Watches the transfer about once a second: Ctrl+C, or a wait longer than allowed without a
// byte moving either way, ends it. libcurl's own low-speed check averages over several seconds
// and so lets a silent server hold a short wait far longer.
// The connection has a time-out of its own, so the watch starts once it is established.
struct Vigilancia {
  std::chrono::steady_clock::duration espera;
  std::chrono::steady_clock::time_point ultimo_cambio = std::chrono::steady_clock::now();
  curl_off_t subido = 0, bajado = 0;
  bool conectada = false;
  bool agotada = false;
};

int vigilar(void* dato, curl_off_t, curl_off_t bajado, curl_off_t, curl_off_t subido) {
  if (interrumpido()) return 1;
  auto* v = static_cast<Vigilancia*>(dato);
  const auto ahora = std::chrono::steady_clock::now();
  if (!v->conectada) {
    v->ultimo_cambio = ahora;
  } else if (bajado != v->bajado || subido != v->subido) {
    v->bajado = bajado;
    v->subido = subido;
    v->ultimo_cambio = ahora;
  } else if (ahora - v->ultimo_cambio > v->espera) {
    v->agotada = true;
    return 1;
  }
  return 0;
}

int conectada(void* dato, char*, char*, int, int) {
  auto* v = static_cast<Vigilancia*>(dato);
  v->conectada = true;
  v->ultimo_cambio = std::chrono::steady_clock::now();
  return CURL_PREREQFUNC_OK;
}

// libcurl takes an address without "://" for a host and guesses http, so "localhost:8080/x"
// would go out in the clear; only these two schemes are ever sent.
bool esquema_admitido(const std::string& url) {
  const std::string esquema = minusculas_ascii(url.substr(0, url.find(':')));
  return esquema == "http" || esquema == "https";
}

struct Lista {
  const Curl& c;
  curl_slist* l = nullptr;
  ~Lista() {
    if (l) c.curl_slist_free_all(l);
  }
};

void poner(const Curl& c, CURL* h, CURLoption o, auto valor) {
  const CURLcode e = c.curl_easy_setopt(h, o, valor);
  if (e != CURLE_OK) throw std::runtime_error(std::string("libcurl rechazó una opción: ") + c.curl_easy_strerror(e));
}

// The options that are the same for every request of the program.
void preparar_manejador(const Curl& c, SesionHttp& sesion) {
  CURL* h = c.curl_easy_init();
  if (!h) throw std::runtime_error("libcurl no pudo crear una conexión");
  sesion.manejador = h;
  poner(c, h, CURLOPT_POST, 1L);
  poner(c, h, CURLOPT_USERAGENT, "captura/" CAPTURA_VERSION);
  poner(c, h, CURLOPT_NOSIGNAL, 1L);  // uploads also run on the daemon's worker threads
  poner(c, h, CURLOPT_FOLLOWLOCATION, 0L);
  poner(c, h, CURLOPT_SSL_VERIFYPEER, 1L);
  poner(c, h, CURLOPT_SSL_VERIFYHOST, 2L);
  // Absent before libcurl 7.85, where the scheme check is the only guard.
  c.curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  poner(c, h, CURLOPT_WRITEFUNCTION, guardar_cuerpo);
  poner(c, h, CURLOPT_HEADERFUNCTION, guardar_cabecera);
  poner(c, h, CURLOPT_NOPROGRESS, 0L);
  poner(c, h, CURLOPT_XFERINFOFUNCTION, vigilar);
  // Without the hook (libcurl before 7.80) the watch covers the connection too.
  sesion.sin_senal_de_conexion = c.curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, conectada) != CURLE_OK;
}

}  // namespace

SesionHttp::~SesionHttp() {
  if (manejador) cargar_curl().curl_easy_cleanup(static_cast<CURL*>(manejador));
  if (lista) cargar_curl().curl_slist_free_all(static_cast<curl_slist*>(lista));
}

bool http_disponible() { return static_cast<bool>(cargar_curl()); }

bool sirve_en_cabecera(std::string_view valor) {
  for (const char c : valor)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  return true;
}

void comprobar_direccion(const std::string& url) {
  std::size_t i = 0;
  if (!url.empty() && std::isalpha(static_cast<unsigned char>(url[0]))) {
    i = 1;
    while (i < url.size() &&
           (std::isalnum(static_cast<unsigned char>(url[i])) || url[i] == '+' || url[i] == '-' || url[i] == '.'))
      ++i;
  }
  if (i == 0 || i >= url.size() || url[i] != ':')
    throw std::runtime_error("La dirección no tiene esquema (como http:// o https://): " + url);
}

RespuestaHttp enviar_post(SesionHttp& sesion, const PeticionHttp& p) {
  comprobar_direccion(p.url);
  const Curl& c = curl();
  comprobar_interrupcion();
  if (!esquema_admitido(p.url)) {
    RespuestaHttp r;
    r.fallo = "esquema no admitido: " + p.url.substr(0, p.url.find(':'));
    return r;
  }
  if (!sesion.manejador) preparar_manejador(c, sesion);
  CURL* h = static_cast<CURL*>(sesion.manejador);
  if (sesion.url != p.url) {
    poner(c, h, CURLOPT_URL, p.url.c_str());
    sesion.url = p.url;
  }
  if (!sesion.lista || sesion.cabeceras != p.cabeceras) {
    Lista nuevas{c};
    auto agregar = [&](const char* cab) {
      curl_slist* l = c.curl_slist_append(nuevas.l, cab);
      if (!l) throw std::runtime_error("libcurl no pudo armar las cabeceras");
      nuevas.l = l;
    };
    for (const std::string& cab : p.cabeceras) agregar(cab.c_str());
    agregar("Expect:");  // no wait for "100 Continue"
    poner(c, h, CURLOPT_HTTPHEADER, nuevas.l);
    curl_slist* vieja = static_cast<curl_slist*>(sesion.lista);
    sesion.lista = nuevas.l;
    nuevas.l = vieja;  // freed with `nuevas`
    sesion.cabeceras = p.cabeceras;
  }
  RespuestaHttp r;
  poner(c, h, CURLOPT_POSTFIELDS, p.cuerpo.data());
  poner(c, h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(p.cuerpo.size()));
  poner(c, h, CURLOPT_CONNECTTIMEOUT, static_cast<long>(p.conexion.count()));
  poner(c, h, CURLOPT_WRITEDATA, p.leer_cuerpo ? static_cast<void*>(&r.cuerpo) : nullptr);
  poner(c, h, CURLOPT_HEADERDATA, &r.cabeceras);
  Vigilancia vigilancia{p.espera};
  vigilancia.conectada = sesion.sin_senal_de_conexion;
  poner(c, h, CURLOPT_XFERINFODATA, &vigilancia);
  if (!sesion.sin_senal_de_conexion) poner(c, h, CURLOPT_PREREQDATA, &vigilancia);

  const CURLcode res = c.curl_easy_perform(h);
  if (res == CURLE_ABORTED_BY_CALLBACK && interrumpido()) throw Interrupcion{};
  if (res != CURLE_OK) {
    r.fallo = vigilancia.agotada ? "sin respuesta en " + std::to_string(p.espera.count()) + " segundos"
                                 : c.curl_easy_strerror(res);
    return r;
  }
  r.hubo_respuesta = true;
  c.curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &r.estado);
  return r;
}

}  // namespace captura::util
