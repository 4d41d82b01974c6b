// Optional components that are there but unusable: on every road that needs one, the person reads
// the Spanish message naming the package and then the loader's own reason.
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

// Libraries with the components' file names and none of their functions (see vacia.c).
const std::string FALSAS = CAPTURA_BIBLIOTECAS_FALSAS;

// Builds the ending shared by every expected message. The function's name appears twice, once in
// the Spanish wording and once in the loader's own "undefined symbol" text, so for libpq.so.5 and
// PQconnectStart it gives " (falta la función PQconnectStart: <FALSAS>/libpq.so.5: undefined
// symbol: PQconnectStart)" and a newline.
std::string sin_la_funcion(const std::string& archivo, const std::string& funcion) {
  return " (falta la función " + funcion + ": " + FALSAS + "/" + archivo + ": undefined symbol: " + funcion + ")\n";
}

// One road to a component. The name becomes part of the test's name, so it must be unique and hold
// only letters, digits and underscores.
struct Caso {
  const char* nombre;
  std::vector<std::string> argumentos;
  // Runs on a fresh Mundo just before the command, and supplies whatever the command needs to get
  // as far as loading its library.
  std::function<void(Mundo&)> preparar;
  std::string error;
};

class ComponenteInservible : public testing::TestWithParam<Caso> {};

TEST_P(ComponenteInservible, ElMensajeLlevaElMotivoDelCargador) {
  Mundo m;
  // The loader searches this directory before the system's own, so the library is found even where
  // the real one is installed, and the failure comes from looking up a function.
  m.entorno["LD_LIBRARY_PATH"] = FALSAS;
  GetParam().preparar(m);
  const auto r = m.correr(GetParam().argumentos);
  EXPECT_EQ(r.estado, 1);
  EXPECT_EQ(r.salida, "");
  EXPECT_EQ(r.error, GetParam().error);
}

// A record waiting for its upload, so that the upload really needs the component.
void pendiente(Mundo& m) {
  // SQLite creates a missing database file but not a missing directory, and the schema must be in
  // place before the row is inserted.
  fs::create_directories(m.datos);
  prueba::sql(m.datos / "memoria.db", almacen::detalle::ESQUEMA_LOCAL);
  prueba::sql(m.datos / "memoria.db", prueba::insercion_pendiente({{"uuid", "4a6c1f2e-0000-4000-8000-000000000001"}}));
}

// The fakes lack all the functions, so each row names the one whose lookup fails first; looking
// them up in another order changes the expected text.
INSTANTIATE_TEST_SUITE_P(
    Linux, ComponenteInservible,
    testing::Values(
        Caso{"motor_universal",
             {"ocr", prueba::fuente("muestras/factura.png").string()},
             [](Mundo& m) { m.entorno["CAPTURA_OCR_BACKEND"] = "universal"; },
             "Error: Falta el motor universal. Instálalo con: sudo apt install libtesseract5 tesseract-ocr-spa "
             "tesseract-ocr-eng" +
                 sin_la_funcion("libtesseract.so.5", "TessBaseAPICreate")},
        Caso{"red",
             {"decir", "hola"},
             [](Mundo& m) {
               // No core has to listen here: the expected error is about the library, not about a
               // failed connection.
               m.entorno["ZORVI_NUCLEO_URL"] = "http://127.0.0.1:9";
               m.entorno["ZORVI_INGESTA_TOKEN"] = "tok";
             },
             "Error: Falta libcurl para conectarse por la red. Instálalo con: sudo apt install libcurl4" +
                 sin_la_funcion("libcurl.so.4", "curl_global_init")},
        Caso{"postgres",
             {"sincronizar"},
             [](Mundo& m) {
               m.entorno["CAPTURA_DATABASE_URL"] = "postgresql://captura@127.0.0.1:9/zorvi";
               pendiente(m);
             },
             "Error: Falta el conector de Postgres. Instálalo con: sudo apt install libpq5" +
                 sin_la_funcion("libpq.so.5", "PQconnectStart")},
        Caso{"atajo",
             {"demonio"},
             [](Mundo& m) { m.entorno["DISPLAY"] = ":0"; },
             "Error: Falta libX11 para escuchar el atajo. Instálalo con: sudo apt install libx11-6" +
                 sin_la_funcion("libX11.so.6", "XInitThreads")}),
    [](const auto& i) { return std::string(i.param.nombre); });

}  // namespace
}  // namespace captura
