// What the agent writes: control characters shown as U+FFFD in the terminal forms, JSON and archive
// untouched, a failed write an error, closed standard streams neither hanging nor taken by our files.
#include "captura/almacen/sqlite.h"
#include "captura/util/json.h"
#include "tests/apoyo/apoyo.h"
#include "tests/apoyo/bd.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace captura {
namespace {

namespace fs = std::filesystem;
using prueba::Mundo;
using util::Json;

// An escape that would paint the terminal red, one that would clear it (as C1 CSI), and a bell.
const std::string ROJO = "\x1B[31m";
const std::string BORRAR =
    "\xC2\x9B"
    "2J";
const std::string CAMPANA = "\x07";
const std::string REEMPLAZO = "\uFFFD";

struct Salida : ::testing::Test {
  Mundo m;
  fs::path bd = m.datos / "memoria.db";

  Salida() {
    m.sin = {"DISPLAY", "WAYLAND_DISPLAY"};
    m.entorno["CAPTURA_OCR_BACKEND"] = "tesseract";  // the fake one below reads every image
    m.entorno["CAPTURA_EQUIPO"] = "pc" + ROJO + "ana";
    ocr("Boleta electrónica " + ROJO + "pagada" + BORRAR + " fin" + CAMPANA + "\ttab");
  }

  void ocr(const std::string& texto) {
    prueba::escribir(m.raiz.ruta / "ocr.txt", texto);
    m.programa("tesseract", "cat " + (m.raiz.ruta / "ocr.txt").string());
  }
};

std::size_t cuenta(const std::string& texto, const std::string& parte) {
  std::size_t n = 0;
  for (auto i = texto.find(parte); i != std::string::npos; i = texto.find(parte, i + 1)) ++n;
  return n;
}

// No control character but the line break and the tab reaches the terminal.
void sin_controles(const std::string& texto) {
  for (std::size_t i = 0; i < texto.size(); ++i) {
    const auto b = static_cast<unsigned char>(texto[i]);
    EXPECT_FALSE((b < 0x20 && b != '\n' && b != '\t') || b == 0x7F) << "byte " << int(b) << " en " << texto;
    if (b == 0xC2 && i + 1 < texto.size()) {
      const auto c = static_cast<unsigned char>(texto[i + 1]);
      EXPECT_FALSE(c >= 0x80 && c <= 0x9F) << "C1 en " << texto;
    }
  }
}

TEST_F(Salida, LasFormasDeTerminalMuestranLosControlesComoReemplazo) {
  const std::string imagen = "boleta" + ROJO + ".png";
  const auto captura = m.correr({"capturar", "--imagen", imagen});
  ASSERT_EQ(captura.estado, 0) << captura.error;
  const struct {
    const char* nombre;
    std::vector<std::string> argumentos;
    std::vector<std::string> partes;  // what must show, with the replacement in place
  } casos[] = {
      {"resumen de la captura", {}, {"archivo:boleta" + REEMPLAZO + "[31m.png", "pagada" + REEMPLAZO + "2J"}},
      {"ocr",
       {"ocr", prueba::fuente("muestras/factura.png").string()},
       {REEMPLAZO + "[31mpagada" + REEMPLAZO + "2J fin" + REEMPLAZO + "\ttab"}},
      {"ultimas", {"ultimas"}, {"pagada" + REEMPLAZO + "2J"}},
      {"buscar", {"buscar", "boleta"}, {"pagada" + REEMPLAZO + "2J"}},
      {"estado", {"estado"}, {"  equipo:   pc" + REEMPLAZO + "[31mana / "}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    const auto s = c.argumentos.empty() ? captura : m.correr(c.argumentos);
    EXPECT_EQ(s.estado, 0) << s.error;
    sin_controles(s.salida);
    for (const auto& parte : c.partes) EXPECT_NE(s.salida.find(parte), std::string::npos) << s.salida;
  }
}

// Another program reads the JSON, and the archive keeps what came: both exactly as before.
TEST_F(Salida, ElJsonYElArchivoGuardanElTextoTalCual) {
  const std::string imagen = "boleta" + ROJO + ".png";
  const Json r = util::leer_json(m.correr({"capturar", "--imagen", imagen, "--json"}).salida);
  EXPECT_EQ(r["app"], "archivo:" + imagen);
  EXPECT_NE(r["resumen"].get<std::string>().find(ROJO + "pagada" + BORRAR), std::string::npos);
  EXPECT_EQ(prueba::valor(bd, "SELECT app FROM captura"), "archivo:" + imagen);
  EXPECT_NE(prueba::valor(bd, "SELECT texto FROM captura")->find(CAMPANA), std::string::npos);

  const Json filas = util::leer_json(m.correr({"ultimas", "--json"}).salida);
  EXPECT_EQ(filas.at(0)["app"], "archivo:" + imagen);
  EXPECT_EQ(util::leer_json(m.correr({"estado", "--json"}).salida)["equipo"], "pc" + ROJO + "ana");
  const Json ocr = util::leer_json(m.correr({"ocr", prueba::fuente("muestras/factura.png").string(), "--json"}).salida);
  EXPECT_NE(ocr["resumen"].get<std::string>().find(ROJO), std::string::npos);
}

// The "Error:" line and the refusal of `ocr` quote outside text too.
TEST_F(Salida, LosMensajesTampocoLlevanControles) {
  m.entorno["CAPTURA_OCR_BACKEND"] = "rojo" + ROJO;
  const auto e = m.correr({"capturar", "--imagen", "doc.png"});
  EXPECT_EQ(e.estado, 1);
  EXPECT_EQ(e.error, "Error: Motor de OCR desconocido: rojo" + REEMPLAZO + "[31m\n");
  const auto o = m.correr({"ocr", "no-existe" + ROJO + ".png"});
  EXPECT_EQ(o.estado, 1);
  EXPECT_EQ(o.salida, "No existe: no-existe" + REEMPLAZO + "[31m.png\n");
}

// Runs the agent through the shell, to redirect or close its standard streams.
prueba::Salida por_la_concha(Mundo& m, const std::string& redireccion, const std::vector<std::string>& argumentos) {
  std::vector<std::string> args = {"-c", "exec \"$0\" \"$@\" " + redireccion, CAPTURA_BINARIO};
  args.insert(args.end(), argumentos.begin(), argumentos.end());
  const fs::path binario = m.binario;
  m.binario = "/bin/sh";
  auto s = m.correr(args);
  m.binario = binario;
  return s;
}

// Output that never arrived is no success, whatever the command: the reader got nothing.
TEST_F(Salida, UnaSalidaQueNoSePudoEscribirEsUnError) {
  const std::vector<std::vector<std::string>> comandos = {
      {"ultimas", "--json"},
      {"buscar", "nada"},
      {"estado"},
      {"estado", "--json"},
      {"--help"},
      {"ocr", prueba::fuente("muestras/factura.png").string(), "--json"},
      {"capturar", "--imagen", "x.png", "--json"},
      {"capturar", "--imagen", "x.png"},
      {"decir", "hola"},
  };
  for (const auto& c : comandos) {
    SCOPED_TRACE(testing::PrintToString(c));
    const auto s = por_la_concha(m, "> /dev/full", c);
    EXPECT_EQ(s.estado, 1);
    EXPECT_EQ(s.error.rfind("Error: No se pudo escribir en la salida estándar: ", 0), 0u) << s.error;
    EXPECT_EQ(cuenta(s.error, "\n"), 1u) << s.error;
  }
}

// A closed standard input is an empty one: the dash rule reads nothing and never its own pipe.
TEST_F(Salida, LasEntradasYSalidasCerradasNoTraban) {
  const auto decir = por_la_concha(m, "<&-", {"decir", "-"});
  EXPECT_EQ(decir.estado, 1);
  EXPECT_EQ(decir.salida, "{\"ok\": false, \"error\": \"vac\\u00edo\"}\n");

  const auto capturar = por_la_concha(m, "<&-", {"capturar", "--imagen", "doc.png", "--comentario", "-", "--json"});
  EXPECT_EQ(capturar.estado, 0) << capturar.error;
  EXPECT_FALSE(util::leer_json(capturar.salida)["datos"].contains("comentario"));

  // With standard output closed the archive must not become it, nor the report land in it.
  const auto estado = por_la_concha(m, ">&- 2>&-", {"estado"});
  EXPECT_EQ(estado.estado, 0);
  EXPECT_EQ(prueba::valor(bd, "SELECT count(*) FROM captura"), "1");
}

}  // namespace
}  // namespace captura
