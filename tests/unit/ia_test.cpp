// The AI classifier against a real loopback server standing in for the Messages API: the request
// as sent, the reading and booking of each kind of reply, the retries, the errors that reach the
// caller with nothing booked, the daily cap, the AI switched off, and the key kept out of sight.
#include "captura/ia.h"

#include "captura/almacen.h"
#include "captura/config.h"
#include "captura/util/json.h"
#include "captura/util/texto.h"
#include "tests/apoyo/apoyo.h"
#include "tests/apoyo/servidor_http.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>

namespace captura {
namespace {

using prueba::PeticionRecibida;
using prueba::RespuestaFalsa;
using prueba::ServidorHttp;
using util::Json;

const std::string CLAVE = "sk-ant-prueba-NO-MOSTRAR-7f3a9c";

const char* const VARIABLES[] = {"CAPTURA_DIR_DATOS",      "CAPTURA_IA_HABILITADA",     "CAPTURA_IA_MODELO",
                                 "CAPTURA_IA_MAX_TOKENS",  "CAPTURA_IA_MAX_CARACTERES", "CAPTURA_TOPE_DIARIO_CLP",
                                 "CAPTURA_PRECIO_ENTRADA", "CAPTURA_PRECIO_SALIDA",     "CAPTURA_USD_CLP",
                                 "ANTHROPIC_API_KEY",      "ANTHROPIC_BASE_URL"};

// A reply of the service with these content blocks.
std::string mensaje(const Json& bloques, const std::string& motivo = "end_turn", long long entrada = 1500,
                    long long salida = 150) {
  Json m = {{"id", "msg_01"},           {"type", "message"},
            {"role", "assistant"},      {"model", "claude-haiku-4-5"},
            {"content", bloques},       {"stop_reason", motivo},
            {"stop_sequence", nullptr}, {"usage", {{"input_tokens", entrada}, {"output_tokens", salida}}}};
  return util::json_linea(m);
}

Json texto(const std::string& t) { return {{"type", "text"}, {"text", t}}; }

const std::string RESPUESTA_IA =
    R"({"tipo": "factura", "resumen": "Factura de Ferretería Sur", "proveedor": "Ferretería Sur", )"
    R"("rut": "76086428-5", "folio": "4521", "fecha": "2025-03-07", "total": 119000, "moneda": "CLP", )"
    R"("pendiente": null})";

RespuestaFalsa ok(const std::string& cuerpo) { return RespuestaFalsa{200, cuerpo}; }

RespuestaFalsa error_servicio(int estado, const std::string& tipo, const std::string& msj,
                              std::vector<std::pair<std::string, std::string>> cabeceras = {{"retry-after-ms", "1"}}) {
  Json e = {{"type", "error"}, {"error", {{"type", tipo}, {"message", msj}}}, {"request_id", "req_01"}};
  return RespuestaFalsa{estado, util::json_linea(e), "application/json", std::move(cabeceras)};
}

// The waits that the client asked for between attempts, noted instead of slept.
std::vector<double> esperas;
void anotar_espera(std::chrono::duration<double> cuanto) { esperas.push_back(cuanto.count()); }

class IA : public ::testing::Test {
 protected:
  prueba::CarpetaTemporal datos;
  ServidorHttp servicio{[](const PeticionRecibida&) { return ok(mensaje(Json::array({texto(RESPUESTA_IA)}))); }};

  void SetUp() override {
    for (const char* v : VARIABLES) unsetenv(v);
    poner("CAPTURA_DIR_DATOS", datos.ruta.string());
    poner("CAPTURA_IA_HABILITADA", "1");
    poner("ANTHROPIC_API_KEY", CLAVE);
    poner("ANTHROPIC_BASE_URL", servicio.url());
    esperas.clear();
    ia::detalle::esperar_antes_de_reintentar = anotar_espera;
  }
  void TearDown() override {
    ia::detalle::esperar_antes_de_reintentar = ia::detalle::_dormir;
    for (const char* v : VARIABLES) unsetenv(v);
    config::cargar();
  }
  // Sets a variable and resolves the settings again, as a fresh run would.
  static void poner(const char* clave, const std::string& valor) {
    setenv(clave, valor.c_str(), 1);
    config::cargar();
  }
  static void quitar(const char* clave) {
    unsetenv(clave);
    config::cargar();
  }
  static long long llamadas() { return almacen::gasto_del_dia().llamadas; }
  // The error that clasificar throws, as text; fails the test when it throws none.
  static std::string error_de(std::string_view t = "Factura") {
    try {
      ia::clasificar(t);
    } catch (const std::runtime_error& e) {
      return e.what();
    }
    ADD_FAILURE() << "clasificar no falló";
    return "";
  }
};

TEST_F(IA, LaPeticionLlevaCabecerasYParametrosEnSuOrden) {
  poner("CAPTURA_IA_MODELO", "modelo-de-prueba");
  poner("CAPTURA_IA_MAX_TOKENS", "333");
  ASSERT_TRUE(ia::clasificar("Factura electrónica N° 4521"));

  const auto rec = servicio.recibidas();
  ASSERT_EQ(rec.size(), 1u);
  const auto& p = rec[0];
  EXPECT_EQ(p.metodo, "POST");
  EXPECT_EQ(p.ruta, "/v1/messages");
  EXPECT_EQ(p.cabecera("x-api-key"), CLAVE);
  EXPECT_EQ(p.cabecera("anthropic-version"), "2023-06-01");
  EXPECT_EQ(p.cabecera("content-type"), "application/json");
  EXPECT_EQ(p.cabecera("authorization"), "");

  const Json cuerpo = util::leer_json(p.cuerpo);
  EXPECT_EQ(p.cuerpo, util::json_linea(cuerpo));  // the program's one-line form
  std::vector<std::string> claves;
  for (const auto& [k, _] : cuerpo.items()) claves.push_back(k);
  EXPECT_EQ(claves, (std::vector<std::string>{"model", "max_tokens", "system", "output_config", "messages"}));
  EXPECT_EQ(cuerpo["model"], "modelo-de-prueba");
  EXPECT_EQ(cuerpo["max_tokens"], 333);
  EXPECT_EQ(cuerpo["system"],
            "Eres el clasificador de una secretaria virtual chilena. Recibes el texto que un OCR extrajo de una "
            "captura de pantalla y devuelves qué es y qué datos tiene. No inventes nada: si un dato no aparece en "
            "el texto, va en null. Los montos van como número entero en pesos, sin puntos ni símbolo. El RUT va "
            "normalizado como 12345678-9. Las fechas van como AAAA-MM-DD. El resumen es una sola línea de máximo "
            "25 palabras que diga qué es y de quién.");
  // ordered_json compares member order too.
  const Json esquema = util::leer_json(R"({
    "type": "object",
    "properties": {
      "tipo": {"type": "string", "enum": ["factura", "boleta", "transferencia", "correo", "conversacion",
                                          "licitacion", "contrato", "planilla", "codigo", "otro"]},
      "resumen": {"type": "string"},
      "proveedor": {"anyOf": [{"type": "string"}, {"type": "null"}]},
      "rut": {"anyOf": [{"type": "string"}, {"type": "null"}]},
      "folio": {"anyOf": [{"type": "string"}, {"type": "null"}]},
      "fecha": {"anyOf": [{"type": "string"}, {"type": "null"}]},
      "total": {"anyOf": [{"type": "integer"}, {"type": "null"}]},
      "moneda": {"anyOf": [{"type": "string"}, {"type": "null"}]},
      "pendiente": {"anyOf": [{"type": "string"}, {"type": "null"}]}
    },
    "required": ["tipo", "resumen", "proveedor", "rut", "folio", "fecha", "total", "moneda", "pendiente"],
    "additionalProperties": false
  })");
  EXPECT_EQ(cuerpo["output_config"], (Json{{"format", {{"type", "json_schema"}, {"schema", esquema}}}}));
  EXPECT_EQ(cuerpo["messages"],
            Json::array(
                {Json{{"role", "user"}, {"content", "Texto extraído de la captura:\n\nFactura electrónica N° 4521"}}}));
}

TEST_F(IA, ElTextoSeCortaEnCaracteresNoEnBytes) {
  const std::string diez_mil = [] {
    std::string s;
    for (int i = 0; i < 10000; ++i) s += i % 2 ? "ñ" : "a";
    return s;
  }();
  struct Caso {
    const char* limite;  // nullptr: the default
    std::string texto;
    std::string enviado;
  } casos[] = {
      {nullptr, diez_mil, util::cortar_caracteres(diez_mil, 6000)},
      {"3", "€ñáb", "€ñá"},
      {"0", "Factura", ""},
      {"-2", "Factura€ñ", "Factura"},
      {"-20", "Factura", ""},
      {"100", "corto", "corto"},
  };
  for (const auto& c : casos) {
    if (c.limite)
      poner("CAPTURA_IA_MAX_CARACTERES", c.limite);
    else
      quitar("CAPTURA_IA_MAX_CARACTERES");
    ia::clasificar(c.texto);
    const Json cuerpo = util::leer_json(servicio.recibidas().back().cuerpo);
    EXPECT_EQ(cuerpo["messages"][0]["content"], "Texto extraído de la captura:\n\n" + c.enviado)
        << (c.limite ? c.limite : "por defecto");
  }
  EXPECT_EQ(util::contar_caracteres(casos[0].enviado), 6000u);
}

TEST_F(IA, CadaRespuestaSeAnotaYSeLeeSoloSuPrimerBloqueDeTexto) {
  const Json pensamiento = {{"type", "thinking"}, {"thinking", "…"}, {"signature", "x"}};
  const Json herramienta = {{"type", "tool_use"}, {"id", "t1"}, {"name", "f"}, {"input", Json::object()}};
  struct Caso {
    const char* nombre;
    std::string cuerpo;
    std::optional<Json> esperado;
  } casos[] = {
      {"texto con JSON", mensaje(Json::array({texto(RESPUESTA_IA)}), "end_turn", 1000, 100),
       util::leer_json(RESPUESTA_IA)},
      {"rechazo", mensaje(Json::array({texto(RESPUESTA_IA)}), "refusal", 1000, 100), std::nullopt},
      {"otro bloque antes del texto",
       mensaje(Json::array({pensamiento, texto(R"({"tipo": "boleta"})")}), "end_turn", 1000, 100),
       Json{{"tipo", "boleta"}}},
      {"primer texto inválido",
       mensaje(Json::array({texto(R"({"tipo": "fact)"), texto(RESPUESTA_IA)}), "max_tokens", 1000, 100), std::nullopt},
      {"sin bloque de texto", mensaje(Json::array({herramienta}), "tool_use", 1000, 100), std::nullopt},
      {"contenido vacío", mensaje(Json::array(), "end_turn", 1000, 100), std::nullopt},
      {"JSON que no es objeto", mensaje(Json::array({texto("[\"factura\"]")}), "end_turn", 1000, 100), std::nullopt},
  };
  long long n = 0;
  for (const auto& c : casos) {
    const std::string cuerpo = c.cuerpo;
    servicio.responder_con([cuerpo](const PeticionRecibida&) { return ok(cuerpo); });
    EXPECT_EQ(ia::clasificar("Factura"), c.esperado) << c.nombre;
    ++n;
    const almacen::GastoDelDia dia = almacen::gasto_del_dia();
    EXPECT_EQ(dia.llamadas, n) << c.nombre;
    EXPECT_EQ(dia.tokens_entrada, 1000 * n) << c.nombre;
    EXPECT_EQ(dia.tokens_salida, 100 * n) << c.nombre;
  }
  EXPECT_DOUBLE_EQ(almacen::gasto_del_dia().clp, n * config::costo_clp(1000, 100));
}

TEST_F(IA, LasFallasLleganAlLlamadorSinAnotarNada) {
  struct Caso {
    const char* nombre;
    RespuestaFalsa respuesta;
    std::vector<std::string> en_el_mensaje;
  } casos[] = {
      {"500 del servicio",
       error_servicio(500, "api_error", "Internal server error"),
       {"500", "api_error", "Internal server error"}},
      {"clave rechazada",
       error_servicio(401, "authentication_error", "invalid x-api-key"),
       {"401", "authentication_error", "invalid x-api-key"}},
      {"error sin cuerpo del servicio",
       RespuestaFalsa{502, "<html>Bad gateway</html>", "text/html", {{"retry-after-ms", "1"}}},
       {"502"}},
      {"éxito que no es JSON", RespuestaFalsa{200, "<html>portal</html>", "text/html"}, {"no se pudo leer"}},
      {"éxito que no es objeto", RespuestaFalsa{200, "[]"}, {"no se pudo leer"}},
      {"sin consumo", ok(R"({"type": "message", "content": [], "stop_reason": "end_turn"})"), {"input_tokens"}},
      {"consumo negativo", ok(mensaje(Json::array({texto("{}")}), "end_turn", -5000000, 0)), {"input_tokens"}},
      {"consumo no entero",
       ok(R"({"content": [], "usage": {"input_tokens": 1.5, "output_tokens": 2}})"),
       {"input_tokens"}},
  };
  for (const auto& c : casos) {
    servicio.responder_con([r = c.respuesta](const PeticionRecibida&) { return r; });
    const std::string error = error_de();
    for (const auto& parte : c.en_el_mensaje)
      EXPECT_NE(error.find(parte), std::string::npos) << c.nombre << ": " << error;
    EXPECT_EQ(error.find("<html>"), std::string::npos) << c.nombre;
    EXPECT_EQ(llamadas(), 0) << c.nombre;
  }
}

TEST_F(IA, UnaFallaDeLaRedLlegaAlLlamadorSinAnotarNada) {
  servicio.detener();
  // A password written into the address stays out of the message too.
  poner("ANTHROPIC_BASE_URL", "http://usuario:secreta@127.0.0.1:" + std::to_string(servicio.puerto()));
  const std::string error = error_de();
  EXPECT_NE(error.find("No hubo respuesta del servicio de IA en http://127.0.0.1:"), std::string::npos) << error;
  EXPECT_EQ(error.find("secreta"), std::string::npos) << error;
  EXPECT_EQ(llamadas(), 0);
  // Half a second, then one, each up to a quarter shorter at random.
  ASSERT_EQ(esperas.size(), 2u);
  EXPECT_TRUE(esperas[0] >= 0.375 && esperas[0] <= 0.5) << esperas[0];
  EXPECT_TRUE(esperas[1] >= 0.75 && esperas[1] <= 1.0) << esperas[1];
}

TEST_F(IA, ReintentaLoPasajeroYNadaMas) {
  struct Caso {
    int estado;
    std::vector<std::pair<std::string, std::string>> cabeceras;
    std::size_t intentos;
  } casos[] = {
      {400, {}, 1},
      {401, {}, 1},
      {404, {}, 1},
      {413, {}, 1},
      {408, {}, 3},
      {409, {}, 3},
      {429, {}, 3},
      {500, {}, 3},
      {529, {}, 3},
      {503, {{"x-should-retry", "false"}}, 1},
      {400, {{"x-should-retry", "true"}}, 3},
  };
  for (const auto& c : casos) {
    ServidorHttp s([c](const PeticionRecibida&) {
      auto cab = c.cabeceras;
      cab.emplace_back("retry-after-ms", "1");
      return error_servicio(c.estado, "error", "falla", cab);
    });
    poner("ANTHROPIC_BASE_URL", s.url());
    error_de();
    EXPECT_EQ(s.recibidas().size(), c.intentos) << c.estado;
  }
  EXPECT_EQ(llamadas(), 0);
}

TEST_F(IA, UnReintentoQueResultaSeAnotaUnaVezYRespetaLaEsperaPedida) {
  std::atomic<int> veces = 0;
  servicio.responder_con([&veces](const PeticionRecibida&) {
    if (veces++ == 0) return error_servicio(529, "overloaded_error", "Overloaded", {{"retry-after", "0.3"}});
    return ok(mensaje(Json::array({texto(RESPUESTA_IA)})));
  });
  EXPECT_EQ(ia::clasificar("Factura"), util::leer_json(RESPUESTA_IA));
  EXPECT_EQ(esperas, std::vector<double>{0.3});
  EXPECT_EQ(servicio.recibidas().size(), 2u);
  EXPECT_EQ(llamadas(), 1);
}

// The real wait between attempts sleeps what it was asked.
TEST(Reintento, DuermeLoPedido) {
  const auto inicio = std::chrono::steady_clock::now();
  ia::detalle::_dormir(std::chrono::milliseconds(30));
  EXPECT_GE(std::chrono::steady_clock::now() - inicio, std::chrono::milliseconds(30));
}

TEST_F(IA, ConElTopeAlcanzadoNoSeLlama) {
  // One input token costs a thousandth of a peso at these prices, so spending hits the cap exactly.
  poner("CAPTURA_USD_CLP", "1000");
  struct Caso {
    const char* tope;
    long long tokens;
    const char* mensaje;
  } casos[] = {
      {"500", 500000, "Se llegó al tope diario: $500 de $500. Se reanuda mañana."},
      {"1000000", 1234567800, "Se llegó al tope diario: $1.234.568 de $1.000.000. Se reanuda mañana."},
      {"0", 0, "Se llegó al tope diario: $0 de $0. Se reanuda mañana."},
  };
  for (const auto& c : casos) {
    prueba::CarpetaTemporal otra;
    poner("CAPTURA_DIR_DATOS", otra.ruta.string());
    poner("CAPTURA_TOPE_DIARIO_CLP", c.tope);
    if (c.tokens) almacen::registrar_gasto(c.tokens, 0);
    EXPECT_FALSE(ia::disponible()) << c.tope;
    try {
      ia::clasificar("Factura");
      ADD_FAILURE() << "sin SinPresupuesto con tope " << c.tope;
    } catch (const ia::SinPresupuesto& e) {
      EXPECT_STREQ(e.what(), c.mensaje);
    }
    EXPECT_EQ(llamadas(), c.tokens ? 1 : 0) << c.tope;
  }
  EXPECT_TRUE(servicio.recibidas().empty());
}

TEST_F(IA, BajoElTopeEstaDisponible) {
  poner("CAPTURA_USD_CLP", "1000");
  almacen::registrar_gasto(499999, 0);
  EXPECT_TRUE(ia::disponible());
  EXPECT_TRUE(ia::clasificar("Factura"));  // the call that crosses the cap is made and booked in full
  EXPECT_FALSE(ia::disponible());
}

TEST_F(IA, ApagadaNoTocaNada) {
  for (const char* valor : {"0", "no", ""}) {
    poner("CAPTURA_IA_HABILITADA", valor);
    EXPECT_FALSE(ia::disponible());
    try {
      ia::clasificar("Factura");
      ADD_FAILURE() << "sin IAApagada con " << valor;
    } catch (const ia::IAApagada& e) {
      EXPECT_STREQ(e.what(),
                   "La IA está apagada. Enciéndela con CAPTURA_IA_HABILITADA=1 en el .env solo cuando quieras gastar "
                   "créditos de verdad.");
    }
  }
  EXPECT_TRUE(servicio.recibidas().empty());
  EXPECT_FALSE(std::filesystem::exists(config::BD_LOCAL));  // the ledger was never opened
}

TEST_F(IA, SinClaveOConDireccionMalaNoSeLlama) {
  struct Caso {
    const char* variable;
    const char* valor;  // nullptr: unset
    const char* en_el_mensaje;
  } casos[] = {
      {"ANTHROPIC_API_KEY", nullptr, "ANTHROPIC_API_KEY"},
      {"ANTHROPIC_API_KEY", "", "ANTHROPIC_API_KEY"},
      {"ANTHROPIC_API_KEY", "sk-ant-x\r\nx-otra: 1", "ANTHROPIC_API_KEY"},
      {"ANTHROPIC_BASE_URL", "api.anthropic.com", "ANTHROPIC_BASE_URL"},
      {"ANTHROPIC_BASE_URL", "ftp://127.0.0.1", "ANTHROPIC_BASE_URL"},
  };
  for (const auto& c : casos) {
    if (c.valor)
      poner(c.variable, c.valor);
    else
      quitar(c.variable);
    const std::string error = error_de();
    EXPECT_NE(error.find(c.en_el_mensaje), std::string::npos) << error;
    poner("ANTHROPIC_API_KEY", CLAVE);
    poner("ANTHROPIC_BASE_URL", servicio.url());
  }
  EXPECT_TRUE(servicio.recibidas().empty());
  EXPECT_EQ(llamadas(), 0);
}

TEST_F(IA, LaDireccionBaseAdmiteRutaYBarraFinal) {
  for (const std::string sufijo : {"/", "/proxy", "/proxy//"}) {
    poner("ANTHROPIC_BASE_URL", servicio.url() + sufijo);
    ia::clasificar("Factura");
    EXPECT_EQ(servicio.recibidas().back().ruta, (sufijo == "/" ? "" : "/proxy") + std::string("/v1/messages"));
  }
}

TEST_F(IA, LaClaveNoApareceEnNadaDeLoQueSeMuestra) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  std::string errores;
  // A proxy that echoes the request, key included, with bytes that would drive a terminal.
  servicio.responder_con([](const PeticionRecibida& p) {
    return error_servicio(401, "authentication_error",
                          "\x1b[2Jinvalid x-api-key: " + p.cabecera("x-api-key") +
                              " \xc2\x9b"
                              "31m",
                          {});
  });
  errores += error_de() + "\n";
  servicio.responder_con([](const PeticionRecibida& p) {
    return error_servicio(400, "invalid_request_error" + p.cabecera("x-api-key"), "mal", {});
  });
  errores += error_de() + "\n";
  servicio.responder_con([](const PeticionRecibida&) { return ok(mensaje(Json::array({texto(RESPUESTA_IA)}))); });
  ia::clasificar("Factura");
  const std::string impreso = ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(impreso, "");
  EXPECT_EQ(errores.find(CLAVE), std::string::npos) << errores;
  EXPECT_EQ(errores.find("\x1b"), std::string::npos) << errores;
  EXPECT_EQ(errores.find("\xc2\x9b"), std::string::npos) << errores;
  EXPECT_NE(errores.find("invalid x-api-key: ***"), std::string::npos) << errores;
}

}  // namespace
}  // namespace captura
