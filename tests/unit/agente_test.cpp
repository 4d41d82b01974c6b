// The capture flow in-process, with a fake tesseract first on PATH: the pipeline result against
// the record stored, the summary and the daemon's notification of it, the upload in the same run.
#include "captura/agente.h"

#include "captura/almacen.h"
#include "captura/config.h"
#include "captura/util/json.h"
#include "captura/util/sistema.h"
#include "tests/apoyo/apoyo.h"
#include "tests/apoyo/servidor_http.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace captura {
namespace {

namespace fs = std::filesystem;
using util::Json;

// Cleared before and after each test, so that neither the developer's shell nor an earlier test
// chooses the data directory, the OCR backend or an upload destination.
const char* const VARIABLES[] = {"CAPTURA_DIR_DATOS",     "CAPTURA_OCR_BACKEND", "CAPTURA_IA_HABILITADA",
                                 "CAPTURA_DATABASE_URL",  "ZORVI_NUCLEO_URL",    "ZORVI_INGESTA_TOKEN",
                                 "CAPTURA_GUARDAR_IMAGEN"};

// Each test has its own folder, data directory and fake tesseract. A test sets the recognised text
// with `texto_ocr`, then runs the real pipeline; the images it names are never created, since the
// fake only prints `ocr.txt`.
class Procesar : public ::testing::Test {
 protected:
  prueba::CarpetaTemporal raiz;
  prueba::VariableDeEntorno path{"PATH"};

  // `config::cargar` comes last because it turns the environment into the configuration the
  // pipeline uses: a variable set after it has no effect until the next load.
  void SetUp() override {
    for (const char* v : VARIABLES) unsetenv(v);
    prueba::programa(raiz.ruta / "bin" / "tesseract", "cat " + (raiz.ruta / "ocr.txt").string());
    // The fake's folder goes first so that it wins over an installed tesseract; the system folders
    // stay because its script needs `cat`.
    path.poner((raiz.ruta / "bin").string() + ":/usr/bin:/bin");
    setenv("CAPTURA_DIR_DATOS", (raiz.ruta / "datos").c_str(), 1);
    setenv("CAPTURA_OCR_BACKEND", "tesseract", 1);
    config::cargar();
  }
  // Without the reload, the configuration would keep pointing at this test's temporary folder
  // after the variables are gone.
  void TearDown() override {
    for (const char* v : VARIABLES) unsetenv(v);
    config::cargar();
  }
  void texto_ocr(const std::string& texto) { prueba::escribir(raiz.ruta / "ocr.txt", texto); }
};

TEST_F(Procesar, UnaImagenDaElResultadoQueSeGuarda) {
  // The amount has no "total" label and uses a dot for thousands, which is what the `datos`
  // expected below depend on. The final newline is there to be trimmed.
  texto_ocr("Boleta electrónica\nCompañía del Sur $ 5.990\n");
  ::testing::internal::CaptureStdout();
  // Stdout is captured around this call to show that `verboso = false` prints nothing at all. The
  // untidy path and the padded comment check the clean-up of both.
  const agente::Resultado r =
      agente::procesar({.verboso = false, .imagen = "carpeta//./doc.png", .comentario = "  pagar el lunes \n"});
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");

  EXPECT_EQ(r.tipo, "boleta");
  EXPECT_EQ(r.origen, "reglas");
  EXPECT_EQ(r.app, "archivo:doc.png");
  EXPECT_EQ(r.motor_ocr, "tesseract");
  // 18 for the first line, 1 for the newline between them and 24 for the second; in bytes it would
  // be 46, since ó, ñ and í take two each in UTF-8.
  EXPECT_EQ(r.caracteres, 43);  // code points of the trimmed text, not bytes
  EXPECT_EQ(r.resumen, "Boleta electrónica");
  // "5.990" is read as 5990 and, being the largest amount, becomes the total, with `total_origen`
  // saying so. The user's comment is added last, without its outer spaces and newline.
  EXPECT_EQ(util::json_linea(r.datos),
            R"J({"montos": [5990], "total": 5990, "total_origen": "monto mayor (sin etiqueta)", "comentario": )J"
            R"J("pagar el lunes"})J");

  // Asks for more than one record, so that a capture saved twice would fail the size check.
  const auto registros = almacen::ultimas(5);
  ASSERT_EQ(registros.size(), 1u);
  const almacen::Registro& g = registros[0];
  EXPECT_EQ(g["uuid"], r.uuid);
  EXPECT_EQ(g["tipo"], r.tipo);
  EXPECT_EQ(g["confianza"].get<double>(), r.confianza);
  EXPECT_EQ(g["resumen"], r.resumen);
  EXPECT_EQ(almacen::datos_de(g), r.datos);
  EXPECT_EQ(g["app"], r.app);
  EXPECT_EQ(g["origen"], r.origen);
  EXPECT_EQ(g["ruta_imagen"], "carpeta/doc.png");  // as given, tidied, never resolved
  // No destination is configured here, so the record stays pending.
  EXPECT_EQ(g["sincronizado"], 0);
}

TEST_F(Procesar, SinTextoAvisaYQuedaComoOtro) {
  // Only whitespace: trimmed, it counts as 0 characters, which brings the warning and an empty
  // summary, printed as a line of just its indent.
  texto_ocr(" \n ");
  ::testing::internal::CaptureStdout();
  const agente::Resultado r = agente::procesar({.imagen = "vacia.png"});
  // A file: the screen's permission hint does not apply.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "⚠ La captura salió sin texto.\n"
            "✓ otro  (0% de confianza, por reglas)\n"
            "  \n"
            "  0 caracteres desde archivo:vacia.png, motor tesseract\n");
  EXPECT_EQ(r.tipo, "otro");
  EXPECT_EQ(r.confianza, 0.0);
  // Still an empty object, not null.
  EXPECT_EQ(r.datos, Json::object());
}

TEST_F(Procesar, ConElNucleoComoDestinoSubeEnLaMismaCorrida) {
  prueba::ServidorHttp nucleo;
  setenv("ZORVI_NUCLEO_URL", nucleo.url().c_str(), 1);
  setenv("ZORVI_INGESTA_TOKEN", "tok", 1);
  // `SetUp` has already loaded the configuration, so the server's address and token need a second
  // load to count.
  config::cargar();
  texto_ocr("Boleta electrónica");
  const agente::Resultado r = agente::procesar({.verboso = false, .imagen = "doc.png"});
  // Read without waiting: the upload must have finished by the time `procesar` returns.
  const auto recibidas = nucleo.recibidas();
  ASSERT_EQ(recibidas.size(), 1u);
  EXPECT_EQ(recibidas[0].ruta, "/api/documentos");
  // The local uuid travels as `externoId`, which ties the uploaded document to its record.
  EXPECT_EQ(util::leer_json(recibidas[0].cuerpo)["externoId"], r.uuid);
  // The accepted upload must also be marked in the archive, or the record would still count as
  // pending.
  EXPECT_EQ(almacen::pendientes_de_sincronia(), 0);
}

struct CasoResumen {
  double confianza;
  Json datos;
  const char* porcentaje;
  const char* tercera;  // nullptr: no third line
};

// The percentage rounds half to even on the product's binary value; lists that repeat other keys
// stay out, other values show as plain text.
TEST(Imprimir, PorcentajeYDatosComoTextoPlano) {
  // 0.125 gives 12.5 and goes down to the even 12, while 0.135 gives 13.5 and goes up to 14;
  // rounding halves up would turn 0.005 into 1%. A string keeps its zeros and loses its quotes
  // (`007`), and a list other than the omitted ones is shown as JSON.
  const CasoResumen casos[] = {
      {0.125, Json::object(), "12%", nullptr},
      {0.135, Json::object(), "14%", nullptr},
      {0.285, Json::object(), "28%", nullptr},
      {0.005, Json::object(), "0%", nullptr},
      {0.995, Json::object(), "100%", nullptr},
      {0.615, Json::object(), "62%", nullptr},
      {0.5, Json{{"ruts", {"1-9"}}, {"montos", {5}}, {"correos", {"a@b.cl"}}}, "50%", nullptr},
      {0.5, Json{{"ruts", {"1-9"}}, {"folio", "007"}, {"total", 1487500}, {"uf", "1.234,56"}}, "50%",
       "  folio=007  total=1487500  uf=1.234,56"},
      {0.5, Json{{"tasa", 0.19}, {"pagado", true}, {"lista", {1, "a"}}, {"nada", nullptr}}, "50%",
       R"(  tasa=0.19  pagado=true  lista=[1, "a"]  nada=null)"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.confianza);
    const agente::Resultado r{.uuid = "u",
                              .tipo = "factura",
                              .confianza = c.confianza,
                              .resumen = "Una factura",
                              .datos = c.datos,
                              .app = "Visor",
                              .origen = "reglas",
                              .motor_ocr = "tesseract",
                              .caracteres = 42};
    ::testing::internal::CaptureStdout();
    agente::detalle::_imprimir(r);
    const std::string salida = ::testing::internal::GetCapturedStdout();
    // The whole output is compared, so a blank third line where `tercera` is null would fail too.
    EXPECT_EQ(salida, std::string("✓ factura  (") + c.porcentaje + " de confianza, por reglas)\n  Una factura\n" +
                          (c.tercera ? std::string(c.tercera) + "\n" : "") +
                          "  42 caracteres desde Visor, motor tesseract\n");
  }
}

// `nombre` becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores.
struct CasoAviso {
  const char* nombre;
  agente::Resultado resultado;
  const char* titulo;
  const char* cuerpo;
};

class AvisoDeCaptura : public testing::TestWithParam<CasoAviso> {};

TEST_P(AvisoDeCaptura, DiceElTipoElResumenYLosDatosPrincipales) {
  const util::Notificacion a = agente::notificacion_de_captura(GetParam().resultado);
  EXPECT_EQ(a.titulo, GetParam().titulo);
  EXPECT_EQ(a.cuerpo, GetParam().cuerpo);
  EXPECT_FALSE(a.es_error);
}

// The default of 80 characters stands for a capture with text; passing 0 selects the no-text
// message.
agente::Resultado resultado(const char* tipo, const char* resumen, Json datos, int caracteres = 80) {
  return {.uuid = "u",
          .tipo = tipo,
          .confianza = 1.0,
          .resumen = resumen,
          .datos = std::move(datos),
          .app = "archivo",
          .origen = "reglas",
          .motor_ocr = "tesseract",
          .caracteres = caracteres};
}

// The body is the summary, then a line with the RUT and total joined by " · "; an empty part
// leaves no blank line. 1487500 becomes "$1.487.500", and 950.0 in CLP loses its decimals. With
// neither summary nor data, the character count decides between "Sin datos reconocidos." and "La
// captura salió sin texto."
INSTANTIATE_TEST_SUITE_P(
    Resultados, AvisoDeCaptura,
    testing::Values(CasoAviso{"factura",
                              resultado("factura", "Factura N° 4521",
                                        {{"ruts", {"76123456-0"}}, {"rut", "76123456-0"}, {"total", 1487500}}),
                              "Captura guardada: factura", "Factura N° 4521\nRUT 76123456-0 · total $1.487.500"},
                    CasoAviso{"solo_total", resultado("boleta", "", {{"total", 15000}}), "Captura guardada: boleta",
                              "total $15.000"},
                    CasoAviso{"total_de_la_ia_con_decimales",
                              resultado("factura", "Compra", {{"total", 1234.5}, {"moneda", "USD"}}),
                              "Captura guardada: factura", "Compra\ntotal 1.234.50 USD"},
                    CasoAviso{"total_de_la_ia_en_pesos",
                              resultado("factura", "Compra", {{"total", 950.0}, {"moneda", "CLP"}}),
                              "Captura guardada: factura", "Compra\ntotal $950"},
                    CasoAviso{"sin_datos", resultado("correo", "Reunión del lunes", Json::object()),
                              "Captura guardada: correo", "Reunión del lunes"},
                    CasoAviso{"nada_reconocido", resultado("otro", "", Json::object()), "Captura guardada: otro",
                              "Sin datos reconocidos."},
                    CasoAviso{"sin_texto", resultado("otro", "", Json::object(), 0), "Captura guardada: otro",
                              "La captura salió sin texto."}),
    [](const auto& i) { return std::string(i.param.nombre); });

}  // namespace
}  // namespace captura
