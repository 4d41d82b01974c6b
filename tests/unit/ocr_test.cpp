// The OCR module in-process: the language list, the argument lists and messages of the engines
// run as child processes (fakes on PATH record what they get), the Vision reader's look-up and
// build, the engine choice per system, the fallback rules, the universal engine on real images
// and the rebuilding of the screen's rows.
#include "captura/ocr.h"
#include "captura/ocr/disposicion.h"

#include "captura/config.h"
#include "captura/util/proceso.h"
#include "tests/apoyo/apoyo.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <cstdlib>

namespace captura {
namespace {

namespace fs = std::filesystem;
using ocr::ErrorOCR;
using ocr::detalle::Trozo;
using prueba::leer;

std::vector<std::string> lineas(const std::string& s) {
  std::vector<std::string> v;
  std::size_t ini = 0;
  while (ini < s.size()) {
    const std::size_t fin = s.find('\n', ini);
    v.push_back(s.substr(ini, fin - ini));
    if (fin == std::string::npos) break;
    ini = fin + 1;
  }
  return v;
}

// A world of its own: the program's folder, the data directory and PATH are temporary; only
// the fake programs written by the test are on PATH.
struct Ocr : ::testing::Test {
  prueba::CarpetaTemporal t;
  fs::path bin = t.ruta / "bin", raiz = t.ruta / "raiz", registro = t.ruta / "argumentos";
  // The PATH the test started with, for tests that need a real program beside the fakes.
  const std::string path_original = std::getenv("PATH") ? std::getenv("PATH") : "";
  prueba::VariableDeEntorno path{"PATH"};

  Ocr() {
    config::cargar();
    fs::create_directories(bin);
    fs::create_directories(raiz / "ocr");
    config::RAIZ = raiz;
    config::DIR_DATOS = t.ruta / "datos";
    config::OCR_IDIOMAS = "es,en";
    config::OCR_BACKEND = "auto";
    config::SISTEMA = "Linux";
    path.poner(bin.string());
  }
  ~Ocr() override { config::cargar(); }

  // A fake program that writes its arguments, one a line, to `registro` and then runs `resto`.
  void programa(const fs::path& ruta, const std::string& resto = "printf 'leído\\n'") {
    prueba::programa(ruta, "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + registro.string() + "'\n" + resto);
  }
  std::vector<std::string> argumentos() { return lineas(leer(registro)); }
};

TEST_F(Ocr, ListaDeIdiomas) {
  const std::pair<const char*, std::vector<std::string>> casos[] = {
      {"es,en", {"es", "en"}},
      {"EN, pt ,spa", {"en", "pt", "sp"}},
      {"", {}},
      {" , ,,", {}},
      {"e", {"e"}},
      {"es,es", {"es", "es"}},
      {"Ñandú", {"ña"}},
  };
  for (const auto& [valor, codigos] : casos) {
    config::OCR_IDIOMAS = valor;
    EXPECT_EQ(ocr::detalle::_idiomas(), codigos) << valor;
  }
}

// What each engine receives for each language setting.
TEST_F(Ocr, ArgumentosDeCadaMotor) {
  struct Caso {
    const char* idiomas;
    const char *tesseract, *apple, *windows;
  };
  const Caso casos[] = {
      {"es,en", "spa+eng", "es-ES,en-US", "es"},
      {"EN, pt ,spa", "eng+por+sp", "en-US,pt-BR,sp", "en"},
      {" , ,", "", "", "es"},
      {"fr,it,de", "fra+ita+deu", "fr-FR,it-IT,de-DE", "fr"},
  };
  programa(bin / "tesseract");
  programa(raiz / "vision-ocr");
  programa(bin / "powershell");
  for (const auto& c : casos) {
    SCOPED_TRACE(c.idiomas);
    config::OCR_IDIOMAS = c.idiomas;
    EXPECT_EQ(ocr::detalle::_ocr_tesseract("foto.png"), "leído\n");
    EXPECT_EQ(argumentos(), (std::vector<std::string>{"foto.png", "stdout", "-l", c.tesseract}));
    EXPECT_EQ(ocr::detalle::_ocr_apple("foto.png"), "leído\n");
    EXPECT_EQ(argumentos(), (std::vector<std::string>{"foto.png", c.apple}));
    EXPECT_EQ(ocr::detalle::_ocr_windows("foto.png"), "leído\n");
    EXPECT_EQ(argumentos(), (std::vector<std::string>{"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass",
                                                      "-File", (raiz / "ocr" / "windows_ocr.ps1").string(), "-Ruta",
                                                      "foto.png", "-Idioma", c.windows}));
  }
}

// A relative path that begins with a dash must not be taken for an option; others pass unchanged.
TEST_F(Ocr, UnaRutaConGuionNoPasaPorOpcion) {
  programa(bin / "tesseract");
  const std::pair<const char*, const char*> casos[] = {{"-psm.png", "./-psm.png"},
                                                       {"--version", "./--version"},
                                                       {"a/-x.png", "a/-x.png"},
                                                       {"/tmp/-x.png", "/tmp/-x.png"}};
  for (const auto& [ruta, pasada] : casos) {
    ocr::detalle::_ocr_tesseract(ruta);
    EXPECT_EQ(argumentos().at(0), pasada);
  }
}

TEST_F(Ocr, FallosDeLosMotoresDicenSuErrorEstandar) {
  const std::string falla = "printf 'texto que se descarta'; printf '  está malo  \\n' >&2; exit 2";
  programa(bin / "tesseract", falla);
  programa(raiz / "vision-ocr", falla);
  programa(bin / "powershell", falla);
  const std::pair<std::string (*)(const std::string&), const char*> casos[] = {
      {ocr::detalle::_ocr_tesseract, "tesseract falló: está malo"},
      {ocr::detalle::_ocr_apple, "Vision falló: está malo"},
      {ocr::detalle::_ocr_windows, "El OCR de Windows falló: está malo"},
  };
  for (const auto& [adaptador, mensaje] : casos) {
    try {
      adaptador("foto.png");
      ADD_FAILURE() << mensaje;
    } catch (const ErrorOCR& e) {
      EXPECT_EQ(std::string(e.what()), mensaje);
    }
  }
}

TEST_F(Ocr, SalidaVaciaNoEsError) {
  programa(bin / "tesseract", "exit 0");
  programa(raiz / "vision-ocr", "exit 0");
  programa(bin / "powershell", "exit 0");
  EXPECT_EQ(ocr::detalle::_ocr_tesseract("x.png"), "");
  EXPECT_EQ(ocr::detalle::_ocr_apple("x.png"), "");
  EXPECT_EQ(ocr::detalle::_ocr_windows("x.png"), "");
}

TEST_F(Ocr, SinTesseract) {
  try {
    ocr::detalle::_ocr_tesseract("x.png");
    FAIL();
  } catch (const ErrorOCR& e) {
    EXPECT_STREQ(e.what(), "Falta tesseract. Instálalo con: sudo apt install tesseract-ocr tesseract-ocr-spa");
  }
}

TEST_F(Ocr, ElLectorDeAppleListoGanaAlCompilado) {
  programa(raiz / "vision-ocr", "echo junto al programa");
  programa(ocr::detalle::_binario_apple(), "echo compilado");
  programa(bin / "swiftc", "echo no debía compilar; exit 1");
  EXPECT_EQ(ocr::detalle::_apple_ya_compilado(), raiz / "vision-ocr");
  EXPECT_EQ(ocr::detalle::_ocr_apple("x.png"), "junto al programa\n");
  fs::remove(raiz / "vision-ocr");
  EXPECT_EQ(ocr::detalle::_ocr_apple("x.png"), "compilado\n");
}

TEST_F(Ocr, ElLectorDeAppleSeCompilaUnaVez) {
  const fs::path lector = config::DIR_DATOS / "bin" / "vision-ocr";
  const fs::path veces = t.ruta / "compilaciones";
  // The fake compiler writes a reader at the path after -o.
  programa(bin / "swiftc", "echo x >> '" + veces.string() +
                               "'\nprintf '#!/bin/sh\\necho leído por Vision\\n' > \"$4\"\n" + "/bin/chmod 700 \"$4\"");
  EXPECT_EQ(ocr::detalle::_ocr_apple("x.png"), "leído por Vision\n");
  EXPECT_EQ(ocr::detalle::_ocr_apple("x.png"), "leído por Vision\n");
  EXPECT_EQ(leer(veces), "x\n");
  EXPECT_TRUE(fs::exists(lector));
}

TEST_F(Ocr, CompilarAppleAvisaSiNoSePuede) {
  try {
    ocr::detalle::_compilar_apple();
    ADD_FAILURE();
  } catch (const ErrorOCR& e) {
    EXPECT_STREQ(e.what(),
                 "Falta el lector de texto de Apple y no se puede compilar acá. Si estás desarrollando, instala las "
                 "herramientas con: xcode-select --install");
  }
  programa(bin / "swiftc", "echo ' error: sin Vision ' >&2; exit 1");
  try {
    ocr::detalle::_compilar_apple();
    ADD_FAILURE();
  } catch (const ErrorOCR& e) {
    EXPECT_STREQ(e.what(), "No se pudo compilar el OCR de Apple: error: sin Vision");
  }
  EXPECT_EQ(argumentos(), (std::vector<std::string>{"-O", (raiz / "ocr" / "vision_ocr.swift").string(), "-o",
                                                    ocr::detalle::_binario_apple().string()}));
  // A compiler that says it succeeded but wrote nothing is a failure too.
  programa(bin / "swiftc", "exit 0");
  EXPECT_THROW(ocr::detalle::_compilar_apple(), ErrorOCR);
}

TEST_F(Ocr, Disponibilidad) {
  programa(bin / "swiftc");
  programa(bin / "powershell");
  struct Caso {
    const char* sistema;
    const char* motor;
    bool disponible;
  };
  const Caso casos[] = {
      {"Darwin", "apple", true},    {"Linux", "apple", false},     {"Windows", "windows", true},
      {"Darwin", "windows", false}, {"Linux", "tesseract", false}, {"Linux", "universal", true},
      {"Linux", "nada", false},     {"Linux", "", false},
  };
  for (const auto& c : casos) {
    config::SISTEMA = c.sistema;
    EXPECT_EQ(ocr::motor_disponible(c.motor), c.disponible) << c.sistema << " " << c.motor;
  }
  programa(bin / "tesseract");
  EXPECT_TRUE(ocr::motor_disponible("tesseract"));
}

TEST_F(Ocr, EleccionDelMotor) {
  struct Caso {
    const char* sistema;
    const char* ajuste;
    std::vector<const char*> programas;
    const char* elegido;
  };
  const Caso casos[] = {
      {"Linux", "auto", {"tesseract"}, "universal"},  // the library this process loads comes first
      {"Linux", "auto", {}, "universal"},
      {"Darwin", "auto", {}, "universal"},
      {"Darwin", "auto", {"swiftc"}, "apple"},
      {"Windows", "auto", {"powershell"}, "windows"},
      {"Windows", "auto", {"tesseract"}, "universal"},
      {"Plan9", "auto", {"tesseract"}, "universal"},
      {"Darwin", "tesseract", {"swiftc"}, "tesseract"},
      {"Linux", "nada", {"tesseract"}, "nada"},
      {"Linux", "", {}, ""},
  };
  for (const auto& c : casos) {
    fs::remove_all(bin);
    fs::create_directories(bin);
    for (const char* p : c.programas) programa(bin / p);
    config::SISTEMA = c.sistema;
    config::OCR_BACKEND = c.ajuste;
    EXPECT_EQ(ocr::elegir_motor(), c.elegido) << c.sistema << " " << c.ajuste;
  }
}

TEST_F(Ocr, ElLectorListoHaceDisponibleAApple) {
  config::SISTEMA = "Darwin";
  programa(raiz / "vision-ocr");
  EXPECT_EQ(ocr::elegir_motor(), "apple");
}

TEST_F(Ocr, MotorDesconocidoNoCaeAlUniversal) {
  for (const auto& [ajuste, mensaje] : std::vector<std::pair<std::string, std::string>>{
           {"nada", "Motor de OCR desconocido: nada"}, {"", "Motor de OCR desconocido: "}}) {
    config::OCR_BACKEND = ajuste;
    try {
      ocr::extraer_texto(prueba::fuente("muestras/factura.png").string());
      ADD_FAILURE() << ajuste;
    } catch (const ErrorOCR& e) {
      EXPECT_EQ(e.what(), mensaje);
    }
  }
  // A name given by the caller is lowercased.
  EXPECT_THROW(
      try { ocr::extraer_texto("x.png", "NADA"); } catch (const ErrorOCR& e) {
        EXPECT_STREQ(e.what(), "Motor de OCR desconocido: nada");
        throw;
      },
      ErrorOCR);
}

TEST_F(Ocr, ElTextoSaleRecortado) {
  config::OCR_BACKEND = "tesseract";
  programa(bin / "tesseract", "printf '  \\n Hola\\n mundo \\n\\f'");
  EXPECT_EQ(ocr::extraer_texto("x.png"), "Hola\n mundo");
  // Only blanks, from the engine the setting names: no other engine looks again.
  programa(bin / "tesseract", "printf ' \\n\\t\\n'");
  EXPECT_EQ(ocr::extraer_texto("x.png"), "");
  EXPECT_EQ(ocr::extraer_texto("x.png", "TESSERACT"), "");
}

// A failure, or a reading of nothing by the engine chosen for this computer (Wine's PowerShell
// stub), is the engine failing: the universal engine reads instead, and the recorded engine stays
// the chosen one.
TEST_F(Ocr, UnMotorQueFallaONoLeeNadaCaeAlUniversal) {
  struct Caso {
    const char* sistema;
    const char* ajuste;
    const char* programa;
    const char* resto;
  };
  const Caso casos[] = {
      {"Linux", "tesseract", "tesseract", "echo roto >&2; exit 1"},
      {"Windows", "auto", "powershell", "exit 0"},
  };
  for (const auto& c : casos) {
    fs::remove_all(bin);
    fs::create_directories(bin);
    programa(bin / c.programa, c.resto);
    config::SISTEMA = c.sistema;
    config::OCR_BACKEND = c.ajuste;
    const std::string texto = ocr::extraer_texto(prueba::fuente("muestras/factura.png").string());
    EXPECT_NE(texto.find("FACTURA ELECTRÓNICA"), std::string::npos) << c.programa << " " << c.resto << ": " << texto;
    EXPECT_EQ(ocr::elegir_motor(), c.sistema == std::string("Windows") ? "windows" : "tesseract");
  }
}

// Only ErrorOCR falls back: a program that cannot be started is another failure.
TEST_F(Ocr, UnProgramaQueNoArrancaNoCaeAlUniversal) {
  config::OCR_BACKEND = "tesseract";
  prueba::escribir(bin / "tesseract", "#!/no/existe/sh\n");
  fs::permissions(bin / "tesseract", fs::perms::owner_all);  // an interpreter that is not there
  try {
    ocr::extraer_texto(prueba::fuente("muestras/factura.png").string());
    FAIL();
  } catch (const ErrorOCR&) {
    FAIL() << "cayó como ErrorOCR";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("No se pudo ejecutar tesseract"), std::string::npos) << e.what();
  }
}

// One engine serves every read of the process: the second image is read as well as the first.
TEST_F(Ocr, ElMotorUniversalLeeUnaImagenTrasOtra) {
  const std::string factura = ocr::extraer_texto(prueba::fuente("muestras/factura.png").string(), "universal");
  const std::string boleta = ocr::extraer_texto(prueba::fuente("muestras/boleta.png").string(), "universal");
  EXPECT_NE(factura.find("R.U.T.: 76.123.456-0"), std::string::npos) << factura;
  EXPECT_NE(boleta.find("Líquido a pagar: $ 431.250"), std::string::npos) << boleta;
}

// A PDF page that takes longer to draw than its limit is given up alone: the other pages are read,
// and the warning names it.
TEST_F(Ocr, UnaPaginaQueTardaEnDibujarseSeSaltaSola) {
  setenv("PATH", path_original.c_str(), 1);
  const auto real = util::buscar_programa("pdftoppm");
  if (!real) GTEST_SKIP() << "sin poppler-utils";
  setenv("PATH", (bin.string() + ":" + path_original).c_str(), 1);
  config::OCR_BACKEND = "tesseract";
  programa(bin / "tesseract", "printf 'Texto de la página leída\\n'");
  // Page 1 never ends in time; the others are drawn by the real program.
  prueba::escribir(bin / "pdftoppm",
                   "#!/bin/sh\n[ \"$6\" = 1 ] && exec sleep 30\nexec '" + real->string() + "' \"$@\"\n");
  fs::permissions(bin / "pdftoppm", fs::perms::owner_all);
  const auto antes = ocr::detalle::limite_de_dibujo;
  ocr::detalle::limite_de_dibujo = std::chrono::seconds(1);
  ::testing::internal::CaptureStderr();
  const ocr::Lectura l = ocr::leer_archivo(prueba::fuente("tests/dte/factura_escaneada.pdf").string());
  const std::string avisos = ::testing::internal::GetCapturedStderr();
  ocr::detalle::limite_de_dibujo = antes;
  EXPECT_EQ(l.texto, "Texto de la página leída");
  EXPECT_NE(avisos.find("no se pudo leer la página 1 ("), std::string::npos) << avisos;
  EXPECT_NE(avisos.find("no terminó"), std::string::npos) << avisos;
}

// The engine's workers are born with Ctrl+C, SIGTERM and SIGHUP blocked, as every thread of ours:
// those signals reach only the main thread, which unwinds the command.
TEST_F(Ocr, LosTrabajadoresDelUniversalBloqueanLasSenalesDeFin) {
  ocr::extraer_texto(prueba::fuente("muestras/boleta.png").string(), "universal");
  const std::string propio = std::to_string(gettid());
  int revisados = 0;
  for (const auto& hilo : fs::directory_iterator("/proc/self/task")) {
    if (hilo.path().filename() == propio) continue;
    const std::string estado = prueba::leer(hilo.path() / "status");
    const auto i = estado.find("SigBlk:");
    ASSERT_NE(i, std::string::npos);
    const unsigned long long bloqueadas = std::stoull(estado.substr(i + 7), nullptr, 16);
    for (const int senal : {SIGINT, SIGTERM, SIGHUP})
      EXPECT_TRUE(bloqueadas & (1ULL << (senal - 1))) << "hilo " << hilo.path().filename() << ", señal " << senal;
    ++revisados;
  }
  EXPECT_GE(revisados, 1);
}

TEST_F(Ocr, ElUniversalSinTextoDaVacioYSinImagenFalla) {
  const fs::path blanca = t.ruta / "blanca.png";
  path.restaurar();
  ASSERT_EQ(util::correr({"convert", "-size", "300x200", "xc:white", blanca.string()}).estado, 0);
  EXPECT_EQ(ocr::extraer_texto(blanca.string(), "universal"), "");
  // Not an image, or not a file: a failure of the engine, not a missing component.
  prueba::escribir(t.ruta / "no-es.png", "hola");
  for (const fs::path& p : {t.ruta / "no-es.png", t.ruta, t.ruta / "no-existe.png"}) {
    try {
      ocr::extraer_texto(p.string(), "universal");
      ADD_FAILURE() << p;
    } catch (const ErrorOCR& e) {
      ADD_FAILURE() << p << ": " << e.what();
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(p.string()), std::string::npos) << e.what();
    }
  }
}

Trozo linea(const char* texto, int izquierda, int arriba, int derecha, int abajo, int bloque) {
  return {texto, izquierda, arriba, derecha, abajo, bloque};
}

TEST(FilasDePantalla, JuntaColumnasAlineadasYSeparaPaneles) {
  struct Caso {
    const char* nombre;
    std::vector<Trozo> lineas;
    std::vector<std::string> filas;
  };
  const Caso casos[] = {
      {"nada", {}, {}},
      {"etiquetas y valores en columnas cortadas en bloques",
       {linea("Monto", 600, 100, 700, 120, 0), linea("Banco", 600, 140, 680, 160, 0),
        linea("Cuenta", 600, 180, 690, 200, 1), linea("$ 9.000", 1800, 101, 1990, 121, 2),
        linea("Estado", 1850, 140, 1992, 161, 3), linea("Vista", 1890, 180, 1991, 199, 4)},
       {"Monto $ 9.000", "Banco Estado", "Cuenta Vista"}},
      {"dos paneles que coinciden en una línea",
       {linea("Chats", 40, 40, 140, 70, 0), linea("Carla: ya subí", 40, 426, 375, 451, 0),
        linea("Mamá", 40, 500, 140, 530, 0), linea("Te transfiero", 1767, 423, 2284, 446, 1),
        linea("Sí, la revisé", 1769, 310, 2190, 338, 1)},
       {"Chats", "Carla: ya subí", "Mamá", "Te transfiero", "Sí, la revisé"}},
      {"un monto solo a la altura de su etiqueta",
       {linea("La transferencia fue realizada", 600, 60, 1100, 80, 0),
        linea("Monto transferido", 600, 100, 850, 120, 0), linea("$ 350.000", 1820, 98, 1995, 124, 1)},
       {"La transferencia fue realizada", "Monto transferido $ 350.000"}},
      {"trozos de una misma línea",
       {linea("Mi SII", 80, 180, 2146, 211, 0), linea("Texto", 80, 300, 400, 330, 0),
        linea("Ayuda Salir", 2174, 186, 2338, 211, 1)},
       {"Mi SII Ayuda Salir", "Texto"}},
      {"líneas a distinta altura no se juntan",
       {linea("Total", 900, 100, 1000, 120, 0), linea("Otra", 900, 140, 1000, 160, 0),
        linea("$ 5", 1800, 112, 1900, 132, 1)},
       {"Total", "Otra", "$ 5"}},
  };
  for (const auto& c : casos) EXPECT_EQ(ocr::detalle::_filas_de_pantalla(c.lineas), c.filas) << c.nombre;
}

// A screen's page reading in reading order: what lies wholly above all that came before goes first.
TEST(OrdenDeLectura, LoQueQuedaEnteroSobreLoAnteriorVaPrimero) {
  struct Caso {
    const char* nombre;
    std::vector<Trozo> lineas;
    std::vector<std::string> orden;
  };
  const Caso casos[] = {
      {"el título de una ventana que el motor da después del cuerpo",
       {linea("Tecnologías Maipo SpA", 912, 312, 1076, 327, 0), linea("BOLETA ELECTRÓNICA", 913, 382, 1072, 393, 0),
        linea("TOTAL $74.270", 912, 634, 1020, 648, 1), linea("Boleta - Visor", 1194, 268, 1385, 279, 2)},
       {"Boleta - Visor", "Tecnologías Maipo SpA", "BOLETA ELECTRÓNICA", "TOTAL $74.270"}},
      {"un bloque que empieza más arriba que los anteriores sin estar entero sobre ellos no se mueve",
       {linea("Izquierda", 40, 300, 400, 320, 0), linea("Derecha", 1200, 250, 1500, 270, 1),
        linea("sigue", 1200, 330, 1500, 350, 1)},
       {"Izquierda", "Derecha", "sigue"}},
      {"los bloques de otro trozo de la misma zona cuentan desde 0 y no se juntan con los del primero",
       {linea("Buscar", 24, 134, 118, 147, 0), linea("Felipe", 66, 235, 225, 251, 1),
        linea("Ruido", 15, 437, 145, 448, 0)},
       {"Buscar", "Felipe", "Ruido"}},
  };
  for (const auto& c : casos) {
    std::vector<std::string> orden;
    for (const auto& l : ocr::detalle::_en_orden_de_lectura(c.lineas)) orden.push_back(l.texto);
    EXPECT_EQ(orden, c.orden) << c.nombre;
  }
}

}  // namespace
}  // namespace captura
