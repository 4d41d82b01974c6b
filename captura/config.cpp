// Settings: environment and ".env" files resolved once into read-only values (see config.h).
#include "captura/config.h"

#include "captura/util/secretos.h"
#include "captura/util/sistema.h"
#include "captura/util/texto.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <stdexcept>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace captura::config {

namespace fs = std::filesystem;
using util::variable;

// The steps of cargar, defined below.
namespace detalle {
std::filesystem::path _casa();
// The text of a settings file, without a byte-order mark; nothing when there is no file. Throws
// when it cannot be read, is not a regular file, is larger than any settings file, or is not UTF-8.
std::optional<std::string> _contenido_de_ajustes(const std::filesystem::path& ruta);
void _leer_env(const std::filesystem::path& ruta);
void _cargar_env();
bool _bool(const std::string& clave, bool defecto = false);
long long _int(const std::string& clave, long long defecto);
double _float(const std::string& clave, double defecto);
}  // namespace detalle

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

// Addresses and the token go out byte for byte. Every other text setting is a name or a word that
// is shown, stored or sent as text, so bytes that are not UTF-8 become U+FFFD here, where they enter.
constexpr std::string_view TAL_CUAL[] = {"NUCLEO_URL", "NUCLEO_TOKEN", "DATABASE_URL", "IA_CLAVE", "IA_URL"};

bool se_toma_tal_cual(const Ajuste& a) {
  for (std::string_view nombre : TAL_CUAL)
    if (a.nombre == nombre) return true;
  return false;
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
  const bool es_ruta = std::holds_alternative<fs::path*>(a.destino);
  if (valor && !es_ruta && !se_toma_tal_cual(a)) valor = util::reparar_utf8(*valor);
  if (auto* opcional = std::get_if<std::optional<std::string>*>(&a.destino)) {
    **opcional = std::move(valor);
  } else if (auto* ruta = std::get_if<fs::path*>(&a.destino)) {
    **ruta = fs::path(valor.value());
  } else {
    *std::get<std::string*>(a.destino) = valor.value();
  }
}

// The value of a URL's part with its %XX escapes read, or nothing when one is malformed (which
// libpq then reports, quoting the part as written).
std::optional<std::string> sin_escapes_de_url(std::string_view parte) {
  const auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string v;
  for (std::size_t i = 0; i < parte.size(); ++i) {
    if (parte[i] != '%') {
      v += parte[i];
      continue;
    }
    if (i + 2 >= parte.size() || hex(parte[i + 1]) < 0 || hex(parte[i + 2]) < 0) return std::nullopt;
    v += static_cast<char>(hex(parte[i + 1]) * 16 + hex(parte[i + 2]));
    i += 2;
  }
  return v;
}

// Keys whose value is a password in libpq's settings.
bool es_clave_de_contrasena(std::string_view clave) { return clave == "password" || clave == "sslpassword"; }

void anotar_escrita_y_leida(std::vector<std::string>& secretos, std::string_view escrita) {
  secretos.emplace_back(escrita);
  if (auto leida = sin_escapes_de_url(escrita)) secretos.push_back(std::move(*leida));
}

// The password of a URL's user part ("user:password"): whole, and each piece between "@", for
// the "@" that a person forgot to escape splits it where libpq reads a host.
void anotar_usuario_de_url(std::vector<std::string>& secretos, std::string_view usuario) {
  const auto dos_puntos = usuario.find(':');
  if (dos_puntos == std::string_view::npos) return;
  const std::string_view clave = usuario.substr(dos_puntos + 1);
  anotar_escrita_y_leida(secretos, clave);
  for (std::size_t desde = 0; desde <= clave.size();) {
    const auto arroba = std::min(clave.find('@', desde), clave.size());
    if (desde > 0 || arroba < clave.size()) anotar_escrita_y_leida(secretos, clave.substr(desde, arroba - desde));
    desde = arroba + 1;
  }
}

void anotar_url(std::vector<std::string>& secretos, std::string_view url) {
  const auto esquema = url.find("://");
  if (esquema == std::string_view::npos) return;
  const std::string_view resto = url.substr(esquema + 3);
  // libpq's user part ends at the first "@" before any "/"; a person's, at the last "@".
  const auto fin_libpq = resto.find_first_of("@/");
  if (fin_libpq != std::string_view::npos && resto[fin_libpq] == '@')
    anotar_usuario_de_url(secretos, resto.substr(0, fin_libpq));
  if (const auto ultima = resto.rfind('@'); ultima != std::string_view::npos)
    anotar_usuario_de_url(secretos, resto.substr(0, ultima));
  const auto pregunta = resto.find('?');
  if (pregunta == std::string_view::npos) return;
  std::string_view consulta = resto.substr(pregunta + 1);
  while (!consulta.empty()) {
    const auto y = std::min(consulta.find('&'), consulta.size());
    const std::string_view par = consulta.substr(0, y);
    consulta.remove_prefix(std::min(y + 1, consulta.size()));
    const auto igual = par.find('=');
    if (igual == std::string_view::npos) continue;
    const std::string_view clave = par.substr(0, igual);
    if (es_clave_de_contrasena(clave) || es_clave_de_contrasena(sin_escapes_de_url(clave).value_or("")))
      anotar_escrita_y_leida(secretos, par.substr(igual + 1));
  }
}

// key=value settings as libpq reads them: blanks around "=", a value in single quotes or up to
// the next blank, a backslash taking the next character as it is.
void anotar_claves_y_valores(std::vector<std::string>& secretos, std::string_view texto, int profundidad) {
  const auto blanco = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  std::size_t i = 0;
  const auto saltar_blancos = [&] {
    while (i < texto.size() && blanco(texto[i])) ++i;
  };
  while (i < texto.size()) {
    saltar_blancos();
    const std::size_t ini = i;
    while (i < texto.size() && texto[i] != '=' && !blanco(texto[i])) ++i;
    const std::string_view clave = texto.substr(ini, i - ini);
    saltar_blancos();
    if (i >= texto.size() || texto[i] != '=') return;
    ++i;
    saltar_blancos();
    const bool entre_comillas = i < texto.size() && texto[i] == '\'';
    if (entre_comillas) ++i;
    const std::size_t ini_valor = i;
    std::string valor;
    while (i < texto.size()) {
      if (entre_comillas ? texto[i] == '\'' : blanco(texto[i])) break;
      if (texto[i] == '\\' && i + 1 < texto.size()) ++i;
      valor += texto[i++];
    }
    const std::string_view escrito = texto.substr(ini_valor, i - ini_valor);
    if (entre_comillas && i < texto.size()) ++i;
    if (es_clave_de_contrasena(clave)) {
      secretos.emplace_back(escrito);
      secretos.push_back(valor);
    } else if (clave == "dbname" && profundidad > 0) {
      // libpq reads a dbname that is itself a connection string or a URL as one.
      for (std::string& s : detalle::_secretos_de_postgres(valor, profundidad - 1)) secretos.push_back(std::move(s));
    }
  }
}

// Which settings file set each key that the process environment did not have (first file, first line).
std::map<std::string, fs::path>& origen_de_claves() {
  static std::map<std::string, fs::path>& origen = *new std::map<std::string, fs::path>;
  return origen;
}

// Settings whose value no listing shows.
constexpr std::string_view SECRETOS[] = {"NUCLEO_TOKEN", "DATABASE_URL", "IA_CLAVE"};

// Far more than any settings file holds; past it the file is something else, not to be read whole.
constexpr std::uintmax_t TAMANO_MAXIMO_AJUSTES = 4u << 20;

[[noreturn]] void fallo_de_lectura(const fs::path& ruta, int motivo) {
  throw std::runtime_error("No se pudo leer el archivo de ajustes " + ruta.string() + ": " + std::strerror(motivo));
}

[[noreturn]] void enlace_roto(const fs::path& ruta, int motivo) {
  throw std::runtime_error("El archivo de ajustes " + ruta.string() + " es un enlace que no lleva a ningún archivo (" +
                           std::strerror(motivo) + "); no se lee.");
}

[[noreturn]] void no_es_archivo_comun(const fs::path& ruta) {
  throw std::runtime_error("El archivo de ajustes " + ruta.string() +
                           " no es un archivo común (es una carpeta, una tubería o un dispositivo); no se lee.");
}

[[noreturn]] void demasiado_grande(const fs::path& ruta) {
  throw std::runtime_error("El archivo de ajustes " + ruta.string() + " pesa más de " +
                           std::to_string(TAMANO_MAXIMO_AJUSTES >> 20) +
                           " MiB; un archivo de ajustes es mucho más chico. Revísalo.");
}

}  // namespace

namespace detalle {

std::optional<std::string> _contenido_de_ajustes(const fs::path& ruta) {
  std::string texto;
#ifdef _WIN32
  std::error_code ec;
  const fs::file_status estado = fs::status(ruta, ec);
  if (!fs::exists(estado)) {
    std::error_code e;
    if (fs::is_symlink(fs::symlink_status(ruta, e))) enlace_roto(ruta, ENOENT);
    return std::nullopt;
  }
  if (!fs::is_regular_file(estado)) no_es_archivo_comun(ruta);
  // The narrow name would be read in the ANSI code page, which a home folder like José's defeats.
  std::FILE* f = _wfopen(ruta.c_str(), L"rb");
  if (!f) fallo_de_lectura(ruta, errno);
  char buf[8192];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0 && texto.size() <= TAMANO_MAXIMO_AJUSTES) texto.append(buf, n);
  const bool fallo = std::ferror(f);
  const int motivo = errno;
  std::fclose(f);
  if (fallo) fallo_de_lectura(ruta, motivo);
#else
  // Without blocking: opening a FIFO would otherwise wait for a writer that never comes.
  const int fd = open(ruta.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int motivo = errno;
    // A path that cannot even be looked at counts as no file, as it always has; but a link that
    // is there and leads nowhere (dangling, or a loop) is a settings file that cannot be read.
    struct stat st {};
    if (stat(ruta.c_str(), &st) != 0) {
      if (lstat(ruta.c_str(), &st) != 0) return std::nullopt;
      enlace_roto(ruta, motivo);
    }
    fallo_de_lectura(ruta, motivo);
  }
  struct Cierre {
    int fd;
    ~Cierre() { close(fd); }
  } cierre{fd};
  struct stat st {};
  if (fstat(fd, &st) != 0) fallo_de_lectura(ruta, errno);
  if (!S_ISREG(st.st_mode)) no_es_archivo_comun(ruta);
  if (static_cast<std::uintmax_t>(st.st_size) > TAMANO_MAXIMO_AJUSTES) demasiado_grande(ruta);
  char buf[65536];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      fallo_de_lectura(ruta, errno);
    }
    texto.append(buf, static_cast<std::size_t>(n));
    if (texto.size() > TAMANO_MAXIMO_AJUSTES) break;  // it grew while being read
  }
#endif
  if (texto.size() > TAMANO_MAXIMO_AJUSTES) demasiado_grande(ruta);
  if (!util::es_utf8_valido(texto))
    throw std::runtime_error("El archivo de ajustes " + ruta.string() + " no está escrito en UTF-8");
  // Editors on Windows begin UTF-8 files with a byte-order mark; it belongs to no setting.
  if (texto.starts_with("\xEF\xBB\xBF")) texto.erase(0, 3);
  return texto;
}

}  // namespace detalle

const std::vector<Ajuste>& ajustes() {
  // Built at the first use and never destroyed, like every table that a late thread may read.
  static const std::vector<Ajuste>& tabla = *new std::vector<Ajuste>{
      {"EQUIPO",
       "nombre del computador guardado con cada captura",
       {"CAPTURA_EQUIPO"},
       Regla::no_vacio,
       &EQUIPO,
       "el nombre de este computador",
       util::nombre_equipo},
      {"USUARIO",
       "nombre de la persona guardado con cada captura",
       {"CAPTURA_USUARIO", "USER", "USERNAME"},
       Regla::no_vacio,
       &USUARIO,
       "desconocido"},
      {"DIR_DATOS",
       "la carpeta de datos: el archivo de capturas y las imágenes guardadas",
       {"CAPTURA_DIR_DATOS"},
       Regla::no_vacio,
       &DIR_DATOS,
       ".qv-captura en la carpeta personal",
       [] { return carpeta_personal_de_datos().string(); }},
      {"NUCLEO_URL", "dirección del núcleo de Zorvi", {"ZORVI_NUCLEO_URL"}, Regla::no_vacio, &NUCLEO_URL, ""},
      {"NUCLEO_TOKEN",
       "la llave de este dispositivo ante el núcleo",
       {"ZORVI_INGESTA_TOKEN"},
       Regla::no_vacio,
       &NUCLEO_TOKEN,
       ""},
      {"NUCLEO_TENANT",
       "la cuenta de la empresa en el núcleo (un valor vacío se respeta)",
       {"ZORVI_TENANT"},
       Regla::si_esta,
       &NUCLEO_TENANT,
       "malvio"},
      {"NUCLEO_IDENTIDAD",
       "quién es la persona, como tipo:valor",
       {"ZORVI_IDENTIDAD"},
       Regla::no_vacio,
       &NUCLEO_IDENTIDAD,
       ""},
      {"DATABASE_URL",
       "conexión a PostgreSQL para la subida directa",
       {"CAPTURA_DATABASE_URL"},
       Regla::no_vacio,
       &DATABASE_URL,
       ""},
      {"GUARDAR_IMAGEN",
       "guardar una copia de cada captura de pantalla en imagenes/",
       {"CAPTURA_GUARDAR_IMAGEN"},
       Regla::booleano,
       &GUARDAR_IMAGEN,
       "no"},
      {"OCR_BACKEND",
       "motor de OCR: apple, windows, tesseract, universal o auto",
       {"CAPTURA_OCR_BACKEND"},
       Regla::si_esta_en_minusculas,
       &OCR_BACKEND,
       "auto"},
      {"OCR_IDIOMAS",
       "idiomas del OCR, en códigos de dos letras",
       {"CAPTURA_OCR_IDIOMAS"},
       Regla::si_esta,
       &OCR_IDIOMAS,
       "es,en"},
      {"ATAJO",
       "el atajo de teclado del demonio",
       {"CAPTURA_ATAJO"},
       Regla::no_vacio,
       &ATAJO,
       std::string(ATAJO_OTROS) + "; " + ATAJO_MACOS + " en macOS",
       [] { return std::string(SISTEMA == "Darwin" ? ATAJO_MACOS : ATAJO_OTROS); }},
      {"NO_CAPTURAR",
       "aplicaciones que nunca se capturan: nombres separados por comas, sin importar mayúsculas (vacío: ninguna)",
       {"CAPTURA_NO_CAPTURAR"},
       Regla::si_esta,
       &NO_CAPTURAR,
       NO_CAPTURAR_POR_DEFECTO},
      {"IA_HABILITADA",
       "permitir la clasificación pagada con IA",
       {"CAPTURA_IA_HABILITADA"},
       Regla::booleano,
       &IA_HABILITADA,
       "no"},
      {"IA_CLAVE",
       "la clave del servicio de IA, necesaria con la IA habilitada",
       {"ANTHROPIC_API_KEY"},
       Regla::no_vacio,
       &IA_CLAVE,
       ""},
      {"IA_URL",
       "la dirección del servicio de IA (un proxy, por ejemplo)",
       {"ANTHROPIC_BASE_URL"},
       Regla::no_vacio,
       &IA_URL,
       "https://api.anthropic.com"},
      {"IA_MODELO", "el modelo de IA", {"CAPTURA_IA_MODELO"}, Regla::si_esta, &IA_MODELO, "claude-haiku-4-5"},
      {"IA_MAX_TOKENS",
       "la respuesta más larga de la IA, en tokens",
       {"CAPTURA_IA_MAX_TOKENS"},
       Regla::entero,
       &IA_MAX_TOKENS,
       "1024"},
      {"IA_MAX_CARACTERES",
       "caracteres del texto que van a la IA (0: ninguno; -n: todos menos los últimos n)",
       {"CAPTURA_IA_MAX_CARACTERES"},
       Regla::entero,
       &IA_MAX_CARACTERES,
       "6000"},
      {"PRECIO_ENTRADA_USD_MTOK",
       "dólares por millón de tokens de entrada",
       {"CAPTURA_PRECIO_ENTRADA"},
       Regla::real,
       &PRECIO_ENTRADA_USD_MTOK,
       "1.0"},
      {"PRECIO_SALIDA_USD_MTOK",
       "dólares por millón de tokens de salida",
       {"CAPTURA_PRECIO_SALIDA"},
       Regla::real,
       &PRECIO_SALIDA_USD_MTOK,
       "5.0"},
      {"USD_CLP", "pesos por dólar", {"CAPTURA_USD_CLP"}, Regla::real, &USD_CLP, "950.0"},
      {"TOPE_DIARIO_CLP",
       "tope diario del gasto en IA, en pesos",
       {"CAPTURA_TOPE_DIARIO_CLP"},
       Regla::real,
       &TOPE_DIARIO_CLP,
       "500.0"},
      {"AVISOS",
       "el aviso de escritorio del demonio en cada captura",
       {"CAPTURA_AVISOS"},
       Regla::booleano,
       &AVISOS,
       "sí"},
  };
  return tabla;
}

bool es_secreto(const Ajuste& a) {
  for (std::string_view nombre : SECRETOS)
    if (a.nombre == nombre) return true;
  return false;
}

std::optional<fs::path> archivo_de(std::string_view clave) {
  const auto it = origen_de_claves().find(std::string(clave));
  if (it == origen_de_claves().end()) return std::nullopt;
  return it->second;
}

namespace detalle {

fs::path _casa() {
  if (auto d = no_vacia("CAPTURA_DIR_DATOS")) return fs::path(*d);
  return carpeta_personal_de_datos();
}

void _leer_env(const fs::path& ruta) {
  const std::optional<std::string> texto = _contenido_de_ajustes(ruta);
  if (!texto) return;
  std::vector<std::pair<std::string, std::string>> variables;
  for (const auto& cruda : util::partir_lineas(*texto)) {
    const std::string linea = util::recortar(cruda);
    if (linea.empty() || linea[0] == '#') continue;
    const auto igual = linea.find('=');
    if (igual == std::string::npos) continue;
    const std::string clave = util::recortar(linea.substr(0, igual));
    std::string valor = util::recortar(linea.substr(igual + 1));
    variables.emplace_back(clave, quitar_extremos(quitar_extremos(valor, '"'), '\''));
  }
  // A name already set wins; a name the system refuses (empty, or holding a NUL) is passed over
  // like a line without "=".
  for (const auto& [clave, valor] : variables)
    if (!variable(clave)) origen_de_claves().emplace(clave, ruta);
  util::completar_entorno(variables);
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

std::vector<std::string> _secretos_de_postgres(const std::string& direccion, int profundidad) {
  std::vector<std::string> secretos = {direccion};
  anotar_url(secretos, direccion);
  anotar_claves_y_valores(secretos, direccion, profundidad);
  return secretos;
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
  if (NUCLEO_TOKEN) util::anotar_secreto(*NUCLEO_TOKEN);
  // libpq quotes the address, or pieces of it, in its messages.
  if (DATABASE_URL)
    for (const std::string& s : detalle::_secretos_de_postgres(*DATABASE_URL)) util::anotar_secreto(s);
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
