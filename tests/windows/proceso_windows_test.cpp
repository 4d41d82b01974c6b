// Child processes on Windows with a real child program: every argument through the system's
// command-line parsing, both streams, statuses, the time-out, the environment, PATH lookup.
#include "captura/util/proceso.h"

#include "captura/util/sistema.h"
#include "tests/windows/apoyo_windows.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <fstream>
#include <stdexcept>

namespace captura::util {
namespace {

using namespace std::chrono_literals;
using pruebas::hex;
using pruebas::hijo;
using pruebas::lineas;
using pruebas::utf8;

OpcionesProceso con_limite(std::chrono::milliseconds limite) {
  OpcionesProceso op;
  op.limite = limite;
  return op;
}

struct CasoArgumento {
  const char* nombre;
  const char* argumento;
};

class Argumento : public testing::TestWithParam<CasoArgumento> {};

// The C runtime's argv and CommandLineToArgvW must both give back exactly the argument, and the
// one after it must stay apart: a quote or backslash read wrongly would merge or split them.
TEST_P(Argumento, LlegaIgualAlRuntimeDeCYAlShell) {
  const std::string a = GetParam().argumento;
  const auto r = correr({utf8(hijo()), "eco", a, "fin"});
  ASSERT_EQ(r.estado, 0) << r.error;
  const std::vector<std::string> esperado = {"c " + hex(a), "c " + hex("fin"), "s " + hex(a), "s " + hex("fin")};
  EXPECT_EQ(lineas(r.salida), esperado);
}

INSTANTIATE_TEST_SUITE_P(
    Dificiles, Argumento,
    testing::Values(CasoArgumento{"Simple", "simple"}, CasoArgumento{"Vacio", ""},
                    CasoArgumento{"ConEspacios", "con  dos espacios"}, CasoArgumento{"SoloEspacios", "   "},
                    CasoArgumento{"Tabulador", "a\tb"}, CasoArgumento{"SaltoDeLinea", "uno\ndos"},
                    CasoArgumento{"ComillaDentro", "di \"hola\""}, CasoArgumento{"SoloComilla", "\""},
                    CasoArgumento{"DosComillas", "\"\""}, CasoArgumento{"SoloBarra", "\\"},
                    CasoArgumento{"BarraFinalConEspacio", "C:\\carpeta con espacio\\"},
                    CasoArgumento{"BarraFinalSinEspacio", "C:\\carpeta\\"},
                    CasoArgumento{"BarrasAntesDeComilla", "a\\\\\"b"},
                    CasoArgumento{"RutaDeRed", "\\\\servidor\\recurso"}, CasoArgumento{"NoAscii", "ñandú €"},
                    CasoArgumento{"FueraDelPlanoBasico", "😀 cara"},
                    CasoArgumento{"MetacaracteresDeConcha", "a&b|c<d>e^f%PATH%"},
                    CasoArgumento{"GuionInicial", "-Command"}),
    [](const testing::TestParamInfo<CasoArgumento>& i) { return std::string(i.param.nombre); });

TEST(ProcesoWindows, ElEstadoYCadaFlujoLleganAparte) {
  for (const int estado : {0, 1, 7, 255, 3000}) {
    const auto r = correr({utf8(hijo()), "salir", std::to_string(estado)});
    EXPECT_EQ(r.estado, estado);
    EXPECT_EQ(r.salida, "sale " + std::to_string(estado) + "\n");
    EXPECT_EQ(r.error, "error " + std::to_string(estado) + "\n");
  }
}

TEST(ProcesoWindows, SalidasGrandesEnLosDosFlujosNoSeTraban) {
  const auto r = correr({utf8(hijo()), "flujos", "1000000"}, con_limite(60s));
  EXPECT_EQ(r.estado, 0);
  EXPECT_EQ(r.salida, std::string(1000000, 'o'));
  EXPECT_EQ(r.error, std::string(1000000, 'e'));
}

// Each program's output is read in the encoding it writes: UTF-8 unless it is known to write the
// ANSI code page; line breaks become LF either way.
TEST(ProcesoWindows, ElTextoDelHijoSeLeeEnSuCodificacionConSaltosLf) {
  const std::pair<const char*, Codificacion> casos[] = {{"utf8", Codificacion::utf8}, {"texto", Codificacion::local}};
  for (const auto& [modo, codificacion] : casos) {
    OpcionesProceso op;
    op.codificacion = codificacion;
    EXPECT_EQ(correr({utf8(hijo()), modo}, op).salida, "Sí señor\nlínea\nfin") << modo;
  }
  EXPECT_EQ(correr({utf8(hijo()), "utf8"}).salida, "Sí señor\nlínea\nfin");
}

TEST(ProcesoWindows, ElLimiteMataAlHijoATiempo) {
  const std::vector<std::string> comando = {utf8(hijo()), "dormir", "30000"};
  const auto inicio = std::chrono::steady_clock::now();
  try {
    correr(comando, con_limite(500ms));
    FAIL() << "terminó sin límite";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), mensaje_limite(comando, 500ms));
  }
  EXPECT_LT(std::chrono::steady_clock::now() - inicio, 10s);
  EXPECT_EQ(pruebas::hijos_vivos(), 0);
}

// A grandchild that keeps the pipe open must not hold the agent past the time-out.
TEST(ProcesoWindows, UnNietoConLaSalidaAbiertaNoAlargaLaEspera) {
  const auto inicio = std::chrono::steady_clock::now();
  const auto r = correr({utf8(hijo()), "nieto", "6000"}, con_limite(1500ms));
  EXPECT_LT(std::chrono::steady_clock::now() - inicio, 5s);
  EXPECT_EQ(r.estado, 0);
  ASSERT_EQ(r.salida.rfind("nieto ", 0), 0u) << r.salida;
  // The grandchild goes now rather than outlive the test.
  if (HANDLE nieto = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, std::stoul(r.salida.substr(6)))) {
    TerminateProcess(nieto, 1);
    WaitForSingleObject(nieto, 5000);
    CloseHandle(nieto);
  }
}

// The child must see one entry of the replaced name, not the agent's beside the new one.
TEST(ProcesoWindows, ElEntornoExtraReemplazaSinMirarMayusculasYEsSoloDelHijo) {
  ASSERT_TRUE(poner_variable("CAPTURA_PRUEBA_VIEJA", "viejo"));
  OpcionesProceso op;
  op.entorno_extra = {{"captura_prueba_vieja", "nuevo"}, {"CAPTURA_PRUEBA_ACENTO", "añejo ✓"}};
  const auto r = correr({utf8(hijo()), "entorno", "CAPTURA_PRUEBA_VIEJA", "CAPTURA_PRUEBA_ACENTO"}, op);
  const std::vector<std::string> esperado = {"CAPTURA_PRUEBA_VIEJA=" + hex("nuevo"),
                                             "CAPTURA_PRUEBA_ACENTO=" + hex("añejo ✓")};
  EXPECT_EQ(lineas(r.salida), esperado);
  EXPECT_EQ(variable("CAPTURA_PRUEBA_VIEJA"), "viejo");
  EXPECT_FALSE(variable("CAPTURA_PRUEBA_ACENTO"));
}

// The child's streams may go to the agent's own: the standard handles are read at each run.
TEST(ProcesoWindows, LosFlujosPuedenIrAlAgente) {
  struct Caso {
    Flujo salida, error;
    const char *capturada, *capturado_error, *en_la_salida, *en_el_error;
  } casos[] = {
      {Flujo::heredar, Flujo::heredar, "", "", "sale 3\n", "error 3\n"},
      {Flujo::a_error, Flujo::capturar, "", "error 3\n", "", "sale 3\n"},
      {Flujo::capturar, Flujo::heredar, "sale 3\n", "", "", "error 3\n"},
  };
  const auto leer = [](HANDLE h) {
    std::string s;
    char buf[256];
    DWORD n = 0;
    while (ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0) s.append(buf, n);
    CloseHandle(h);
    return s;
  };
  const HANDLE sal = GetStdHandle(STD_OUTPUT_HANDLE), err = GetStdHandle(STD_ERROR_HANDLE);
  for (const auto& c : casos) {
    HANDLE lee_sal, esc_sal, lee_err, esc_err;
    ASSERT_TRUE(CreatePipe(&lee_sal, &esc_sal, nullptr, 0));
    ASSERT_TRUE(CreatePipe(&lee_err, &esc_err, nullptr, 0));
    SetStdHandle(STD_OUTPUT_HANDLE, esc_sal);
    SetStdHandle(STD_ERROR_HANDLE, esc_err);
    OpcionesProceso op;
    op.salida = c.salida;
    op.error = c.error;
    const auto r = correr({utf8(hijo()), "salir", "3"}, op);
    SetStdHandle(STD_OUTPUT_HANDLE, sal);
    SetStdHandle(STD_ERROR_HANDLE, err);
    CloseHandle(esc_sal);
    CloseHandle(esc_err);
    EXPECT_EQ(r.estado, 3);
    EXPECT_EQ(r.salida, c.capturada);
    EXPECT_EQ(r.error, c.capturado_error);
    EXPECT_EQ(leer(lee_sal), c.en_la_salida);
    EXPECT_EQ(leer(lee_err), c.en_el_error);
  }
}

TEST(ProcesoWindows, LoQueNoEsUnProgramaNoSeEjecuta) {
  const std::filesystem::path lotes = std::filesystem::temp_directory_path() / "captura-prueba.bat";
  std::ofstream(lotes) << "@echo no\r\n";
  struct Caso {
    std::string programa, mensaje;
  } casos[] = {
      {"no-existe-este-programa", "No se pudo ejecutar no-existe-este-programa: no se encontró el programa"},
      {utf8(lotes), "No se pudo ejecutar " + utf8(lotes) + ": solo se ejecutan programas .exe"},
  };
  for (const auto& c : casos) {
    try {
      correr({c.programa});
      ADD_FAILURE() << "se ejecutó " << c.programa;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), c.mensaje);
    }
  }
  std::filesystem::remove(lotes);
}

// PATH holds a folder that does not exist and, quoted, the child's own folder.
class Busqueda : public testing::Test {
 protected:
  void SetUp() override {
    path_ = variable("PATH");
    ASSERT_TRUE(poner_variable("PATH", "C:\\no-existe;\"" + utf8(hijo().parent_path()) + "\";"));
  }
  void TearDown() override { poner_variable("PATH", path_.value_or("")); }
  std::optional<std::string> path_;
};

TEST_F(Busqueda, UnNombreSinExtensionTomaLasDePathext) {
  for (const std::string& nombre :
       std::vector<std::string>{"hijo", "hijo.exe", "HIJO", utf8(hijo()), utf8(hijo().replace_extension())}) {
    const auto p = buscar_programa(nombre);
    ASSERT_TRUE(p) << nombre;
    EXPECT_TRUE(std::filesystem::equivalent(*p, hijo())) << nombre;
  }
  for (const char* nombre : {"", "no-existe-este-programa", "hijo.com", "C:\\no-existe\\hijo.exe"})
    EXPECT_FALSE(buscar_programa(nombre)) << nombre;
}

TEST_F(Busqueda, UnProgramaDelPathSeEjecutaPorSuNombre) { EXPECT_EQ(correr({"hijo", "salir", "4"}).estado, 4); }

}  // namespace
}  // namespace captura::util
