// Captures of a real X screen: an Xvfb server at 1920x1080 with openbox shows a bundled invoice,
// `captura capturar` grabs it in-process, the universal engine reads it, and the archive holds it.
#include "captura/pantalla.h"
#include "captura/util/json.h"
#include "captura/util/proceso.h"
#include "tests/apoyo/apoyo.h"
#include "tests/apoyo/escritorio.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <map>
#include <optional>
#include <poll.h>
#include <regex>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace captura {
namespace {

namespace fs = std::filesystem;
using prueba::Mundo;

constexpr const char* TITULO = "muestra-factura";

using prueba::hasta;
using prueba::salida_de;

class ServidorX : public ::testing::Environment {
 public:
  prueba::Escritorio escritorio;
  prueba::Servidor visor;

  void SetUp() override {
    ASSERT_NO_THROW(escritorio.arrancar());
    visor = prueba::Servidor(
        {"display", "-geometry", "+0+0", "-title", TITULO, prueba::fuente("muestras/factura.png").string()});
    ASSERT_TRUE(hasta([] {
      return salida_de({"xdotool", "getactivewindow", "getwindowname"}) == std::string(TITULO) + "\n";
    })) << "la ventana de la muestra no apareció";
    // Mapped is not yet painted.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }

  void TearDown() override {
    visor.terminar();
    escritorio.detener();
  }
};

struct Fila {
  std::string tipo, datos;
  std::optional<std::string> ruta_imagen;
};

std::vector<Fila> capturas(const fs::path& bd) {
  sqlite3* c = nullptr;
  std::vector<Fila> filas;
  if (sqlite3_open_v2(bd.c_str(), &c, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(c);
    return filas;
  }
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(c, "SELECT tipo, datos, ruta_imagen FROM captura ORDER BY id", -1, &s, nullptr);
  while (s && sqlite3_step(s) == SQLITE_ROW) {
    Fila f{reinterpret_cast<const char*>(sqlite3_column_text(s, 0)),
           reinterpret_cast<const char*>(sqlite3_column_text(s, 1)),
           {}};
    if (sqlite3_column_type(s, 2) != SQLITE_NULL)
      f.ruta_imagen = reinterpret_cast<const char*>(sqlite3_column_text(s, 2));
    filas.push_back(f);
  }
  sqlite3_finalize(s);
  sqlite3_close(c);
  return filas;
}

// A world whose screenshot tools only leave a mark: the in-process grab must not need them.
struct MundoX : Mundo {
  fs::path tmp = raiz.ruta / "tmp";
  MundoX() {
    fs::create_directories(tmp);
    entorno["TMPDIR"] = tmp.string();
    for (const char* h : {"grim", "spectacle", "gnome-screenshot", "scrot", "import"})
      programa(h, "echo " + std::string(h) + " >> " + (raiz.ruta / "herramientas").string() + "; exit 7");
  }
  std::string herramientas() const { return prueba::leer(raiz.ruta / "herramientas"); }
};

void es_la_factura(const util::Json& r) {
  EXPECT_EQ(r["tipo"], "factura");
  EXPECT_EQ(r["datos"]["rut"], "76123456-0");
  EXPECT_EQ(r["datos"]["total"], 1487500);
  EXPECT_EQ(r["motor_ocr"], "universal");  // the engine chosen on Linux
}

TEST(PantallaX11, LaCapturaEnProcesoGuardaLaFacturaSinDejarTemporal) {
  MundoX m;
  const auto s = m.correr({"capturar", "--json"});
  ASSERT_EQ(s.estado, 0) << s.error;
  ASSERT_EQ(std::count(s.salida.begin(), s.salida.end(), '\n'), 1) << s.salida;
  const util::Json r = util::leer_json(s.salida);
  es_la_factura(r);
  EXPECT_EQ(r["app"], TITULO);
  EXPECT_EQ(m.herramientas(), "");
  EXPECT_TRUE(fs::is_empty(m.tmp));

  const auto filas = capturas(m.datos / "memoria.db");
  ASSERT_EQ(filas.size(), 1u);
  EXPECT_EQ(filas[0].tipo, "factura");
  EXPECT_EQ(util::leer_json(filas[0].datos), r["datos"]);
  EXPECT_FALSE(filas[0].ruta_imagen);
}

TEST(PantallaX11, LaImagenGuardadaEsLaPantallaYElTemporalSeBorra) {
  MundoX m;
  m.entorno["CAPTURA_GUARDAR_IMAGEN"] = "1";
  const auto s = m.correr({"capturar", "--json"});
  ASSERT_EQ(s.estado, 0) << s.error;
  es_la_factura(util::leer_json(s.salida));
  EXPECT_TRUE(fs::is_empty(m.tmp));

  std::vector<fs::path> guardadas;
  for (const auto& e : fs::directory_iterator(m.datos / "imagenes")) guardadas.push_back(e.path());
  ASSERT_EQ(guardadas.size(), 1u);
  const fs::path png = guardadas[0];
  EXPECT_TRUE(std::regex_match(png.filename().string(), std::regex(R"(\d{8}-\d{6}\.png)"))) << png;
  EXPECT_EQ(prueba::permisos(png), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(capturas(m.datos / "memoria.db").at(0).ruta_imagen, png.string());

  // A PNG of the whole screen, in which the agent reads the invoice again.
  const std::string bytes = prueba::leer(png);
  ASSERT_GT(bytes.size(), 24u);
  EXPECT_EQ(bytes.substr(1, 3), "PNG");
  auto grande = [&](std::size_t i) {
    return (static_cast<unsigned char>(bytes[i]) << 24) | (static_cast<unsigned char>(bytes[i + 1]) << 16) |
           (static_cast<unsigned char>(bytes[i + 2]) << 8) | static_cast<unsigned char>(bytes[i + 3]);
  };
  EXPECT_EQ(grande(16), 1920u);
  EXPECT_EQ(grande(20), 1080u);
  const auto leida = m.correr({"ocr", png.string(), "--json"});
  ASSERT_EQ(leida.estado, 0) << leida.error;
  EXPECT_EQ(util::leer_json(leida.salida)["datos"]["rut"], "76123456-0");
}

// The in-process grab tells the reader the monitors XRandR names: here Xvfb's one screen, whole.
TEST(PantallaX11, LaCapturaEnProcesoNombraLosMonitores) {
  prueba::CarpetaTemporal t;
  util::Monitores monitores{{1, 2, 3, 4}};
  pantalla::capturar(t.ruta / "pantalla.png", &monitores);
  EXPECT_EQ(monitores, (util::Monitores{{0, 0, 1920, 1080}}));
}

// A grab that cannot be written: our error carries the reason, and libpng writes nothing of its
// own to standard error.
TEST(PantallaX11, UnaCapturaQueNoSePuedeEscribirSoloDaNuestroError) {
  prueba::CarpetaTemporal t;
  const fs::path error = t.ruta / "error";
  fflush(stderr);
  const int antes = dup(2);
  const int archivo = open(error.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(archivo, 0);
  dup2(archivo, 2);
  close(archivo);
  std::string mensaje;
  try {
    pantalla::capturar(fs::path("/dev/full"));
  } catch (const pantalla::ErrorCaptura& e) {
    mensaje = e.what();
  }
  fflush(stderr);
  dup2(antes, 2);
  close(antes);
  EXPECT_EQ(mensaje, "No se pudo escribir la captura en /dev/full: No space left on device");
  EXPECT_EQ(prueba::leer(error), "");
}

struct CasoSinGrabador {
  const char* nombre;
  std::map<std::string, std::string> entorno;
  const char* herramienta;  // the first that fits the session: grim never serves an X11 one
};

class SinGrabador : public ::testing::TestWithParam<CasoSinGrabador> {};

// Where the in-process grab cannot serve, the first screenshot tool that fits takes the picture.
TEST_P(SinGrabador, LaHerramientaDelSistemaTomaLaPantalla) {
  Mundo m;
  m.entorno = GetParam().entorno;
  const fs::path marca = m.raiz.ruta / "herramienta-corrio";
  m.programa(GetParam().herramienta,
             "touch " + marca.string() + "; for a; do d=$a; done; unset LD_PRELOAD; exec import -window root \"$d\"");
  const auto s = m.correr({"capturar", "--json"});
  ASSERT_EQ(s.estado, 0) << s.error;
  EXPECT_TRUE(fs::exists(marca));
  es_la_factura(util::leer_json(s.salida));
}

INSTANTIATE_TEST_SUITE_P(
    Linux, SinGrabador,
    ::testing::Values(CasoSinGrabador{"sin_libX11",
                                      {{"LD_PRELOAD", CAPTURA_SIN_COMPONENTES}, {"CAPTURA_PRUEBA_SIN", "libX11"}},
                                      "scrot"},
                      CasoSinGrabador{"sin_libpng",
                                      {{"LD_PRELOAD", CAPTURA_SIN_COMPONENTES}, {"CAPTURA_PRUEBA_SIN", "libpng"}},
                                      "scrot"},
                      CasoSinGrabador{"sesion_wayland", {{"WAYLAND_DISPLAY", "wayland-0"}}, "grim"}),
    [](const auto& info) { return info.param.nombre; });

const auto* servidor = ::testing::AddGlobalTestEnvironment(new ServidorX);

}  // namespace
}  // namespace captura
