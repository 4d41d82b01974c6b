// `captura decir` against a loopback core: the ingest request as sent, the identifier setting,
// the dash rule, and what each answer makes of the JSON line and the exit status.
#include "tests/apoyo/apoyo.h"
#include "tests/apoyo/servidor_http.h"

#include <gtest/gtest.h>

#include <optional>

namespace captura {
namespace {

using prueba::Mundo;
using prueba::PeticionRecibida;
using prueba::RespuestaFalsa;
using prueba::ServidorHttp;

constexpr const char* VACIO = "{\"ok\": false, \"error\": \"vac\\u00edo\"}\n";

// Each test gets its own server and environment, so the list of received requests starts empty.
// The constructor points the command at that server; tests then change single variables.
struct Decir : ::testing::Test {
  ServidorHttp nucleo;
  Mundo mundo;
  Decir() {
    mundo.entorno["ZORVI_NUCLEO_URL"] = nucleo.url();
    mundo.entorno["ZORVI_INGESTA_TOKEN"] = "tok-123";
  }
};

// The spaces around the message, and around both halves of the identity, must be gone from the
// body. It is compared as one string, so the order of the keys and the spacing count too.
TEST_F(Decir, EnviaElCuerpoYLasCabecerasDelNucleo) {
  mundo.entorno["ZORVI_TENANT"] = "acme";
  mundo.entorno["ZORVI_IDENTIDAD"] = " correo : ana@ejemplo.cl ";
  const auto s = mundo.correr({"decir", "  Hola, ¿pagaste la ñoña cuenta?\n"});
  EXPECT_EQ(s.salida, "{\"ok\": true}\n");
  EXPECT_EQ(s.error, "");
  EXPECT_EQ(s.estado, 0);
  const auto r = nucleo.recibidas();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].metodo, "POST");
  EXPECT_EQ(r[0].ruta, "/api/ingesta");
  EXPECT_EQ(r[0].cabecera("Content-Type"), "application/json");
  EXPECT_EQ(r[0].cabecera("Authorization"), "Bearer tok-123");
  EXPECT_EQ(r[0].cuerpo,
            "{\"tenant\": \"acme\", \"superficie\": \"escritorio\", \"agente\": \"secretaria\", "
            "\"contenido\": \"Hola, ¿pagaste la ñoña cuenta?\", \"contenidoTipo\": \"texto\", "
            "\"identificador\": {\"tipo\": \"correo\", \"valor\": \"ana@ejemplo.cl\"}}");
}

TEST_F(Decir, ElIdentificadorSoloVaConTipoYValor) {
  const std::string sin =
      "{\"tenant\": \"malvio\", \"superficie\": \"escritorio\", \"agente\": \"secretaria\", "
      "\"contenido\": \"hola\", \"contenidoTipo\": \"texto\"}";
  // Drops the closing brace of the plain body and appends the identifier, which therefore has to
  // be the last key.
  const auto con = [&](const std::string& identificador) {
    return sin.substr(0, sin.size() - 1) + ", \"identificador\": " + identificador + "}";
  };
  // The setting splits at its first colon, so "a:b:c" gives the type "a" and the value "b:c". If
  // either half is empty after trimming, or there is no colon, the message still goes out, without
  // the identifier.
  const struct {
    std::optional<std::string> ajuste;
    std::string cuerpo;
  } casos[] = {
      {std::nullopt, sin},
      {"a : b", con(R"({"tipo": "a", "valor": "b"})")},
      {"a:b:c", con(R"({"tipo": "a", "valor": "b:c"})")},
      {"a:", sin},
      {":b", sin},
      {" : ", sin},
      {"sin-dos-puntos", sin},
  };
  for (const auto& c : casos) {
    // The environment is shared by all the rows, so the previous row's value must go before the
    // unset case can mean unset.
    mundo.entorno.erase("ZORVI_IDENTIDAD");
    if (c.ajuste) mundo.entorno["ZORVI_IDENTIDAD"] = *c.ajuste;
    // The server keeps the requests of earlier rows; counting first shows that this run sent
    // exactly one, which is then the last in the list.
    const std::size_t antes = nucleo.recibidas().size();
    EXPECT_EQ(mundo.correr({"decir", "hola"}).estado, 0);
    const auto r = nucleo.recibidas();
    ASSERT_EQ(r.size(), antes + 1);
    EXPECT_EQ(r.back().cuerpo, c.cuerpo) << c.ajuste.value_or("(sin ajuste)");
  }
}

TEST_F(Decir, ElGuionLeeElMensajeDeLaEntradaEstandar) {
  // Trimming touches only the two ends: the line break between the two lines survives and travels
  // as \n inside the JSON string.
  const auto s = mundo.correr({"decir", "-"}, "\n  primera línea\nsegunda  \n\n");
  EXPECT_EQ(s.salida, "{\"ok\": true}\n");
  const auto r = nucleo.recibidas();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_NE(r[0].cuerpo.find("\"contenido\": \"primera línea\\nsegunda\""), std::string::npos) << r[0].cuerpo;
}

TEST_F(Decir, UnMensajeVacioNoSeEnvia) {
  const struct {
    std::vector<std::string> argumentos;
    std::string entrada;
  } casos[] = {{{"decir", " \n\t "}, ""}, {{"decir", "-"}, ""}, {{"decir", "-"}, "  \n \r\n"}};
  // Blank text given as an argument, empty standard input and blank standard input all end in the
  // same answer.
  for (const auto& c : casos) {
    const auto s = mundo.correr(c.argumentos, c.entrada);
    EXPECT_EQ(s.salida, VACIO);
    EXPECT_EQ(s.error, "");
    EXPECT_EQ(s.estado, 1);
  }
  // Checked once after the loop, this covers the three cases together, since the server would have
  // kept a request from any of them.
  EXPECT_TRUE(nucleo.recibidas().empty());
}

TEST_F(Decir, SoloElEstado200EsUnaEntrega) {
  // Other success codes such as 201 and 204 count as failures too, and so does a redirect. Failure
  // shows in the JSON line and the exit status, with standard error left empty.
  for (int estado : {200, 201, 204, 302, 400, 401, 404, 429, 500, 503}) {
    nucleo.responder_con([estado](const PeticionRecibida&) { return RespuestaFalsa{estado}; });
    const auto s = mundo.correr({"decir", "hola"});
    EXPECT_EQ(s.salida, estado == 200 ? "{\"ok\": true}\n" : "{\"ok\": false}\n") << estado;
    EXPECT_EQ(s.estado, estado == 200 ? 0 : 1) << estado;
    EXPECT_EQ(s.error, "") << estado;
  }
}

TEST_F(Decir, SinNucleoConfiguradoNoSeEnviaNada) {
  for (const char* falta : {"ZORVI_NUCLEO_URL", "ZORVI_INGESTA_TOKEN"}) {
    Mundo m;
    // Works on a copy of the environment, so each round lacks just one of the two variables and
    // the other is still set.
    m.entorno = mundo.entorno;
    m.entorno.erase(falta);
    const auto s = m.correr({"decir", "hola"});
    EXPECT_EQ(s.salida, "{\"ok\": false}\n") << falta;
    EXPECT_EQ(s.estado, 1);
  }
  EXPECT_TRUE(nucleo.recibidas().empty());
}

TEST_F(Decir, LasBarrasFinalesDeLaDireccionNoCuentan) {
  for (const std::string sufijo : {"/", "///", "/zorvi/", "/zorvi"}) {
    mundo.entorno["ZORVI_NUCLEO_URL"] = nucleo.url() + sufijo;
    ASSERT_EQ(mundo.correr({"decir", "hola"}).estado, 0) << sufijo;
    // Only the slashes at the end are dropped and a path prefix is kept: "///" leads to
    // /api/ingesta, while "/zorvi/" and "/zorvi" both lead to /zorvi/api/ingesta.
    const std::string esperada = sufijo.find("zorvi") != std::string::npos ? "/zorvi/api/ingesta" : "/api/ingesta";
    EXPECT_EQ(nucleo.recibidas().back().ruta, esperada) << sufijo;
  }
}

TEST_F(Decir, SinRespuestaEsUnaEntregaFallida) {
  int puerto;
  {
    // Opened only to obtain a port number; once the block ends the server is destroyed and nothing
    // should be listening there.
    ServidorHttp cerrado;
    puerto = cerrado.puerto();
  }
  mundo.entorno["ZORVI_NUCLEO_URL"] = "http://127.0.0.1:" + std::to_string(puerto);
  const auto s = mundo.correr({"decir", "hola"});
  EXPECT_EQ(s.salida, "{\"ok\": false}\n");
  EXPECT_EQ(s.error, "");
  EXPECT_EQ(s.estado, 1);
}

TEST_F(Decir, UnaDireccionSinEsquemaEsUnError) {
  // Uses the live server's port, so the final check on received requests would notice if the
  // address were accepted without its scheme. Unlike an unreachable core, this gives a message on
  // standard error and no JSON line.
  mundo.entorno["ZORVI_NUCLEO_URL"] = "127.0.0.1:" + std::to_string(nucleo.puerto());
  const auto s = mundo.correr({"decir", "hola"});
  EXPECT_EQ(s.salida, "");
  EXPECT_EQ(s.error.rfind("Error: ", 0), 0u) << s.error;
  EXPECT_EQ(s.estado, 1);
  EXPECT_TRUE(nucleo.recibidas().empty());
}

}  // namespace
}  // namespace captura
