// Settings: the process environment, filled from two optional ".env" files, turned once at
// start-up into read-only values; the data directory with owner-only permissions; the AI price.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace captura::config {

// Resolved by cargar(); read-only afterwards, read without locks from any thread. Their defaults
// and environment keys are in the settings table below.
inline std::filesystem::path RAIZ;  // the folder of the executable, links resolved

inline std::string EQUIPO;
inline std::string USUARIO;
inline std::string SISTEMA;
inline std::filesystem::path DIR_DATOS;
inline std::filesystem::path DIR_IMAGENES;
inline std::filesystem::path BD_LOCAL;
inline std::optional<std::string> NUCLEO_URL;
inline std::optional<std::string> NUCLEO_TOKEN;
inline std::string NUCLEO_TENANT;
inline std::optional<std::string> NUCLEO_IDENTIDAD;
inline std::optional<std::string> DATABASE_URL;
inline bool GUARDAR_IMAGEN;
inline std::string OCR_BACKEND;
inline std::string OCR_IDIOMAS;
inline std::string ATAJO;
inline bool IA_HABILITADA;
inline std::string IA_MODELO;
inline long long IA_MAX_TOKENS;
inline long long IA_MAX_CARACTERES;
inline double PRECIO_ENTRADA_USD_MTOK;
inline double PRECIO_SALIDA_USD_MTOK;
inline double USD_CLP;
inline double TOPE_DIARIO_CLP;
inline bool AVISOS;              // the daemon's desktop notification at each capture
inline std::string NO_CAPTURAR;  // applications never captured, comma-separated
// The AI service's key and address; the AI client reads them from the environment when it calls.
inline std::optional<std::string> IA_CLAVE;
inline std::string IA_URL;

// Password managers and the like, whose windows hold what must never reach the archive.
inline constexpr const char* NO_CAPTURAR_POR_DEFECTO =
    "keepassxc,keepass,1password,bitwarden,lastpass,dashlane,enpass,nordpass,proton pass,kwalletmanager,seahorse,"
    "contraseñas y claves,digipass";

// How a setting is read from the environment.
enum class Regla {
  no_vacio,               // the first of its keys with a non-empty value, else the default
  si_esta,                // the key's value whenever it is set, an empty one included
  si_esta_en_minusculas,  // the same, then trimmed and lower-cased
  booleano,               // true for "1", "true", "si", "sí", "yes", "on" in any case; false otherwise
  entero,                 // a whole number; a value that does not parse gives the default
  real,                   // a real number; likewise
};

using Destino =
    std::variant<std::string*, std::optional<std::string>*, std::filesystem::path*, bool*, long long*, double*>;

// One setting: the value it fills, its environment keys, its rule and its default.
struct Ajuste {
  std::string_view nombre;               // as in IA_MAX_TOKENS
  std::string_view descripcion;          // what it is for, in a few words for the person
  std::vector<std::string_view> claves;  // tried in this order
  Regla regla;
  Destino destino;
  // The default as the rule reads it; empty for an optional setting, which then has no value.
  // With `en_este_computador` it is only a description and that function gives the value.
  std::string defecto;
  std::string (*en_este_computador)() = nullptr;
};

// Every setting, in the order in which cargar() resolves them.
const std::vector<Ajuste>& ajustes();
// Whether a setting's value is a secret (the device token, the PostgreSQL address, the AI key).
bool es_secreto(const Ajuste& a);
// The settings file that gave an environment key its value; nothing when the process environment
// had it already, or nobody set it.
std::optional<std::filesystem::path> archivo_de(std::string_view clave);

// Start-up: locations, both settings files (home first, it wins), then every setting.
// Called once by main before the command line is parsed; creates nothing on disk.
// Throws when a settings file exists but cannot be read or is not UTF-8.
void cargar();

// Creates DIR_DATOS (and DIR_IMAGENES when images are kept), then tightens permissions.
void preparar_directorios();
// 0700 on the folders, 0600 on the archive and the home settings file; never fails.
void cerrar_permisos() noexcept;

// Pesos for one AI call from the token counts the service reported.
double costo_clp(long long tokens_entrada, long long tokens_salida);

namespace detalle {
// What a PostgreSQL address could give away in a message: the whole address, and every password
// in it (a URL's user part, its password= parameter, key=value form), as written and unescaped;
// a dbname holding a connection string of its own is read `profundidad` levels deep.
std::vector<std::string> _secretos_de_postgres(const std::string& direccion, int profundidad = 2);
}  // namespace detalle

}  // namespace captura::config
