// `captura ocr` end to end: both engines on the bundled samples, the choice on Linux and the fallbacks
// both ways, the engines' messages without them, bad paths, and both output forms byte for byte.
#include "captura/util/json.h"
#include "tests/apoyo/apoyo.h"

#include <gtest/gtest.h>

namespace captura {
namespace {

namespace fs = std::filesystem;
using prueba::Mundo;
using util::Json;

struct Muestra {
  const char* archivo;
  const char* tipo;
  const char* rut;                 // nullptr when none is expected
  long long total;                 // 0 when none is expected
  bool total_por_columnas = true;  // the bare command, reading column by column, still gets it
};

const Muestra MUESTRAS[] = {
    {"factura", "factura", "76123456-0", 1487500},
    {"boleta", "boleta", "15234876-2", 431250},
    // The command reads the voucher's labels and values as two columns, so "Monto transferido"
    // loses its amount and the balance box's becomes the largest; the universal engine keeps
    // the rows.
    {"transferencia", "transferencia", "12345678-5", 350000, false},
    {"correo", "correo", nullptr, 0},
    {"chat", "conversacion", nullptr, 0},
};

std::string muestra(const std::string& nombre) { return prueba::fuente("muestras/" + nombre + ".png").string(); }

void comprobar(const Json& j, const Muestra& m, bool por_columnas = false) {
  EXPECT_EQ(j["tipo"], m.tipo);
  if (m.rut) {
    EXPECT_EQ(j["datos"]["rut"], m.rut);
  }
  if (m.total && (m.total_por_columnas || !por_columnas)) {
    EXPECT_EQ(j["datos"]["total"], m.total);
  }
}

class ConMotor : public ::testing::TestWithParam<const char*> {};

// What the desktop application reads: kind, RUT and total right on every sample.
TEST_P(ConMotor, LeeLasMuestras) {
  Mundo m;
  m.entorno["CAPTURA_OCR_BACKEND"] = GetParam();
  for (const auto& mu : MUESTRAS) {
    SCOPED_TRACE(mu.archivo);
    const auto r = m.correr({"ocr", muestra(mu.archivo), "--json"});
    ASSERT_EQ(r.estado, 0) << r.error;
    EXPECT_EQ(r.error, "");
    const Json j = util::leer_json(r.salida);
    comprobar(j, mu, std::string(GetParam()) == "tesseract");
    EXPECT_EQ(j["motor"], GetParam());
  }
}

INSTANTIATE_TEST_SUITE_P(Motores, ConMotor, ::testing::Values("tesseract", "universal"),
                         [](const auto& i) { return std::string(i.param); });

TEST(ComandoOcr, LaLineaJsonTieneExactamenteSeisClaves) {
  Mundo m;
  const auto r = m.correr({"ocr", muestra("factura"), "--json"});
  ASSERT_EQ(r.estado, 0) << r.error;
  ASSERT_EQ(r.salida.find('\n'), r.salida.size() - 1) << "una sola línea";
  const Json j = util::leer_json(r.salida);
  std::vector<std::string> claves;
  for (const auto& [k, v] : j.items()) claves.push_back(k);
  EXPECT_EQ(claves, (std::vector<std::string>{"tipo", "confianza", "datos", "resumen", "caracteres", "motor"}));
  EXPECT_EQ(j["motor"], "universal");  // chosen first on Linux
  EXPECT_TRUE(j["confianza"].is_number_float());
  EXPECT_EQ(j["resumen"].get<std::string>().rfind("Factura Electrónica N° 4512 - ", 0), 0u) << j["resumen"];
  EXPECT_EQ(util::json_linea(j) + "\n", r.salida);  // the common one-line form
  // Nothing was stored: the data directory was not even made.
  EXPECT_FALSE(fs::exists(m.datos));
}

TEST(ComandoOcr, UnTesseractQueFallaCaeAlUniversalYSeAnotaTesseract) {
  Mundo m;
  m.entorno["CAPTURA_OCR_BACKEND"] = "tesseract";
  m.programa("tesseract", "echo 'no leo' >&2; exit 1");
  const auto r = m.correr({"ocr", muestra("factura"), "--json"});
  ASSERT_EQ(r.estado, 0) << r.error;
  const Json j = util::leer_json(r.salida);
  comprobar(j, MUESTRAS[0]);
  EXPECT_EQ(j["motor"], "tesseract");
}

// The choice on Linux: the universal engine first, the tesseract command when the library is
// missing or when the universal engine, so chosen, cannot read; never the other way round when
// the engine was asked for by name.
TEST(ComandoOcr, EleccionEnLinuxYRespaldoDelComando) {
  struct Caso {
    const char* nombre;
    const char* motor;    // CAPTURA_OCR_BACKEND, or nullptr for the automatic choice
    bool sin_biblioteca;  // libtesseract hidden from the agent
    bool sin_idiomas;     // the library loads, its language data is not there
    bool con_comando;     // a fake tesseract on PATH, the only one
    const char* salida;   // what the JSON line's "resumen" and "motor" say, or nullptr
    const char* error;
  };
  const std::string sin_idiomas =
      "Error: El motor universal no encontró los datos de los idiomas spa+eng. Instálalos con: sudo apt install "
      "libtesseract5 tesseract-ocr-spa tesseract-ocr-eng\n";
  const Caso casos[] = {
      {"la biblioteca gana al comando", nullptr, false, false, true, "universal", ""},
      {"sin la biblioteca, el comando", nullptr, true, false, true, "tesseract", ""},
      {"sin idiomas, el comando lee en su lugar", nullptr, false, true, true, "universal", ""},
      {"sin idiomas ni comando", nullptr, false, true, false, nullptr, sin_idiomas.c_str()},
      {"pedido por nombre no cae al comando", "universal", false, true, true, nullptr, sin_idiomas.c_str()},
      {"el comando pedido por nombre", "tesseract", false, false, true, "tesseract", ""},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    Mundo m;
    m.entorno["PATH"] = m.bin.string();
    if (c.motor) m.entorno["CAPTURA_OCR_BACKEND"] = c.motor;
    if (c.con_comando) m.programa("tesseract", "echo 'Leído por el comando de tesseract'");
    if (c.sin_biblioteca) {
      m.entorno["LD_PRELOAD"] = CAPTURA_SIN_COMPONENTES;
      m.entorno["CAPTURA_PRUEBA_SIN"] = "libtesseract";
    }
    if (c.sin_idiomas) {
      fs::create_directories(m.raiz.ruta / "sin-idiomas");
      m.entorno["TESSDATA_PREFIX"] = (m.raiz.ruta / "sin-idiomas").string();
    }
    const auto r = m.correr({"ocr", muestra("factura"), "--json"});
    EXPECT_EQ(r.error, c.error);  // the library's own messages never show
    if (!c.salida) {
      EXPECT_EQ(r.estado, 1);
      continue;
    }
    ASSERT_EQ(r.estado, 0) << r.error;
    const Json j = util::leer_json(r.salida);
    EXPECT_EQ(j["motor"], c.salida);
    const bool del_comando = c.sin_biblioteca || c.sin_idiomas || std::string(c.salida) == "tesseract";
    EXPECT_EQ(j["resumen"] == "Leído por el comando de tesseract", del_comando) << j["resumen"];
  }
}

TEST(ComandoOcr, ErroresDeLosMotores) {
  struct Caso {
    const char* motor;  // CAPTURA_OCR_BACKEND, or nullptr for the automatic choice
    bool sin_componentes;
    const char* error;
  };
  const Caso casos[] = {
      {"nada", false, "Error: Motor de OCR desconocido: nada\n"},
      {" Nada ", false, "Error: Motor de OCR desconocido: nada\n"},
      {"", false, "Error: Motor de OCR desconocido: \n"},
      {nullptr, true, "Error: Falta tesseract. Instálalo con: sudo apt install tesseract-ocr tesseract-ocr-spa\n"},
      {"universal", true,
       "Error: Falta el motor universal. Instálalo con: sudo apt install libtesseract5 tesseract-ocr-spa "
       "tesseract-ocr-eng\n"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.motor ? c.motor : "auto");
    Mundo m;
    if (c.motor) m.entorno["CAPTURA_OCR_BACKEND"] = c.motor;
    if (c.sin_componentes) {
      // A computer without tesseract: neither the program on PATH nor the library.
      m.entorno["PATH"] = m.bin.string();
      m.entorno["LD_PRELOAD"] = CAPTURA_SIN_COMPONENTES;
      m.entorno["CAPTURA_PRUEBA_SIN"] = "tesseract";
    }
    for (const char* json : {"--json", ""}) {
      std::vector<std::string> args{"ocr", muestra("factura")};
      if (*json) args.push_back(json);
      const auto r = m.correr(args);
      EXPECT_EQ(r.estado, 1);
      EXPECT_EQ(r.salida, "");
      EXPECT_EQ(r.error, c.error);
    }
  }
}

TEST(ComandoOcr, UnaCarpetaPasaLaPruebaDeExistenciaYFallaElOcr) {
  Mundo m;
  for (const char* motor : {"tesseract", "universal"}) {
    m.entorno["CAPTURA_OCR_BACKEND"] = motor;
    const auto r = m.correr({"ocr", m.raiz.ruta.string()});
    EXPECT_EQ(r.estado, 1) << motor;
    EXPECT_EQ(r.salida, "") << motor;
    EXPECT_EQ(r.error.rfind("Error: ", 0), 0u) << r.error;
  }
}

TEST(ComandoOcr, UnaRutaQueNoExisteEnLosDosModos) {
  Mundo m;
  const std::pair<std::string, std::string> casos[] = {
      {"no/está.png", "no/está.png"},
      {"./no//./está.png", "no/está.png"},
      {"/tmp//./no-existe-captura/x.png", "/tmp/no-existe-captura/x.png"},
      {"a/../b.png", "a/../b.png"},
      {"carpeta/", "carpeta"},
  };
  for (const auto& [ruta, mostrada] : casos) {
    for (bool json : {false, true}) {
      std::vector<std::string> args{"ocr", ruta};
      if (json) args.push_back("--json");
      const auto r = m.correr(args);
      EXPECT_EQ(r.estado, 1) << ruta;
      EXPECT_EQ(r.salida, "No existe: " + mostrada + "\n");
      EXPECT_EQ(r.error, "");
    }
  }
}

// The text form byte for byte, on an engine that reads nothing.
TEST(ComandoOcr, TextoDeUnaImagenSinTexto) {
  Mundo m;
  m.entorno["CAPTURA_OCR_BACKEND"] = "tesseract";
  m.programa("tesseract", "printf ' \\n\\f'");
  const auto r = m.correr({"ocr", muestra("chat")});
  ASSERT_EQ(r.estado, 0) << r.error;
  EXPECT_EQ(r.salida,
            "--- texto (0 caracteres, motor tesseract) ---\n"
            "\n"
            "--- clasificación ---\n"
            "{\n"
            "  \"tipo\": \"otro\",\n"
            "  \"confianza\": 0.0,\n"
            "  \"puntaje\": 0,\n"
            "  \"datos\": {},\n"
            "  \"necesita_ia\": true\n"
            "}\n"
            "--- si esto fuera a la IA costaría ---\n"
            "  $0.92 pesos\n");
}

TEST(ComandoOcr, TextoConClasificacionYVistaPreviaDeDosMilCaracteres) {
  Mundo m;
  m.entorno["CAPTURA_OCR_BACKEND"] = "tesseract";
  // 2500 characters of two bytes each, after a line that scores "boleta".
  m.programa("tesseract",
             "printf 'Boleta electrónica\\n'; i=0; while [ $i -lt 2481 ]; do printf 'ñ'; i=$((i+1)); done");
  m.entorno["CAPTURA_USD_CLP"] = "1000000";
  const auto r = m.correr({"ocr", muestra("chat")});
  ASSERT_EQ(r.estado, 0) << r.error;
  // Compared piece by piece: a failure must not print thousands of characters.
  std::string ene;
  for (int i = 0; i < 2000 - 19; ++i) ene += "ñ";
  const std::string cabeza = "--- texto (2500 caracteres, motor tesseract) ---\nBoleta electrónica\n";
  ASSERT_EQ(r.salida.substr(0, cabeza.size()), cabeza);
  EXPECT_TRUE(r.salida.substr(cabeza.size(), ene.size()) == ene);
  EXPECT_EQ(r.salida.substr(cabeza.size() + ene.size()),
            "\n"
            "--- clasificación ---\n"
            "{\n"
            "  \"tipo\": \"boleta\",\n"
            "  \"confianza\": 0.42,\n"
            "  \"puntaje\": 5,\n"
            "  \"datos\": {},\n"
            "  \"necesita_ia\": false\n"
            "}\n"
            "--- si esto fuera a la IA costaría ---\n"
            "  $1.684.00 pesos\n");
  const auto j = m.correr({"ocr", muestra("chat"), "--json"});
  EXPECT_EQ(util::leer_json(j.salida)["caracteres"], 2500);
}

}  // namespace
}  // namespace captura
