// `ajustes` through the built binary: every setting of the table with the value in effect and
// where it came from (the environment, either settings file, the default), secrets hidden.
#include "captura/config.h"
#include "captura/util/json.h"
#include "tests/apoyo/apoyo.h"

#include <gtest/gtest.h>

#include <map>

namespace captura {
namespace {

namespace fs = std::filesystem;
using prueba::Mundo;

TEST(Ajustes, CadaAjusteConSuValorYSuOrigenSinMostrarSecretos) {
  Mundo m;
  const fs::path propio = m.binario_propio();
  m.entorno["CAPTURA_EQUIPO"] = "pc-ana";
  m.entorno["ZORVI_INGESTA_TOKEN"] = "token-del-dispositivo-123";
  m.entorno["CAPTURA_IA_MAX_TOKENS"] = "512";
  m.sin = {"CAPTURA_USUARIO", "USERNAME", "ANTHROPIC_API_KEY", "ANTHROPIC_BASE_URL", "CAPTURA_NO_CAPTURAR"};
  m.entorno["USER"] = "ana";
  // The home settings file wins over the project's; the environment over both.
  prueba::escribir(m.datos / ".env",
                   "CAPTURA_IA_HABILITADA=1\nCAPTURA_DATABASE_URL=postgresql://u:clave-secreta@db/x\n"
                   "ANTHROPIC_API_KEY=sk-ant-secreta-456\nCAPTURA_EQUIPO=no-gana\n");
  prueba::escribir(propio / ".env", "CAPTURA_IA_HABILITADA=0\nCAPTURA_USD_CLP=1000\n");
  const auto s = m.correr({"ajustes", "--json"});
  ASSERT_EQ(s.estado, 0) << s.error;
  std::map<std::string, util::Json> valor;
  std::map<std::string, std::string> origen;
  std::vector<std::string> claves;
  for (const auto& fila : util::leer_json(s.salida)) {
    claves.push_back(fila["clave"]);
    valor[fila["clave"]] = fila["valor"];
    origen[fila["clave"]] = fila["origen"];
  }
  std::vector<std::string> de_la_tabla;
  for (const config::Ajuste& a : config::ajustes()) de_la_tabla.emplace_back(a.claves.front());
  EXPECT_EQ(claves, de_la_tabla);

  const std::string casa = (m.datos / ".env").string(), proyecto = (propio / ".env").string();
  const std::pair<const char*, util::Json> valores[] = {
      {"CAPTURA_EQUIPO", "pc-ana"},    {"CAPTURA_USUARIO", "ana"},
      {"ZORVI_INGESTA_TOKEN", "***"},  {"CAPTURA_DATABASE_URL", "***"},
      {"ANTHROPIC_API_KEY", "***"},    {"ZORVI_NUCLEO_URL", nullptr},
      {"CAPTURA_IA_HABILITADA", true}, {"CAPTURA_IA_MAX_TOKENS", 512},
      {"CAPTURA_USD_CLP", 1000.0},     {"CAPTURA_TOPE_DIARIO_CLP", 500.0},
      {"ZORVI_TENANT", "malvio"},      {"CAPTURA_NO_CAPTURAR", config::NO_CAPTURAR_POR_DEFECTO}};
  for (const auto& [clave, esperado] : valores) EXPECT_EQ(valor[clave], esperado) << clave;
  const std::pair<const char*, std::string> origenes[] = {{"CAPTURA_EQUIPO", "entorno"},
                                                          {"CAPTURA_USUARIO", "entorno (USER)"},
                                                          {"CAPTURA_IA_HABILITADA", casa},
                                                          {"CAPTURA_DATABASE_URL", casa},
                                                          {"ANTHROPIC_API_KEY", casa},
                                                          {"CAPTURA_USD_CLP", proyecto},
                                                          {"CAPTURA_TOPE_DIARIO_CLP", "por defecto"},
                                                          {"ZORVI_NUCLEO_URL", "por defecto"}};
  for (const auto& [clave, esperado] : origenes) EXPECT_EQ(origen[clave], esperado) << clave;

  // The text form says the same to a person; no secret in either.
  const auto texto = m.correr({"ajustes"});
  ASSERT_EQ(texto.estado, 0) << texto.error;
  EXPECT_NE(texto.salida.find("CAPTURA_IA_HABILITADA      sí  (" + casa + ")\n"), std::string::npos) << texto.salida;
  EXPECT_NE(texto.salida.find("ZORVI_NUCLEO_URL           (sin valor)  (por defecto)\n"), std::string::npos);
  for (const char* secreto : {"token-del-dispositivo-123", "clave-secreta", "sk-ant-secreta-456"}) {
    EXPECT_EQ(texto.salida.find(secreto), std::string::npos) << secreto;
    EXPECT_EQ(s.salida.find(secreto), std::string::npos) << secreto;
  }
}

}  // namespace
}  // namespace captura
