// The screen without an X display: which system tool runs and with what, the errors of a capture,
// the owner-only temporary file, and the foreground application's name from xdotool or xprop.
#include "captura/pantalla.h"

#include "tests/apoyo/apoyo.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <utility>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

namespace captura {
namespace {

namespace fs = std::filesystem;
using prueba::leer;

// PATH holds only fake programs, so the computer's real tools stay out of sight.
class SinPantalla : public ::testing::Test {
 protected:
  prueba::CarpetaTemporal raiz;
  fs::path bin = raiz.ruta / "bin";
  fs::path tmp = raiz.ruta / "tmp";
  prueba::VariableDeEntorno path{"PATH"}, tmpdir{"TMPDIR"}, display{"DISPLAY"}, wayland{"WAYLAND_DISPLAY"};

  void SetUp() override {
    fs::create_directories(bin);
    fs::create_directories(tmp);
    path.poner(bin.string());
    tmpdir.poner(tmp.string());
    display.quitar();
    wayland.quitar();
  }

  void programa(const std::string& nombre, const std::string& cuerpo) { prueba::programa(bin / nombre, cuerpo); }

  // A screenshot tool that notes its arguments and the state of its destination, then replaces
  // the file with a new one of the default mode, as some tools do.
  void herramienta(const std::string& nombre, int estado = 0, bool escribe = true) {
    const std::string r = raiz.ruta.string();
    programa(nombre, "for a; do d=$a; done\n"
                     "for a; do printf '%s\\n' \"$a\"; done > " + r + "/args-" + nombre + "\n" +
                         "/usr/bin/stat -c '%a %s' \"$d\" 2>/dev/null > " + r + "/antes-" + nombre + "\n" +
                         (escribe ? "/bin/rm -f \"$d\"; (umask 022; printf 'PNG' > \"$d\")\n" : "") +
                         "exit " + std::to_string(estado));
  }

  bool corrio(const std::string& nombre) const { return fs::exists(raiz.ruta / ("args-" + nombre)); }
  std::string args(const std::string& nombre) const { return leer(raiz.ruta / ("args-" + nombre)); }
  bool tmp_vacio() const { return fs::is_empty(tmp); }
};

struct CasoHerramienta {
  const char* programa;
  const char* argumentos;  // after the program's name and before the destination, one per line
};

const CasoHerramienta HERRAMIENTAS[] = {
    {"grim", ""},
    {"spectacle", "-b\n-n\n-o\n"},
    {"gnome-screenshot", "-f\n"},
    {"scrot", "-o\n"},
    {"import", "-window\nroot\n"},
};

class CadaHerramienta : public SinPantalla, public ::testing::WithParamInterface<std::size_t> {};

// The tool and every one after it in the list are installed: only the first of them runs, on an
// empty owner-only temporary file, and the picture stays owner-only after it.
TEST_P(CadaHerramienta, LaPrimeraQueEstaCorreConSusArgumentos) {
  const std::size_t elegida = GetParam();
  for (std::size_t i = elegida; i < std::size(HERRAMIENTAS); ++i) herramienta(HERRAMIENTAS[i].programa);

  const fs::path ruta = pantalla::capturar();

  const std::string nombre = HERRAMIENTAS[elegida].programa;
  EXPECT_EQ(args(nombre), std::string(HERRAMIENTAS[elegida].argumentos) + ruta.string() + "\n");
  EXPECT_EQ(leer(raiz.ruta / ("antes-" + nombre)), "600 0\n");
  for (std::size_t i = elegida + 1; i < std::size(HERRAMIENTAS); ++i) EXPECT_FALSE(corrio(HERRAMIENTAS[i].programa));
  EXPECT_EQ(ruta.parent_path(), tmp);
  EXPECT_EQ(ruta.filename().string().rfind("qv-captura-", 0), 0u);
  EXPECT_EQ(ruta.extension(), ".png");
  EXPECT_EQ(leer(ruta), "PNG");
  EXPECT_EQ(prueba::permisos(ruta), fs::perms::owner_read | fs::perms::owner_write);
}

INSTANTIATE_TEST_SUITE_P(Linux, CadaHerramienta, ::testing::Range<std::size_t>(0, std::size(HERRAMIENTAS)),
                         [](const auto& info) {
                           std::string n = HERRAMIENTAS[info.param].programa;
                           for (char& c : n) c = c == '-' ? '_' : c;
                           return n;
                         });

TEST_F(SinPantalla, UnaHerramientaQueNoEscribeDaLaCapturaVacia) {
  herramienta("grim", 0, false);
  try {
    pantalla::capturar();
    FAIL() << "la captura vacía pasó";
  } catch (const pantalla::ErrorCaptura& e) {
    EXPECT_STREQ(e.what(), "La captura salió vacía. Revisa los permisos de grabación de pantalla.");
  }
  EXPECT_TRUE(tmp_vacio());
}

TEST_F(SinPantalla, UnaHerramientaQueFallaTerminaLaBusqueda) {
  herramienta("spectacle", 3);
  herramienta("scrot");
  try {
    pantalla::capturar();
    FAIL() << "el fallo de spectacle pasó";
  } catch (const std::runtime_error& e) {
    std::string destino = args("spectacle");
    destino = destino.substr(destino.rfind("-o\n") + 3);
    destino.pop_back();
    EXPECT_EQ(std::string(e.what()), "El comando spectacle -b -n -o " + destino + " terminó con el estado 3");
  }
  EXPECT_FALSE(corrio("scrot"));
  EXPECT_TRUE(tmp_vacio());
}

TEST_F(SinPantalla, SinHerramientasLoDice) {
  try {
    pantalla::capturar();
    FAIL() << "capturó sin herramientas";
  } catch (const pantalla::ErrorCaptura& e) {
    EXPECT_STREQ(e.what(),
                 "No hay herramienta de captura en este Linux. Instala una: grim (Wayland), scrot o imagemagick "
                 "(X11), o gnome-screenshot.");
  }
  EXPECT_TRUE(tmp_vacio());
}

TEST_F(SinPantalla, UnDestinoDadoNoCreaArchivoTemporal) {
  herramienta("scrot");
  const fs::path destino = raiz.ruta / "pedida.png";
  EXPECT_EQ(pantalla::capturar(destino), destino);
  EXPECT_EQ(args("scrot"), "-o\n" + destino.string() + "\n");
  EXPECT_EQ(leer(destino), "PNG");
  EXPECT_TRUE(tmp_vacio());
}

TEST_F(SinPantalla, CadaArchivoTemporalEsNuevoVacioYDelDueno) {
  const fs::path a = pantalla::detalle::_ruta_temporal();
  const fs::path b = pantalla::detalle::_ruta_temporal();
  EXPECT_NE(a, b);
  for (const auto& p : {a, b}) {
    EXPECT_EQ(p.parent_path(), tmp);
    EXPECT_EQ(fs::file_size(p), 0u);
    EXPECT_EQ(prueba::permisos(p), fs::perms::owner_read | fs::perms::owner_write);
  }
}

// A capture killed outright (SIGKILL) cannot remove its screenshot; the next one removes it, and
// nothing that is not certainly such a leftover.
TEST_F(SinPantalla, LaSiguienteCapturaBorraSoloLosTemporalesAbandonados) {
  herramienta("grim");
  const fs::path ajeno = raiz.ruta / "ajeno.png";
  prueba::escribir(ajeno, "de otro");
  const auto archivo = [](const fs::path& p) { prueba::escribir(p, "PNG"); };
  const struct {
    const char* nombre;
    std::function<void(const fs::path&)> crear;
    int minutos;  // since it was last written
    bool queda;
  } casos[] = {
      {"qv-captura-Ab12Cd.png", archivo, 31, false},
      {"qv-captura-0123456789abcdef.png", archivo, 600, false},  // the Windows form of the name
      {"qv-captura-Ef34Gh.png", archivo, 29, true},               // perhaps a capture still running
      {"qv-captura-Ij56Kl.txt", archivo, 31, true},
      {"qv-captura-.png", archivo, 31, true},
      {"qv-captura-a b.png", archivo, 31, true},
      {"mi-qv-captura-Mn78Op.png", archivo, 31, true},
      {"qv-captura-Qr90St.png.bak", archivo, 31, true},
      {"qv-captura-Uv12Wx.png", [](const fs::path& p) { fs::create_directory(p); }, 31, true},
      {"qv-captura-Yz34Ab.png", [&](const fs::path& p) { fs::create_symlink(ajeno, p); }, 31, true},
  };
  for (const auto& c : casos) {
    c.crear(tmp / c.nombre);
    // Through a link this ages the file it names, which must stay all the same.
    fs::last_write_time(tmp / c.nombre, fs::file_time_type::clock::now() - std::chrono::minutes(c.minutos));
  }
  // Another user's file, where this test may give one away.
  const fs::path de_otro = tmp / "qv-captura-Cd56Ef.png";
  archivo(de_otro);
  fs::last_write_time(de_otro, fs::file_time_type::clock::now() - std::chrono::minutes(60));
  const bool regalado = geteuid() == 0 && chown(de_otro.c_str(), 65534, 65534) == 0;
  if (!regalado) fs::remove(de_otro);

  const fs::path nueva = pantalla::capturar();
  for (const auto& c : casos) EXPECT_EQ(fs::exists(fs::symlink_status(tmp / c.nombre)), c.queda) << c.nombre;
  EXPECT_EQ(fs::exists(de_otro), regalado);
  EXPECT_EQ(leer(ajeno), "de otro");
  EXPECT_EQ(leer(nueva), "PNG");
}

TEST_F(SinPantalla, UnaCarpetaTemporalQueNoExisteSeExplica) {
  herramienta("grim");
  tmpdir.poner((raiz.ruta / "no-existe").string());
  try {
    pantalla::capturar();
    FAIL() << "capturó sin carpeta temporal";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("No se pudo crear el archivo temporal de la captura: ", 0), 0u) << e.what();
  }
  EXPECT_FALSE(corrio("grim"));
}

struct CasoApp {
  const char* nombre;
  const char* xdotool;  // body of the fake, or nullptr when it is not installed
  const char* xprop;
  const char* esperado;
};

const CasoApp APPS[] = {
    {"titulo_aunque_falle",
     "[ \"$*\" = 'getactivewindow getwindowname' ] || exit 0; echo 'Factura 1234.pdf - Visor'; exit 1", nullptr, "Factura 1234.pdf - Visor"},
    {"titulo_recortado", "printf '  Planilla de gastos \\n\\n'", nullptr, "Planilla de gastos"},
    {"bytes_que_no_son_utf8", "printf 'Caf\\351 - Notas'", nullptr, "Caf\xEF\xBF\xBD - Notas"},
    {"xdotool_sin_pantalla_no_prueba_xprop", "echo 'Cannot open display' >&2; exit 1",
     "echo '_NET_ACTIVE_WINDOW(WINDOW): window id # 0x1'", "desconocida"},
    {"solo_xprop", nullptr,
     "[ \"$*\" = '-root _NET_ACTIVE_WINDOW' ] || exit 0; printf '_NET_ACTIVE_WINDOW(WINDOW): window id # 0x1400003\\n'",
     "_NET_ACTIVE_WINDOW(WINDOW): window id # 0x1400003"},
    {"ninguna", nullptr, nullptr, "desconocida"},
    {"consulta_colgada", "exec /bin/sleep 30", nullptr, "desconocida"},
};

void PrintTo(const CasoApp& c, std::ostream* os) { *os << c.nombre; }

// A hung query is cut short at the limit, here shortened from its 5 seconds.
class AppActiva : public SinPantalla, public ::testing::WithParamInterface<CasoApp> {
 protected:
  void SetUp() override {
    SinPantalla::SetUp();
    pantalla::detalle::limite_de_consulta = std::chrono::milliseconds(300);
  }
  void TearDown() override {
    pantalla::detalle::limite_de_consulta = std::chrono::seconds(5);
    SinPantalla::TearDown();
  }
};

TEST_P(AppActiva, NuncaFallaNiQuedaVacia) {
  const CasoApp& c = GetParam();
  if (c.xdotool) programa("xdotool", c.xdotool);
  if (c.xprop) programa("xprop", std::string("touch_marca() { : > ") + raiz.ruta.string() + "/xprop-corrio; }\n"
                                     "touch_marca\n" + c.xprop);
  EXPECT_EQ(pantalla::app_activa(), c.esperado);
  if (c.xdotool) {
    EXPECT_FALSE(fs::exists(raiz.ruta / "xprop-corrio"));
  }
}

INSTANTIATE_TEST_SUITE_P(Linux, AppActiva, ::testing::ValuesIn(APPS), [](const auto& info) { return info.param.nombre; });

}  // namespace
}  // namespace captura
