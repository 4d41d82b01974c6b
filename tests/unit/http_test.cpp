// The HTTP module against a real loopback server: headers and body as sent, statuses as
// answered (300s included), no answer as such, one connection reused, bad addresses refused.
#include "captura/util/http.h"

#include "tests/apoyo/servidor_http.h"

#include <gtest/gtest.h>

namespace captura {
namespace {

using prueba::RespuestaFalsa;
using prueba::ServidorHttp;

util::PeticionHttp peticion(const std::string& url) {
  util::PeticionHttp p;
  p.url = url;
  p.cuerpo = R"({"a": "ñ"})";
  p.cabeceras = {"Content-Type: application/json", "Authorization: Bearer x"};
  p.conexion = std::chrono::seconds(5);
  p.espera = std::chrono::seconds(5);
  return p;
}

TEST(Http, EnviaCuerpoYCabecerasYDevuelveElEstado) {
  ServidorHttp s([](const prueba::PeticionRecibida&) { return RespuestaFalsa{201, "{}"}; });
  util::SesionHttp sesion;
  auto r = util::enviar_post(sesion, peticion(s.url() + "/api/x"));
  ASSERT_TRUE(r.hubo_respuesta) << r.fallo;
  EXPECT_EQ(r.estado, 201);
  EXPECT_EQ(r.cuerpo, "");  // not read unless asked for
  auto rec = s.recibidas();
  ASSERT_EQ(rec.size(), 1u);
  EXPECT_EQ(rec[0].metodo, "POST");
  EXPECT_EQ(rec[0].ruta, "/api/x");
  EXPECT_EQ(rec[0].cuerpo, R"({"a": "ñ"})");
  EXPECT_EQ(rec[0].cabecera("content-type"), "application/json");
  EXPECT_EQ(rec[0].cabecera("authorization"), "Bearer x");
}

TEST(Http, NoSigueRedirecciones) {
  ServidorHttp s([](const prueba::PeticionRecibida&) {
    RespuestaFalsa r{302};
    r.cabeceras = {{"Location", "/otra"}};
    return r;
  });
  util::SesionHttp sesion;
  auto r = util::enviar_post(sesion, peticion(s.url()));
  EXPECT_EQ(r.estado, 302);
  EXPECT_EQ(s.recibidas().size(), 1u);
}

TEST(Http, LeeElCuerpoYLasCabecerasCuandoSePide) {
  ServidorHttp s([](const prueba::PeticionRecibida&) {
    RespuestaFalsa r{429, R"({"x": 1})"};
    r.cabeceras = {{"Retry-After", "3"}};
    return r;
  });
  util::SesionHttp sesion;
  auto p = peticion(s.url());
  p.leer_cuerpo = true;
  auto r = util::enviar_post(sesion, p);
  EXPECT_EQ(r.cuerpo, R"({"x": 1})");
  EXPECT_EQ(r.cabeceras["retry-after"], "3");
}

TEST(Http, SinRespuestaCuandoNadieEscucha) {
  int puerto;
  {
    ServidorHttp s;
    puerto = s.puerto();
  }
  util::SesionHttp sesion;
  auto r = util::enviar_post(sesion, peticion("http://127.0.0.1:" + std::to_string(puerto)));
  EXPECT_FALSE(r.hubo_respuesta);
  EXPECT_FALSE(r.fallo.empty());
}

TEST(Http, EsperaAgotadaEsSinRespuesta) {
  ServidorHttp s([](const prueba::PeticionRecibida&) { return RespuestaFalsa{200, "", "text/plain", {}, 3000}; });
  util::SesionHttp sesion;
  auto p = peticion(s.url());
  p.espera = std::chrono::seconds(1);
  auto r = util::enviar_post(sesion, p);
  EXPECT_FALSE(r.hubo_respuesta);
}

TEST(Http, EsquemaNoSoportadoEsSinRespuesta) {
  ServidorHttp s;
  const std::string puerto = std::to_string(s.puerto());
  util::SesionHttp sesion;
  // libcurl alone would take "localhost:PORT" for a host and send it over plain http.
  for (const std::string& url :
       {"ftp://127.0.0.1:" + puerto + "/x", "localhost:" + puerto + "/x", std::string("mailto:a@b")}) {
    auto r = util::enviar_post(sesion, peticion(url));
    EXPECT_FALSE(r.hubo_respuesta) << url;
  }
  EXPECT_TRUE(s.recibidas().empty());
  EXPECT_EQ(util::enviar_post(sesion, peticion("HTTP://127.0.0.1:" + puerto + "/x")).estado, 200);
}

TEST(Http, DireccionSinEsquemaEsUnError) {
  util::SesionHttp sesion;
  for (const char* url : {"127.0.0.1:8080/x", "nucleo.example", "", "://x"})
    EXPECT_THROW(util::enviar_post(sesion, peticion(url)), std::runtime_error) << url;
  EXPECT_NO_THROW(util::comprobar_direccion("https://x"));
  EXPECT_NO_THROW(util::comprobar_direccion("http+unix:/x"));
}

TEST(Http, UnaSesionSirveVariasPeticiones) {
  ServidorHttp s;
  util::SesionHttp sesion;
  for (int i = 0; i < 20; ++i) ASSERT_EQ(util::enviar_post(sesion, peticion(s.url())).estado, 200);
  EXPECT_EQ(s.recibidas().size(), 20u);
}

}  // namespace
}  // namespace captura
