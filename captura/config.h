// Settings: the process environment, filled from two optional ".env" files, turned once at
// start-up into read-only values; the data directory with owner-only permissions; the AI price.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace captura::config {

// A native build is never unpacked into a temporary folder, so it never runs packaged.
bool empaquetado();

// Resolved by cargar(); read-only afterwards, read without locks from any thread.
inline std::filesystem::path RAIZ;  // the folder of the executable, links resolved
inline std::optional<std::filesystem::path> DIR_EMPAQUETADO;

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
inline bool GUARDAR_IMAGEN = false;
inline std::string OCR_BACKEND;
inline std::string OCR_IDIOMAS;
inline std::string ATAJO;
inline bool IA_HABILITADA = false;
inline std::string IA_MODELO;
inline long long IA_MAX_TOKENS = 1024;
inline long long IA_MAX_CARACTERES = 6000;
inline double PRECIO_ENTRADA_USD_MTOK = 1.0;
inline double PRECIO_SALIDA_USD_MTOK = 5.0;
inline double USD_CLP = 950.0;
inline double TOPE_DIARIO_CLP = 500.0;
inline bool AVISOS = true;  // the daemon's desktop notification at each capture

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
std::filesystem::path _casa();
void _leer_env(const std::filesystem::path& ruta);
void _cargar_env();
bool _bool(const std::string& clave, bool defecto = false);
long long _int(const std::string& clave, long long defecto);
double _float(const std::string& clave, double defecto);
}  // namespace detalle

}  // namespace captura::config
