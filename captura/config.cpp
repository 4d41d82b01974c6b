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
std::optional<std::string> no_vacia(std::string_view clave) {
  auto v = variable(std::string(clave));
  if (v && !v->empty()) return v;
  return std::nullopt;
}

std::string quitar_extremos(std::string s, char comilla) {
  std::size_t ini = 0, fin = s.size();
  while (ini < fin && s[ini] == comilla) ++ini;
  while (fin > ini && s[fin - 1] == comilla) --fin;
  return s.substr(ini, fin - ini);
}

bool es_verdadero(const std::string& valor) {
  const std::string s = util::minusculas(util::recortar(valor));
  return s == "1" || s == "true" || s == "si" || s == "sí" || s == "yes" || s == "on";
}

fs::path carpeta_personal_de_datos() { return util::carpeta_personal() / ".qv-captura"; }

constexpr const char* ATAJO_MACOS = "<cmd>+<alt>+<shift>+s";
constexpr const char* ATAJO_OTROS = "<ctrl>+<alt>+<shift>+s";

// The table's value of a text setting, or nothing: its keys under its rule, else its default.
std::optional<std::string> texto_de(const Ajuste& a) {
  for (std::string_view clave : a.claves) {
    auto v = a.regla == Regla::no_vacio ? no_vacia(clave) : variable(std::string(clave));
    if (!v) continue;
    return a.regla == Regla::si_esta_en_minusculas ? util::minusculas(util::recortar(*v)) : *v;
  }
  if (a.en_este_computador) return a.en_este_computador();
  if (a.defecto.empty() && std::holds_alternative<std::optional<std::string>*>(a.destino)) return std::nullopt;
  return a.defecto;
}

// Resolves one setting of the table into its value.
void resolver(const Ajuste& a) {
  const std::string clave(a.claves.front());
  switch (a.regla) {
    case Regla::booleano:
      *std::get<bool*>(a.destino) = detalle::_bool(clave, es_verdadero(a.defecto));
      return;
    case Regla::entero:
      *std::get<long long*>(a.destino) = detalle::_int(clave, util::leer_entero(a.defecto).value());
      return;
    case Regla::real:
      *std::get<double*>(a.destino) = detalle::_float(clave, util::leer_real(a.defecto).value());
      return;
    case Regla::no_vacio:
    case Regla::si_esta:
    case Regla::si_esta_en_minusculas:
      break;
  }
  std::optional<std::string> valor = texto_de(a);
  if (auto* opcional = std::get_if<std::optional<std::string>*>(&a.destino)) {
    **opcional = std::move(valor);
  } else if (auto* ruta = std::get_if<fs::path*>(&a.destino)) {
    **ruta = fs::path(valor.value());
  } else {
    *std::get<std::string*>(a.destino) = valor.value();
  }
}

}  // namespace

const std::vector<Ajuste>& ajustes() {
  // Built at the first use and never destroyed, like every table that a late thread may read.
  static const std::vector<Ajuste>& tabla = *new std::vector<Ajuste>{
      {"EQUIPO", {"CAPTURA_EQUIPO"}, Regla::no_vacio, &EQUIPO, "el nombre de este computador", util::nombre_equipo},
      {"USUARIO", {"CAPTURA_USUARIO", "USER", "USERNAME"}, Regla::no_vacio, &USUARIO, "desconocido"},
      {"DIR_DATOS", {"CAPTURA_DIR_DATOS"}, Regla::no_vacio, &DIR_DATOS, ".qv-captura en la carpeta personal",
       [] { return carpeta_personal_de_datos().string(); }},
      {"NUCLEO_URL", {"ZORVI_NUCLEO_URL"}, Regla::no_vacio, &NUCLEO_URL, ""},
      {"NUCLEO_TOKEN", {"ZORVI_INGESTA_TOKEN"}, Regla::no_vacio, &NUCLEO_TOKEN, ""},
      {"NUCLEO_TENANT", {"ZORVI_TENANT"}, Regla::si_esta, &NUCLEO_TENANT, "malvio"},
      {"NUCLEO_IDENTIDAD", {"ZORVI_IDENTIDAD"}, Regla::no_vacio, &NUCLEO_IDENTIDAD, ""},
      {"DATABASE_URL", {"CAPTURA_DATABASE_URL"}, Regla::no_vacio, &DATABASE_URL, ""},
      {"GUARDAR_IMAGEN", {"CAPTURA_GUARDAR_IMAGEN"}, Regla::booleano, &GUARDAR_IMAGEN, "no"},
      {"OCR_BACKEND", {"CAPTURA_OCR_BACKEND"}, Regla::si_esta_en_minusculas, &OCR_BACKEND, "auto"},
      {"OCR_IDIOMAS", {"CAPTURA_OCR_IDIOMAS"}, Regla::si_esta, &OCR_IDIOMAS, "es,en"},
      {"ATAJO", {"CAPTURA_ATAJO"}, Regla::no_vacio, &ATAJO,
       std::string(ATAJO_OTROS) + "; " + ATAJO_MACOS + " en macOS",
       [] { return std::string(SISTEMA == "Darwin" ? ATAJO_MACOS : ATAJO_OTROS); }},
      {"IA_HABILITADA", {"CAPTURA_IA_HABILITADA"}, Regla::booleano, &IA_HABILITADA, "no"},
      {"IA_MODELO", {"CAPTURA_IA_MODELO"}, Regla::si_esta, &IA_MODELO, "claude-haiku-4-5"},
      {"IA_MAX_TOKENS", {"CAPTURA_IA_MAX_TOKENS"}, Regla::entero, &IA_MAX_TOKENS, "1024"},
      {"IA_MAX_CARACTERES", {"CAPTURA_IA_MAX_CARACTERES"}, Regla::entero, &IA_MAX_CARACTERES, "6000"},
      {"PRECIO_ENTRADA_USD_MTOK", {"CAPTURA_PRECIO_ENTRADA"}, Regla::real, &PRECIO_ENTRADA_USD_MTOK, "1.0"},
      {"PRECIO_SALIDA_USD_MTOK", {"CAPTURA_PRECIO_SALIDA"}, Regla::real, &PRECIO_SALIDA_USD_MTOK, "5.0"},
      {"USD_CLP", {"CAPTURA_USD_CLP"}, Regla::real, &USD_CLP, "950.0"},
      {"TOPE_DIARIO_CLP", {"CAPTURA_TOPE_DIARIO_CLP"}, Regla::real, &TOPE_DIARIO_CLP, "500.0"},
      {"AVISOS", {"CAPTURA_AVISOS"}, Regla::booleano, &AVISOS, "sí"},
  };
  return tabla;
}

namespace detalle {

fs::path _casa() {
  if (auto d = no_vacia("CAPTURA_DIR_DATOS")) return fs::path(*d);
  return carpeta_personal_de_datos();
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
  return v ? es_verdadero(*v) : defecto;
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
  RAIZ = util::ruta_ejecutable().parent_path();
  detalle::_cargar_env();
  SISTEMA = util::nombre_sistema();  // not a setting; the hotkey's default depends on it
  for (const Ajuste& a : ajustes()) resolver(a);
  DIR_IMAGENES = DIR_DATOS / "imagenes";
  BD_LOCAL = DIR_DATOS / "memoria.db";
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
