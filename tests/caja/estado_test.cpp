// `estado` through the built binary: the whole text report and the status object on a fresh
// computer, the upload target as configured, counts and spending from a planted archive, failures.
#include "captura/util/sistema.h"
#include "tests/apoyo/apoyo.h"
#include "tests/apoyo/bd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <map>
#include <regex>
#include <sys/stat.h>

namespace captura {
namespace {

using prueba::Mundo;
using prueba::sql;

// The final newline of a report adds no element, while an empty line inside it does: "a\n\nb\n"
// gives "a", "", "b". On an unterminated last line `fin` is npos, and substr cuts the oversized
// count at the end of the text.
std::vector<std::string> lineas(const std::string& texto) {
  std::vector<std::string> v;
  std::size_t i = 0;
  while (i < texto.size()) {
    const auto fin = texto.find('\n', i);
    v.push_back(texto.substr(i, fin - i));
    if (fin == std::string::npos) break;
    i = fin + 1;
  }
  return v;
}

// Today's date in local time, as the key for a planted spending row. strftime returns the number
// of characters written, ten here, and that becomes the string's length.
std::string hoy() {
  const std::time_t t = std::time(nullptr);
  std::tm p{};
  localtime_r(&t, &p);
  char b[16];
  return std::string(b, std::strftime(b, sizeof b, "%Y-%m-%d", &p));
}

// Permission bits as three octal digits, such as "600"; the mask drops the file type and the
// set-id bits. If stat fails, the answer is a text no mode can equal, so a missing file shows up
// as a readable mismatch.
std::string modo(const std::filesystem::path& p) {
  struct stat st {};
  if (stat(p.c_str(), &st) != 0) return "no existe";
  char b[8];
  std::snprintf(b, sizeof b, "%03o", static_cast<unsigned>(st.st_mode & 0777));
  return b;
}

// Fixes whatever would vary between computers, so the tests can compare whole reports literally.
// Each test gets its own Mundo, and the variables set here reach the binary when `correr` launches
// it.
class Estado : public ::testing::Test {
 protected:
  Mundo m;
  void SetUp() override {
    m.entorno["CAPTURA_EQUIPO"] = "pc-ana";
    m.entorno["CAPTURA_USUARIO"] = "ana";
    // A Linux computer with tesseract on the search path and without the universal engine.
    m.entorno["PATH"] = m.bin.string();
    // It recognizes nothing and just exits with 0, which is enough for the report to tick
    // tesseract and choose it.
    m.programa("tesseract", "exit 0");
    m.entorno["LD_PRELOAD"] = CAPTURA_SIN_COMPONENTES;
    m.entorno["CAPTURA_PRUEBA_SIN"] = "tesseract";
  }
  // Names the archive without creating it; a test that plants rows must run the binary once first.
  std::filesystem::path bd() const { return m.datos / "memoria.db"; }
};

TEST_F(Estado, UnComputadorNuevoMuestraElInformeCompletoYCreaElArchivoCerrado) {
  // Under this mask, folders and files created with the usual modes would come out as 755 and 644.
  // The 700 and 600 expected below therefore have to come from the program itself. Launched
  // processes inherit the mask.
  umask(022);
  const auto r = m.correr({"estado"});
  ASSERT_EQ(r.estado, 0) << r.error;
  EXPECT_EQ(r.error, "");
  auto l = lineas(r.salida);
  ASSERT_GT(l.size(), 3u);
  // The runtime's label and version, with the value from the 13th column like the lines around it.
  EXPECT_TRUE(std::regex_match(l[2], std::regex(R"(  [^ ]+: +(GCC|Clang|MSVC) \S.*)"))) << l[2];
  // Index 12 counts from zero. "  sistema:  " is also twelve characters long, so both values start
  // in the same column.
  EXPECT_EQ(l[2].find_first_not_of(' ', l[2].find(':') + 1), 12u) << l[2];
  // The label and version depend on the compiler, so once checked they give way to a fixed text
  // and the rest can be compared as one vector.
  l[2] = "(runtime)";
  const std::vector<std::string> esperado = {
      "EQUIPO",
      "  sistema:  " + util::nombre_sistema() + " " + util::version_sistema(),
      "(runtime)",
      "  equipo:   pc-ana / ana",
      "",
      "OCR",
      "  elegido:  tesseract",
      "  · apple",
      "  · windows",
      "  ✓ tesseract",
      "  · universal",
      "  · pdf",
      "  ✓ timbre",
      "  ✓ xml",
      "  ✓ firma",
      "",
      "GUARDADO",
      "  local:    " + bd().string(),
      "  destino:  SIN CONFIGURAR (todo queda local)",
      "  pendientes de subir: 0",
      "",
      "IA",
      "  habilitada: no (apagada, costo cero)",
      "  modelo:     claude-haiku-4-5",
      "  tope hoy:   $500",
      "  gastado:    $0.00 en 0 llamadas",
  };
  EXPECT_EQ(l, esperado);
  EXPECT_EQ(modo(m.datos), "700");
  EXPECT_EQ(modo(bd()), "600");

  // With the folder gone, the JSON form also starts from nothing, and the last mode check proves
  // that it creates a closed archive too.
  std::filesystem::remove_all(m.datos);
  const auto j = m.correr({"estado", "--json"});
  EXPECT_EQ(j.estado, 0) << j.error;
  // Compared byte for byte: key order, spacing, amounts written as 500.0 and 0.0, and the closing
  // newline are all part of the contract with the reading program.
  EXPECT_EQ(
      j.salida,
      R"({"equipo": "pc-ana", "usuario": "ana", "ocr": "tesseract", "destino": "local", )"
      R"("destinoDetalle": "todo queda en este computador", "subeComo": "", "pendientes": 0, "porTipo": [], )"
      R"("total": 0, "iaHabilitada": false, "iaModelo": "claude-haiku-4-5", "topeDiario": 500.0, )"
      R"("gastado": 0.0, "llamadas": 0, "componentes": {"xml": {"disponible": true}, "firma": {"disponible": true}}})"
      "\n");
  EXPECT_EQ(modo(bd()), "600");
}

// With the planted program removed, tesseract is still the chosen engine but loses its tick:
// choice and availability are reported separately.
TEST_F(Estado, SinTesseractNiMotorUniversalSeEligeElNativoAunqueFalte) {
  std::filesystem::remove(m.bin / "tesseract");
  const auto l = lineas(m.correr({"estado"}).salida);
  ASSERT_GT(l.size(), 10u);
  EXPECT_EQ(std::vector<std::string>(l.begin() + 6, l.begin() + 11),
            (std::vector<std::string>{"  elegido:  tesseract", "  · apple", "  · windows", "  · tesseract",
                                      "  · universal"}));
}

TEST_F(Estado, ElDestinoSigueLaConfiguracionSinMostrarSecretos) {
  const std::string url = "https://nucleo.zorvi.cl";
  // `entorno` is laid over the fixture's variables. `json` is a fragment of the status object, not
  // the whole of it.
  struct Caso {
    std::map<std::string, std::string> entorno;
    std::vector<std::string> texto;  // the target's lines in the text form
    std::string json;                // destino, destinoDetalle and subeComo
  };
  // A token alone leaves the target local, and an identity alone shows in `subeComo` but adds no
  // text line. The database address wins when the URL comes without a token; with both, the URL
  // wins. An empty tenant stays empty instead of falling back to "malvio".
  const Caso casos[] = {
      {{},
       {"  destino:  SIN CONFIGURAR (todo queda local)"},
       R"("destino": "local", "destinoDetalle": "todo queda en este computador", "subeComo": "")"},
      {{{"ZORVI_INGESTA_TOKEN", "secreto-123"}},
       {"  destino:  SIN CONFIGURAR (todo queda local)"},
       R"("destino": "local", "destinoDetalle": "todo queda en este computador", "subeComo": "")"},
      {{{"ZORVI_IDENTIDAD", "correo:ana@x.cl"}},
       {"  destino:  SIN CONFIGURAR (todo queda local)"},
       R"("destino": "local", "destinoDetalle": "todo queda en este computador", "subeComo": "correo:ana@x.cl")"},
      {{{"ZORVI_NUCLEO_URL", url}, {"CAPTURA_DATABASE_URL", "postgres://u:clave-bd@h/db"}},
       {"  destino:  Postgres directo (sin pasar por Zorvi)"},
       R"("destino": "postgres", "destinoDetalle": "directo, sin pasar por Zorvi", "subeComo": "")"},
      {{{"ZORVI_NUCLEO_URL", url},
        {"ZORVI_INGESTA_TOKEN", "secreto-123"},
        {"CAPTURA_DATABASE_URL", "postgres://u:clave-bd@h/db"}},
       {"  destino:  Zorvi (" + url + " · empresa malvio)",
        "  sube como: sin identificar (pon ZORVI_IDENTIDAD para que sepa de quién es)"},
       R"("destino": "zorvi", "destinoDetalle": ")" + url + R"( · malvio", "subeComo": "")"},
      {{{"ZORVI_NUCLEO_URL", url},
        {"ZORVI_INGESTA_TOKEN", "secreto-123"},
        {"ZORVI_TENANT", ""},
        {"ZORVI_IDENTIDAD", "rut:12.345.678-5"}},
       {"  destino:  Zorvi (" + url + " · empresa )", "  sube como: rut:12.345.678-5"},
       R"("destino": "zorvi", "destinoDetalle": ")" + url + R"( · ", "subeComo": "rut:12.345.678-5")"},
  };
  for (const Caso& c : casos) {
    Mundo w;
    // The copied PATH still points at the fixture's folder, so it is set again below to the folder
    // of this case's own tesseract. The case's variables go in after the copy, so that they
    // prevail.
    w.entorno = m.entorno;
    for (const auto& [k, v] : c.entorno) w.entorno[k] = v;
    w.programa("tesseract", "exit 0");
    w.entorno["PATH"] = w.bin.string();
    SCOPED_TRACE(c.texto.front());

    const auto r = w.correr({"estado"});
    EXPECT_EQ(r.estado, 0) << r.error;
    const auto l = lineas(r.salida);
    const auto desde = std::find(l.begin(), l.end(), "GUARDADO");
    // The offset 2 skips the heading and the "local" line. The comparison is strict because the
    // line after the expected ones is read as well.
    ASSERT_LT(desde + 2 + c.texto.size(), l.end());
    EXPECT_EQ(std::vector<std::string>(desde + 2, desde + 2 + static_cast<long>(c.texto.size())), c.texto);
    // Requiring the pending count right after the target catches an unexpected "sube como" line in
    // the cases that list only one.
    EXPECT_EQ(*(desde + 2 + static_cast<long>(c.texto.size())), "  pendientes de subir: 0");

    const auto j = w.correr({"estado", "--json"});
    EXPECT_EQ(j.estado, 0) << j.error;
    // Anchoring the fragment between `ocr` and `pendientes` leaves no room for another key among
    // the target's three.
    EXPECT_NE(j.salida.find(R"("ocr": "tesseract", )" + c.json + R"(, "pendientes": 0)"), std::string::npos)
        << j.salida;
    // Both secrets are searched for in every case and in both forms, including the cases that
    // configure only one or neither.
    for (const char* secreto : {"secreto-123", "clave-bd"}) {
      EXPECT_EQ(r.salida.find(secreto), std::string::npos);
      EXPECT_EQ(j.salida.find(secreto), std::string::npos);
    }
  }
}

TEST_F(Estado, CuentaCadaTipoEnTodoEstadoYElGastoDeHoy) {
  // The first run creates the archive and its tables, which the inserts below need.
  ASSERT_EQ(m.correr({"estado", "--json"}).estado, 0);
  // Only a and d have `sincronizado` 0, so two are pending, yet the counts by type take in every
  // state: factura is 3 from a, b and c. The 9999.0 of the old date must stay out of today's
  // spending.
  sql(bd(),
      "INSERT INTO captura (uuid, creado_en, tipo, sincronizado) VALUES "
      "('a', 'x', 'factura', 0), ('b', 'x', 'factura', 1), ('c', 'x', 'factura', 2), ('d', 'x', 'boleta', 0), "
      "('e', 'x', NULL, 2), ('f', 'x', 'conversacion', 1);"
      "INSERT INTO gasto_ia VALUES ('2000-01-01', 9, 9, 9, 9999.0), ('" +
          hoy() + "', 3, 3000, 600, 1234.5)");
  m.entorno["CAPTURA_IA_HABILITADA"] = "sí";
  m.entorno["CAPTURA_IA_MODELO"] = "claude-otro";
  m.entorno["CAPTURA_TOPE_DIARIO_CLP"] = "1500";

  const auto r = m.correr({"estado"});
  ASSERT_EQ(r.estado, 0) << r.error;
  const auto l = lineas(r.salida);
  // Finding this exact line is itself the check on the pending count; everything after it is then
  // compared to the end.
  const auto desde = std::find(l.begin(), l.end(), "  pendientes de subir: 2");
  ASSERT_NE(desde, l.end()) << r.salida;
  // The limit prints without decimals, 1500 as $1.500, and the spending with two, 1234.5 as
  // $1.234.50. The record whose type is NULL appears as "(sin tipo)" here and as null in the JSON.
  EXPECT_EQ(std::vector<std::string>(desde, l.end()), (std::vector<std::string>{
                                                          "  pendientes de subir: 2",
                                                          "    factura        3",
                                                          "    boleta         1",
                                                          "    conversacion   1",
                                                          "    (sin tipo)     1",
                                                          "",
                                                          "IA",
                                                          "  habilitada: SÍ, gasta créditos",
                                                          "  modelo:     claude-otro",
                                                          "  tope hoy:   $1.500",
                                                          "  gastado:    $1.234.50 en 3 llamadas",
                                                      }));

  const auto j = m.correr({"estado", "--json"});
  EXPECT_EQ(j.estado, 0) << j.error;
  // The total of 6 is 3 + 1 + 1 + 1, untyped record included. The fragment runs through the
  // closing brace and newline.
  EXPECT_NE(
      j.salida.find(
          R"("pendientes": 2, "porTipo": [{"tipo": "factura", "cuenta": 3}, {"tipo": "boleta", "cuenta": 1}, )"
          R"({"tipo": "conversacion", "cuenta": 1}, {"tipo": null, "cuenta": 1}], "total": 6, )"
          R"("iaHabilitada": true, "iaModelo": "claude-otro", "topeDiario": 1500.0, "gastado": 1234.5, "llamadas": 3, )"
          R"("componentes": {"xml": {"disponible": true}, "firma": {"disponible": true}}})"
          "\n"),
      std::string::npos)
      << j.salida;
}

TEST_F(Estado, UnArchivoQueNoSePuedeAbrirSeInformaSinSalida) {
  // `preparar` receives the Mundo because each run builds a new one. `error` is only the beginning
  // of the message, since a path can follow it.
  struct Caso {
    const char* nombre;
    std::function<void(Mundo&)> preparar;
    std::string error;
  };
  // Two hundred 'x' bytes lack the header that SQLite looks for at the start of a database, so it
  // refuses the file.
  const Caso casos[] = {
      {"carpeta de datos que es un archivo", [](Mundo& w) { prueba::escribir(w.datos, "x"); },
       "Error: No se pudo crear la carpeta "},
      {"archivo que no es una base de datos",
       [](Mundo& w) { prueba::escribir(w.datos / "memoria.db", std::string(200, 'x')); },
       "Error: file is not a database\n"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    for (const auto& args : {std::vector<std::string>{"estado"}, {"estado", "--json"}}) {
      // A new Mundo for each form, so the second does not meet what the first left behind.
      Mundo w;
      c.preparar(w);
      const auto r = w.correr(args);
      EXPECT_EQ(r.estado, 1);
      EXPECT_EQ(r.salida, "");
      // rfind with position 0 can only match at the very start, which makes it a prefix test.
      EXPECT_EQ(r.error.rfind(c.error, 0), 0u) << r.error;
    }
  }
}

}  // namespace
}  // namespace captura
