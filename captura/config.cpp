// Settings: environment and ".env" files resolved once into read-only values (see config.h).
#include "captura/config.h"

#include "captura/util/sistema.h"
#include "captura/util/texto.h"

#include <cerrno>
#include <cstring>
#include <cstdio>
#include <stdexcept>

namespace captura::config {

namespace fs = std::filesystem;
using util::variable;

namespace {

// A value only when the key is set and not empty.
std::optional<std::string> no_vacia(const std::string& clave) {
  auto v = variable(clave);
  if (v && !v->empty()) return v;
  return std::nullopt;
}

std::string con_defecto(const std::string& clave, const std::string& defecto) {
  return no_vacia(clave).value_or(defecto);
}

// The value whenever the key is set, an empty one included.
std::string si_esta(const std::string& clave, const std::string& defecto) {
  return variable(clave).value_or(defecto);
}

std::string quitar_extremos(std::string s, char comilla) {
  std::size_t ini = 0, fin = s.size();
  while (ini < fin && s[ini] == comilla) ++ini;
  while (fin > ini && s[fin - 1] == comilla) --fin;
  return s.substr(ini, fin - ini);
}

}  // namespace

bool empaquetado() { return false; }

namespace detalle {

fs::path _casa() {
  if (auto d = no_vacia("CAPTURA_DIR_DATOS")) return fs::path(*d);
  return util::carpeta_personal() / ".qv-captura";
}

void _leer_env(const fs::path& ruta) {
  std::error_code ec;
  if (!fs::exists(ruta, ec)) return;
#ifdef _WIN32
  // The narrow name would be read in the ANSI code page, which a home folder like José's defeats.
  std::FILE* f = _wfopen(ruta.c_str(), L"rb");
#else
  std::FILE* f = std::fopen(ruta.string().c_str(), "rb");
#endif
  if (!f) throw std::runtime_error("No se pudo leer el archivo de ajustes " + ruta.string() + ": " + std::strerror(errno));
  std::string texto;
  char buf[8192];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) texto.append(buf, n);
  const bool fallo = std::ferror(f);
  const int motivo = errno;
  std::fclose(f);
  if (fallo) throw std::runtime_error("No se pudo leer el archivo de ajustes " + ruta.string() + ": " + std::strerror(motivo));
  if (!util::es_utf8_valido(texto))
    throw std::runtime_error("El archivo de ajustes " + ruta.string() + " no está escrito en UTF-8");
  for (const auto& cruda : util::partir_lineas(texto)) {
    const std::string linea = util::recortar(cruda);
    if (linea.empty() || linea[0] == '#') continue;
    const auto igual = linea.find('=');
    if (igual == std::string::npos) continue;
    const std::string clave = util::recortar(linea.substr(0, igual));
    std::string valor = util::recortar(linea.substr(igual + 1));
    valor = quitar_extremos(quitar_extremos(valor, '"'), '\'');
    if (variable(clave)) continue;
    // A name the system refuses (empty, or holding a NUL) is passed over like a line without "=".
    util::poner_variable(clave, valor);
  }
}

void _cargar_env() {
  _leer_env(_casa() / ".env");
  _leer_env(RAIZ / ".env");
}

bool _bool(const std::string& clave, bool defecto) {
  auto v = variable(clave);
  if (!v) return defecto;
  const std::string s = util::minusculas(util::recortar(*v));
  return s == "1" || s == "true" || s == "si" || s == "sí" || s == "yes" || s == "on";
}

long long _int(const std::string& clave, long long defecto) {
  auto v = variable(clave);
  if (!v) return defecto;
  return util::leer_entero(*v).value_or(defecto);
}

double _float(const std::string& clave, double defecto) {
  auto v = variable(clave);
  if (!v) return defecto;
  return util::leer_real(*v).value_or(defecto);
}

}  // namespace detalle

void cargar() {
  using namespace detalle;
  RAIZ = util::ruta_ejecutable().parent_path();
  DIR_EMPAQUETADO.reset();
  _cargar_env();

  EQUIPO = con_defecto("CAPTURA_EQUIPO", util::nombre_equipo());
  USUARIO = "desconocido";
  for (const char* clave : {"CAPTURA_USUARIO", "USER", "USERNAME"}) {
    if (auto v = no_vacia(clave)) {
      USUARIO = *v;
      break;
    }
  }
  SISTEMA = util::nombre_sistema();
  DIR_DATOS = no_vacia("CAPTURA_DIR_DATOS") ? fs::path(*no_vacia("CAPTURA_DIR_DATOS"))
                                            : util::carpeta_personal() / ".qv-captura";
  DIR_IMAGENES = DIR_DATOS / "imagenes";
  BD_LOCAL = DIR_DATOS / "memoria.db";
  NUCLEO_URL = no_vacia("ZORVI_NUCLEO_URL");
  NUCLEO_TOKEN = no_vacia("ZORVI_INGESTA_TOKEN");
  NUCLEO_TENANT = si_esta("ZORVI_TENANT", "malvio");
  NUCLEO_IDENTIDAD = no_vacia("ZORVI_IDENTIDAD");
  DATABASE_URL = no_vacia("CAPTURA_DATABASE_URL");
  GUARDAR_IMAGEN = _bool("CAPTURA_GUARDAR_IMAGEN");
  OCR_BACKEND = util::minusculas(util::recortar(si_esta("CAPTURA_OCR_BACKEND", "auto")));
  OCR_IDIOMAS = si_esta("CAPTURA_OCR_IDIOMAS", "es,en");
  ATAJO = con_defecto("CAPTURA_ATAJO", SISTEMA == "Darwin" ? "<cmd>+<alt>+<shift>+s" : "<ctrl>+<alt>+<shift>+s");
  IA_HABILITADA = _bool("CAPTURA_IA_HABILITADA");
  IA_MODELO = si_esta("CAPTURA_IA_MODELO", "claude-haiku-4-5");
  IA_MAX_TOKENS = _int("CAPTURA_IA_MAX_TOKENS", 1024);
  IA_MAX_CARACTERES = _int("CAPTURA_IA_MAX_CARACTERES", 6000);
  PRECIO_ENTRADA_USD_MTOK = _float("CAPTURA_PRECIO_ENTRADA", 1.0);
  PRECIO_SALIDA_USD_MTOK = _float("CAPTURA_PRECIO_SALIDA", 5.0);
  USD_CLP = _float("CAPTURA_USD_CLP", 950.0);
  TOPE_DIARIO_CLP = _float("CAPTURA_TOPE_DIARIO_CLP", 500.0);
  AVISOS = _bool("CAPTURA_AVISOS", true);
}

void preparar_directorios() {
  auto crear = [](const fs::path& carpeta) {
    std::error_code ec;
    fs::create_directories(carpeta, ec);
    if (ec) throw std::runtime_error("No se pudo crear la carpeta " + carpeta.string() + ": " + ec.message());
    if (!fs::is_directory(carpeta, ec))
      throw std::runtime_error("No se pudo crear la carpeta " + carpeta.string() + ": ya existe y no es una carpeta");
  };
  crear(DIR_DATOS);
  if (GUARDAR_IMAGEN) crear(DIR_IMAGENES);
  cerrar_permisos();
}

void cerrar_permisos() noexcept {
  const std::pair<fs::path, fs::perms> rutas[] = {
      {DIR_DATOS, fs::perms::owner_all},
      {DIR_IMAGENES, fs::perms::owner_all},
      {BD_LOCAL, fs::perms::owner_read | fs::perms::owner_write},
      {DIR_DATOS / ".env", fs::perms::owner_read | fs::perms::owner_write},
  };
  for (const auto& [ruta, modo] : rutas) {
    std::error_code ec;
    if (fs::exists(ruta, ec)) fs::permissions(ruta, modo, fs::perm_options::replace, ec);
  }
}

double costo_clp(long long tokens_entrada, long long tokens_salida) {
  double dolares = static_cast<double>(tokens_entrada) / 1000000 * PRECIO_ENTRADA_USD_MTOK;
  dolares = dolares + static_cast<double>(tokens_salida) / 1000000 * PRECIO_SALIDA_USD_MTOK;
  return dolares * USD_CLP;
}

}  // namespace captura::config
