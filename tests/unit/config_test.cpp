// Settings: the two ".env" files and their line rules, precedence over the environment, every
// reading rule, and the owner-only permissions of the data directory.
#include "captura/config.h"

#include "tests/apoyo/apoyo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <type_traits>
#include <variant>

extern char** environ;

namespace captura {
namespace {

namespace fs = std::filesystem;
using prueba::escribir;

// Each test starts from an environment without any setting and with HOME in a temp folder.
class Ajustes : public ::testing::Test {
 protected:
  prueba::CarpetaTemporal tmp;
  fs::path casa = tmp.ruta / "casa";
  fs::path env_casa = casa / ".qv-captura" / ".env";

  void SetUp() override {
    std::vector<std::string> quitar;
    for (char** e = environ; *e; ++e) {
      std::string v(*e);
      const std::string k = v.substr(0, v.find('='));
      if (k.rfind("CAPTURA_", 0) == 0 || k.rfind("ZORVI_", 0) == 0 || k.rfind("PRUEBA_", 0) == 0) quitar.push_back(k);
    }
    for (const auto& k : quitar) unsetenv(k.c_str());
    fs::create_directories(casa);
    setenv("HOME", casa.c_str(), 1);
  }
};

TEST_F(Ajustes, ValoresPorDefecto) {
  config::cargar();
  EXPECT_EQ(config::DIR_DATOS, casa / ".qv-captura");
  EXPECT_EQ(config::BD_LOCAL, casa / ".qv-captura" / "memoria.db");
  EXPECT_EQ(config::DIR_IMAGENES, casa / ".qv-captura" / "imagenes");
  EXPECT_EQ(config::SISTEMA, "Linux");
  EXPECT_FALSE(config::EQUIPO.empty());
  EXPECT_EQ(config::NUCLEO_TENANT, "malvio");
  EXPECT_FALSE(config::NUCLEO_URL);
  EXPECT_EQ(config::OCR_BACKEND, "auto");
  EXPECT_EQ(config::OCR_IDIOMAS, "es,en");
  EXPECT_EQ(config::ATAJO, "<ctrl>+<alt>+<shift>+s");
  EXPECT_FALSE(config::IA_HABILITADA);
  EXPECT_EQ(config::IA_MODELO, "claude-haiku-4-5");
  EXPECT_EQ(config::IA_MAX_TOKENS, 1024);
  EXPECT_EQ(config::IA_MAX_CARACTERES, 6000);
  EXPECT_EQ(config::USD_CLP, 950.0);
  EXPECT_EQ(config::TOPE_DIARIO_CLP, 500.0);
  EXPECT_TRUE(config::AVISOS);
  EXPECT_FALSE(fs::exists(config::DIR_DATOS));  // loading creates nothing
}

TEST_F(Ajustes, ElEntornoGanaAlArchivoYElArchivoSoloLlenaLoQueFalta) {
  setenv("CAPTURA_IA_HABILITADA", "0", 1);
  setenv("ZORVI_TENANT", "", 1);  // set, though empty
  escribir(env_casa,
           "CAPTURA_IA_HABILITADA=1\nZORVI_TENANT=otra\nCAPTURA_OCR_BACKEND=tesseract\n"
           "CAPTURA_OCR_BACKEND=universal\n");
  config::cargar();
  EXPECT_FALSE(config::IA_HABILITADA);
  EXPECT_EQ(config::NUCLEO_TENANT, "");
  EXPECT_EQ(config::OCR_BACKEND, "tesseract");  // the first line for a key wins
}

TEST_F(Ajustes, ReglasDeLinea) {
  escribir(env_casa,
           "\xEF\xBB\xBFPRUEBA_BOM=1\n"
           "PRUEBA_A = \"tesseract\"\n"
           "PRUEBA_B='tesseract'\r\n"
           "PRUEBA_C=\"valor\" # comentario\n"
           "PRUEBA_D=\" palabra \"\n"
           "   # PRUEBA_E=1\n"
           "PRUEBA_F=a=b\x0BPRUEBA_G=\"'x'\"\n"
           "sin igual\n"
           "export PRUEBA_H=1\n"
           "=sin clave\n"
           "PRUEBA_I=\u2028PRUEBA_J=\"\"'\n"
           "PRUEBA_K=\"a\"b\"\n"
           "\xEF\xBB\xBFPRUEBA_BOM2=1\n");
  config::cargar();
  auto v = [](const char* k) { return std::getenv(k) ? std::string(std::getenv(k)) : std::string("<ninguna>"); };
  // One byte-order mark at the very start belongs to no line; anywhere else it is text.
  EXPECT_EQ(v("PRUEBA_BOM"), "1");
  EXPECT_EQ(v("\xEF\xBB\xBFPRUEBA_BOM"), "<ninguna>");
  EXPECT_EQ(v("\xEF\xBB\xBFPRUEBA_BOM2"), "1");
  EXPECT_EQ(v("PRUEBA_A"), "tesseract");
  EXPECT_EQ(v("PRUEBA_B"), "tesseract");
  EXPECT_EQ(v("PRUEBA_C"), "valor\" # comentario");
  EXPECT_EQ(v("PRUEBA_D"), " palabra ");
  EXPECT_EQ(v("PRUEBA_E"), "<ninguna>");
  EXPECT_EQ(v("PRUEBA_F"), "a=b");
  EXPECT_EQ(v("PRUEBA_G"), "x");
  EXPECT_EQ(v("export PRUEBA_H"), "1");
  EXPECT_EQ(v("PRUEBA_H"), "<ninguna>");
  EXPECT_EQ(v("PRUEBA_I"), "");
  EXPECT_EQ(v("PRUEBA_J"), "");
  EXPECT_EQ(v("PRUEBA_K"), "a\"b");
}

TEST_F(Ajustes, ReglasDeLectura) {
  struct Caso {
    const char* clave;
    const char* valor;
    std::function<void()> comprobar;
  };
  const Caso casos[] = {
      {"CAPTURA_IA_MAX_TOKENS", "512", [] { EXPECT_EQ(config::IA_MAX_TOKENS, 512); }},
      {"CAPTURA_IA_MAX_TOKENS", "mucho", [] { EXPECT_EQ(config::IA_MAX_TOKENS, 1024); }},
      {"CAPTURA_IA_MAX_TOKENS", "1.5", [] { EXPECT_EQ(config::IA_MAX_TOKENS, 1024); }},
      {"CAPTURA_IA_MAX_TOKENS", "", [] { EXPECT_EQ(config::IA_MAX_TOKENS, 1024); }},
      {"CAPTURA_IA_MAX_CARACTERES", " -3_000 ", [] { EXPECT_EQ(config::IA_MAX_CARACTERES, -3000); }},
      {"CAPTURA_USD_CLP", "1e3", [] { EXPECT_EQ(config::USD_CLP, 1000.0); }},
      {"CAPTURA_USD_CLP", "1,5", [] { EXPECT_EQ(config::USD_CLP, 950.0); }},
      {"CAPTURA_TOPE_DIARIO_CLP", "inf", [] { EXPECT_TRUE(std::isinf(config::TOPE_DIARIO_CLP)); }},
      {"CAPTURA_GUARDAR_IMAGEN", "Sí", [] { EXPECT_TRUE(config::GUARDAR_IMAGEN); }},
      {"CAPTURA_GUARDAR_IMAGEN", "SI", [] { EXPECT_TRUE(config::GUARDAR_IMAGEN); }},
      {"CAPTURA_GUARDAR_IMAGEN", " on ", [] { EXPECT_TRUE(config::GUARDAR_IMAGEN); }},
      {"CAPTURA_GUARDAR_IMAGEN", "1", [] { EXPECT_TRUE(config::GUARDAR_IMAGEN); }},
      {"CAPTURA_GUARDAR_IMAGEN", "y", [] { EXPECT_FALSE(config::GUARDAR_IMAGEN); }},
      {"CAPTURA_GUARDAR_IMAGEN", "2", [] { EXPECT_FALSE(config::GUARDAR_IMAGEN); }},
      {"CAPTURA_GUARDAR_IMAGEN", "", [] { EXPECT_FALSE(config::GUARDAR_IMAGEN); }},
      {"CAPTURA_AVISOS", "no", [] { EXPECT_FALSE(config::AVISOS); }},
      {"CAPTURA_AVISOS", "", [] { EXPECT_FALSE(config::AVISOS); }},
      {"CAPTURA_AVISOS", "Sí", [] { EXPECT_TRUE(config::AVISOS); }},
      {"CAPTURA_OCR_BACKEND", " Tesseract ", [] { EXPECT_EQ(config::OCR_BACKEND, "tesseract"); }},
      {"CAPTURA_OCR_BACKEND", "", [] { EXPECT_EQ(config::OCR_BACKEND, ""); }},
      {"CAPTURA_EQUIPO", "", [] { EXPECT_FALSE(config::EQUIPO.empty()); }},
      {"CAPTURA_ATAJO", "", [] { EXPECT_EQ(config::ATAJO, "<ctrl>+<alt>+<shift>+s"); }},
      {"ZORVI_NUCLEO_URL", "", [] { EXPECT_FALSE(config::NUCLEO_URL); }},
      {"CAPTURA_DIR_DATOS", "~/x", [] { EXPECT_EQ(config::DIR_DATOS, fs::path("~/x")); }},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(std::string(c.clave) + "=" + c.valor);
    setenv(c.clave, c.valor, 1);
    config::cargar();
    c.comprobar();
    unsetenv(c.clave);
  }
}

// The table is what a listing of the settings reads: every entry's first key reaches its own
// value, and each default, read by its rule, is what a run without the key gets.
TEST_F(Ajustes, CadaAjusteDeLaTablaSeLeeDeSuClave) {
  config::cargar();
  for (const config::Ajuste& a : config::ajustes()) {
    SCOPED_TRACE(std::string(a.nombre));
    ASSERT_FALSE(a.claves.empty());
    if (a.claves.front() == "CAPTURA_DIR_DATOS") continue;  // moves the home settings file
    const std::string clave(a.claves.front());
    const char* valor = a.regla == config::Regla::booleano ? "1"
                        : a.regla == config::Regla::entero ? "7"
                        : a.regla == config::Regla::real   ? "7.5"
                                                           : "Valor-7";
    setenv(clave.c_str(), valor, 1);
    config::cargar();
    std::visit(
        [&](auto* destino) {
          using T = std::remove_pointer_t<decltype(destino)>;
          if constexpr (std::is_same_v<T, bool>) {
            EXPECT_TRUE(*destino);
          } else if constexpr (std::is_same_v<T, long long>) {
            EXPECT_EQ(*destino, 7);
          } else if constexpr (std::is_same_v<T, double>) {
            EXPECT_EQ(*destino, 7.5);
          } else if constexpr (std::is_same_v<T, std::string>) {
            EXPECT_EQ(*destino, a.regla == config::Regla::si_esta_en_minusculas ? "valor-7" : "Valor-7");
          } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
            EXPECT_EQ(*destino, "Valor-7");
          }
        },
        a.destino);
    unsetenv(clave.c_str());
  }
}

// The README's settings table, which the manual page carries, names every setting of the table
// with the same default, so that neither can drift from the code.
TEST(TablaDeAjustes, ElReadmeListaCadaAjusteConSuDefecto) {
  const std::string readme = prueba::leer(prueba::fuente("README.md"));
  for (const config::Ajuste& a : config::ajustes()) {
    SCOPED_TRACE(std::string(a.nombre));
    const std::size_t fila = readme.find("\n| `" + std::string(a.claves.front()) + "`");
    ASSERT_NE(fila, std::string::npos) << "falta en la tabla de ajustes del README";
    const std::string linea = readme.substr(fila + 1, readme.find('\n', fila + 1) - fila - 1);
    const std::size_t ini = linea.find(" | ") + 3;
    const std::string defecto = linea.substr(ini, linea.find(" | ", ini) - ini);
    if (a.en_este_computador) continue;  // described in words
    const bool opcional = std::holds_alternative<std::optional<std::string>*>(a.destino);
    const std::string esperado = opcional                             ? "none"
                                 : a.regla != config::Regla::booleano ? a.defecto
                                 : a.defecto == "sí"                  ? "on"
                                                                      : "off";
    EXPECT_NE(defecto.find(esperado), std::string::npos) << linea;
  }
}

TEST_F(Ajustes, UsuarioSeTomaDeLaPrimeraClaveConValor) {
  setenv("CAPTURA_USUARIO", "", 1);
  setenv("USER", "ana", 1);
  config::cargar();
  EXPECT_EQ(config::USUARIO, "ana");
  setenv("CAPTURA_USUARIO", "bea", 1);
  config::cargar();
  EXPECT_EQ(config::USUARIO, "bea");
}

TEST_F(Ajustes, DirDatosEnElArchivoMueveLosDatosPeroNoElArchivoDeCasa) {
  escribir(env_casa, "CAPTURA_DIR_DATOS=" + (tmp.ruta / "otra").string() + "\n");
  escribir(tmp.ruta / "otra" / ".env", "CAPTURA_EQUIPO=no-se-lee\n");
  config::cargar();
  EXPECT_EQ(config::DIR_DATOS, tmp.ruta / "otra");
  EXPECT_NE(config::EQUIPO, "no-se-lee");
}

// Only a regular file of a sane size is read, and quickly: a FIFO would hang every command, a link
// to /dev/zero would read until memory runs out.
TEST_F(Ajustes, SoloSeLeeUnArchivoComunDeTamanoRazonable) {
  const struct {
    const char* nombre;
    std::function<void(const fs::path&)> crear;
    const char* error;  // part of the message
  } casos[] = {
      {"no UTF-8", [](const fs::path& p) { escribir(p, "CAPTURA_EQUIPO=caf\xE9\n"); }, "no está escrito en UTF-8"},
      {"carpeta", [](const fs::path& p) { fs::create_directories(p); }, "no es un archivo común"},
      {"tubería", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, "no es un archivo común"},
      {"enlace a /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, "no es un archivo común"},
      {"enlace colgante", [](const fs::path& p) { fs::create_symlink(p.string() + "-que-no-esta", p); },
       "es un enlace que no lleva a ningún archivo"},
      {"enlace en bucle", [](const fs::path& p) { fs::create_symlink(p, p); },
       "es un enlace que no lleva a ningún archivo"},
      {"demasiado grande",
       [](const fs::path& p) {
         escribir(p, "CAPTURA_EQUIPO=x\n");
         fs::resize_file(p, (4u << 20) + 1);
       },
       "pesa más de 4 MiB"},
      {"sin permiso de lectura",
       [](const fs::path& p) {
         escribir(p, "CAPTURA_EQUIPO=x\n");
         fs::permissions(p, fs::perms::none);
       },
       "No se pudo leer el archivo de ajustes"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    fs::remove_all(env_casa);
    fs::create_directories(env_casa.parent_path());
    c.crear(env_casa);
    // root reads whatever the permissions say
    if (std::string(c.nombre) == "sin permiso de lectura" && geteuid() == 0) continue;
    try {
      config::cargar();
      ADD_FAILURE() << "sin error";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(env_casa.string()), std::string::npos) << e.what();
    }
  }
  // A link to a regular file is read; a missing file is no file at all.
  fs::remove_all(env_casa);
  escribir(tmp.ruta / "ajustes-reales", "CAPTURA_EQUIPO=enlazado\n");
  fs::create_symlink(tmp.ruta / "ajustes-reales", env_casa);
  config::cargar();
  EXPECT_EQ(config::EQUIPO, "enlazado");
  fs::remove(env_casa);
  EXPECT_NO_THROW(config::cargar());
}

// Names and words from the environment become text where they enter; addresses and the token stay
// byte for byte.
TEST_F(Ajustes, LosTextosDelEntornoQueNoSonUtf8SeReparan) {
  setenv("CAPTURA_EQUIPO", "pc-Mu\xF1oz", 1);
  setenv("CAPTURA_USUARIO", "Mu\xF1oz", 1);
  setenv("ZORVI_TENANT", "empresa\xF1", 1);
  setenv("ZORVI_INGESTA_TOKEN", "tok\xF1", 1);
  setenv("ZORVI_NUCLEO_URL", "http://nucleo/\xF1", 1);
  setenv("CAPTURA_DIR_DATOS", (tmp.ruta / "d\xF1").c_str(), 1);
  config::cargar();
  EXPECT_EQ(config::EQUIPO, "pc-Mu\uFFFDoz");
  EXPECT_EQ(config::USUARIO, "Mu\uFFFDoz");
  EXPECT_EQ(config::NUCLEO_TENANT, "empresa\uFFFD");
  EXPECT_EQ(config::NUCLEO_TOKEN, "tok\xF1");
  EXPECT_EQ(config::NUCLEO_URL, "http://nucleo/\xF1");
  EXPECT_EQ(config::DIR_DATOS, tmp.ruta / "d\xF1");  // a folder is found by its bytes
}

TEST_F(Ajustes, PrepararDirectoriosDejaTodoSoloParaElDueno) {
  setenv("CAPTURA_DIR_DATOS", (tmp.ruta / "datos").c_str(), 1);
  config::cargar();
  fs::create_directories(config::DIR_IMAGENES);
  escribir(config::BD_LOCAL, "");
  escribir(config::DIR_DATOS / ".env", "");
  for (const auto& p : {config::DIR_DATOS, config::DIR_IMAGENES, config::BD_LOCAL, config::DIR_DATOS / ".env"})
    chmod(p.c_str(), 0777);
  config::preparar_directorios();
  auto modo = [](const fs::path& p) {
    struct stat st {};
    stat(p.c_str(), &st);
    return st.st_mode & 07777;
  };
  EXPECT_EQ(modo(config::DIR_DATOS), 0700u);
  EXPECT_EQ(modo(config::DIR_IMAGENES), 0700u);  // tightened though image keeping is off
  EXPECT_EQ(modo(config::BD_LOCAL), 0600u);
  EXPECT_EQ(modo(config::DIR_DATOS / ".env"), 0600u);
}

TEST_F(Ajustes, PrepararDirectoriosCreaImagenesSoloSiSeGuardan) {
  setenv("CAPTURA_DIR_DATOS", (tmp.ruta / "a" / "b").c_str(), 1);
  config::cargar();
  config::preparar_directorios();
  EXPECT_TRUE(fs::is_directory(tmp.ruta / "a" / "b"));
  EXPECT_FALSE(fs::exists(config::DIR_IMAGENES));
  setenv("CAPTURA_GUARDAR_IMAGEN", "1", 1);
  config::cargar();
  config::preparar_directorios();
  EXPECT_TRUE(fs::is_directory(config::DIR_IMAGENES));
}

TEST_F(Ajustes, UnArchivoEnLugarDeLaCarpetaEsUnError) {
  escribir(tmp.ruta / "archivo", "x");
  setenv("CAPTURA_DIR_DATOS", (tmp.ruta / "archivo").c_str(), 1);
  config::cargar();
  EXPECT_THROW(config::preparar_directorios(), std::runtime_error);
}

}  // namespace
}  // namespace captura
