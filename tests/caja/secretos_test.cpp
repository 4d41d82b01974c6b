// Secrets: a device token that would add a header of its own is refused before anything is sent,
// on every road, and no printed message carries the token or the AI key, whatever it quotes.
#include "captura/almacen/sqlite.h"
#include "tests/apoyo/apoyo.h"
#include "tests/apoyo/bd.h"
#include "tests/apoyo/servidor_http.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace captura {
namespace {

namespace fs = std::filesystem;
using prueba::Mundo;
using prueba::ServidorHttp;

constexpr const char* TOKEN = "tok-3f9a0c7e51d2";
constexpr const char* CLAVE = "sk-ant-api03-secreta-9b1d";

struct Secretos : ::testing::Test {
  Mundo m;
  ServidorHttp nucleo;
  fs::path bd = m.datos / "memoria.db";

  Secretos() {
    m.sin = {"DISPLAY", "WAYLAND_DISPLAY"};
    m.entorno["CAPTURA_OCR_BACKEND"] = "tesseract";                          // the fake one below reads every image
    prueba::escribir(m.raiz.ruta / "ocr.txt", "RUT 12.345.678-5 $ 15.000");  // unsure: the AI is asked
    m.programa("tesseract", "cat " + (m.raiz.ruta / "ocr.txt").string());
    m.entorno["ZORVI_NUCLEO_URL"] = nucleo.url();
    m.entorno["ZORVI_INGESTA_TOKEN"] = TOKEN;
  }

  // A record waiting for its upload.
  void pendiente() {
    if (fs::exists(bd)) return;
    fs::create_directories(m.datos);
    prueba::sql(bd, almacen::detalle::ESQUEMA_LOCAL);
    prueba::sql(bd, prueba::insercion_pendiente({{"uuid", "4a6c1f2e-0000-4000-8000-000000000001"}}));
  }
};

struct Camino {
  const char* nombre;
  std::vector<std::string> argumentos;
  std::function<void(Secretos&)> preparar;
  int estado;
  std::string salida;  // what is expected: on standard error when the status is 1
};

const std::string TOKEN_CON_CONTROL = "El token de ZORVI_INGESTA_TOKEN tiene caracteres de control; revísalo.";

const Camino CAMINOS_DEL_TOKEN[] = {
    {"decir", {"decir", "hola"}, [](Secretos&) {}, 1, "Error: " + TOKEN_CON_CONTROL + "\n"},
    {"sincronizar", {"sincronizar"}, [](Secretos& s) { s.pendiente(); }, 1, "Error: " + TOKEN_CON_CONTROL + "\n"},
    // The capture is stored all the same and stays pending.
    {"capturar",
     {"capturar", "--imagen", "doc.png"},
     [](Secretos&) {},
     0,
     "  Queda en el buffer local (sin conexión): " + TOKEN_CON_CONTROL + "\n"},
};

void PrintTo(const Camino& c, std::ostream* os) { *os << c.nombre; }

class TokenConControl : public Secretos, public ::testing::WithParamInterface<Camino> {};

// A line break in the token would end the Authorization header and start one of its own.
TEST_P(TokenConControl, SeRechazaAntesDeMandarNada) {
  const Camino& c = GetParam();
  for (const std::string& token :
       {std::string(TOKEN) + "\r\nX-Inyectada: si", std::string(TOKEN) + "\n", std::string("a\rb")}) {
    SCOPED_TRACE(token);
    m.entorno["ZORVI_INGESTA_TOKEN"] = token;
    c.preparar(*this);
    const auto s = m.correr(c.argumentos);
    EXPECT_EQ(s.estado, c.estado);
    if (c.estado == 1) {
      EXPECT_EQ(s.salida, "");
      EXPECT_EQ(s.error, c.salida);
    } else {
      EXPECT_EQ(s.error, "");
      EXPECT_NE(s.salida.find(c.salida), std::string::npos) << s.salida;
    }
    EXPECT_TRUE(nucleo.recibidas().empty());
    if (fs::exists(bd)) {
      EXPECT_EQ(prueba::valor(bd, "SELECT count(*) FROM captura WHERE sincronizado <> 0"), "0");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Caminos, TokenConControl, ::testing::ValuesIn(CAMINOS_DEL_TOKEN),
                         [](const auto& i) { return i.param.nombre; });

// Messages quote outside text (an address as written, say); a secret inside it is hidden.
const Camino MENSAJES_CON_SECRETOS[] = {
    {"decir_con_el_token_en_la_direccion",
     {"decir", "hola"},
     [](Secretos& s) { s.m.entorno["ZORVI_NUCLEO_URL"] = std::string("zorvi.example/api?t=") + TOKEN; },
     1,
     "Error: La dirección no tiene esquema (como http:// o https://): zorvi.example/api?t=***/api/ingesta\n"},
    {"sincronizar_con_el_token_en_la_direccion",
     {"sincronizar"},
     [](Secretos& s) {
       s.pendiente();
       s.m.entorno["ZORVI_NUCLEO_URL"] = std::string("//zorvi.example/") + TOKEN;
     },
     1,
     "Error: La dirección no tiene esquema (como http:// o https://): //zorvi.example/***/api/documentos\n"},
    {"estado_con_el_token_en_la_ruta",
     {"estado", "--json"},
     [](Secretos& s) { s.m.entorno["ZORVI_NUCLEO_URL"] = std::string("http://127.0.0.1:1/") + TOKEN + "/"; },
     0,
     "\"destinoDetalle\": \"http://127.0.0.1:1/***/ · "},
    {"estado_con_el_token_como_usuario",
     {"estado"},
     [](Secretos& s) { s.m.entorno["ZORVI_NUCLEO_URL"] = std::string("http://") + TOKEN + "@127.0.0.1:1/"; },
     0,
     "  destino:  Zorvi (http://***@127.0.0.1:1/ · empresa "},
    {"ia_con_la_clave_en_la_direccion",
     {"capturar", "--imagen", "doc.png"},
     [](Secretos& s) {
       s.m.sin.push_back("ZORVI_NUCLEO_URL");
       s.m.entorno["CAPTURA_IA_HABILITADA"] = "1";
       s.m.entorno["ANTHROPIC_API_KEY"] = CLAVE;
       s.m.entorno["ANTHROPIC_BASE_URL"] = std::string("api.example/v1?clave=") + CLAVE;
     },
     0,
     "  IA no usada: ANTHROPIC_BASE_URL no es una dirección web (debe empezar con https://): "
     "api.example/v1?clave=***\n"},
};

class MensajeConSecreto : public Secretos, public ::testing::WithParamInterface<Camino> {};

TEST_P(MensajeConSecreto, ElSecretoNoSeMuestra) {
  const Camino& c = GetParam();
  c.preparar(*this);
  const auto s = m.correr(c.argumentos);
  EXPECT_EQ(s.estado, c.estado);
  EXPECT_EQ(s.salida.find(TOKEN), std::string::npos) << s.salida;
  EXPECT_EQ(s.salida.find(CLAVE), std::string::npos) << s.salida;
  EXPECT_EQ(s.error.find(TOKEN), std::string::npos) << s.error;
  EXPECT_EQ(s.error.find(CLAVE), std::string::npos) << s.error;
  if (c.estado == 1) {
    EXPECT_EQ(s.error, c.salida);
  } else {
    EXPECT_NE(s.salida.find(c.salida), std::string::npos) << s.salida;
  }
}

INSTANTIATE_TEST_SUITE_P(Mensajes, MensajeConSecreto, ::testing::ValuesIn(MENSAJES_CON_SECRETOS),
                         [](const auto& i) { return i.param.nombre; });

}  // namespace
}  // namespace captura
