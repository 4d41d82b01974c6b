// The capture flow: one capture from the screen or an image file to the archive, cheap steps
// first, the paid AI only when the rules are unsure, then the summary and the upload.
#include "captura/agente.h"

#include "captura/almacen.h"
#include "captura/clasificador.h"
#include "captura/config.h"
#include "captura/ia.h"
#include "captura/ocr.h"
#include "captura/pantalla.h"
#include "captura/timbre.h"
#include "captura/util/texto.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <map>
#include <stdexcept>
#include <system_error>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace captura::agente {

namespace fs = std::filesystem;

namespace {

const std::map<std::string, std::string> AVISO_PERMISOS = {
    {"Darwin",
     "La captura salió sin texto. En macOS eso casi siempre es permiso: anda a Ajustes del Sistema > Privacidad y "
     "seguridad > Grabación de pantalla y activa el Terminal (o la app desde donde corres esto). Después ciérralo y "
     "ábrelo de nuevo."},
    {"Linux",
     "La captura salió sin texto. En Wayland hay que dar permiso al portal de captura, o usar grim con un compositor "
     "que lo permita."},
    {"Windows", "La captura salió sin texto. Revisa que la pantalla no esté bloqueada o protegida por DRM."},
};
constexpr const char* AVISO_GENERICO = "La captura salió sin texto.";

// The AI answer's keys that reach `datos`, in this order.
constexpr const char* CLAVES_IA[] = {"proveedor", "rut", "folio", "fecha", "total", "moneda", "pendiente"};
// Lists that the summary leaves out: they repeat what the other keys say.
constexpr const char* CLAVES_OCULTAS[] = {"montos", "ruts", "correos"};

// The temporary screenshot belongs to the capture from the moment it exists; every exit, an
// error or Ctrl+C included, removes it.
struct Captura {
  fs::path ruta;
  ~Captura() {
    std::error_code ec;
    if (!ruta.empty()) fs::remove(ruta, ec);
  }
};

bool es_separador(char c) {
#ifdef _WIN32
  return c == '/' || c == '\\';
#else
  return c == '/';
#endif
}

// The path as the caller wrote it, without repeated separators and "." components; ".." stays,
// since dropping it would change the file through a symbolic link.
std::string ruta_como_la_dio(const std::string& ruta) {
  std::string salida;
  const bool absoluta = !ruta.empty() && es_separador(ruta[0]);
  std::size_t i = 0;
  while (i < ruta.size()) {
    while (i < ruta.size() && es_separador(ruta[i])) ++i;
    std::size_t fin = i;
    while (fin < ruta.size() && !es_separador(ruta[fin])) ++fin;
    const std::string parte = ruta.substr(i, fin - i);
    if (!parte.empty() && parte != ".") {
      if (!salida.empty() && !es_separador(salida.back())) salida += static_cast<char>(fs::path::preferred_separator);
      salida += parte;
    }
    i = fin;
  }
  if (absoluta) return std::string(1, static_cast<char>(fs::path::preferred_separator)) + salida;
  return salida.empty() ? "." : salida;
}

std::string nombre_de_archivo(const std::string& ruta) {
  const std::string limpia = ruta_como_la_dio(ruta);
  std::size_t i = limpia.size();
  while (i > 0 && !es_separador(limpia[i - 1])) --i;
  const std::string nombre = limpia.substr(i);
  return nombre == "." ? "" : nombre;
}

std::string hora_local_para_nombre() {
  const std::time_t ahora = std::time(nullptr);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &ahora);
#else
  localtime_r(&ahora, &local);
#endif
  char texto[32];
  std::strftime(texto, sizeof texto, "%Y%m%d-%H%M%S", &local);
  return texto;
}

#ifndef _WIN32
struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) close(fd);
  }
};

[[noreturn]] void fallo_copia(const fs::path& destino, int codigo) {
  throw std::runtime_error("No se pudo guardar la copia de la imagen en " + destino.string() + ": " +
                           std::strerror(codigo));
}

// Copies contents, permission bits and timestamps into a file that must not exist yet.
void copiar_exclusivo(const fs::path& origen, const fs::path& destino, int salida) {
  Descriptor entrada{open(origen.c_str(), O_RDONLY | O_CLOEXEC)};
  if (entrada.fd < 0) fallo_copia(destino, errno);
  struct stat st {};
  if (fstat(entrada.fd, &st) != 0) fallo_copia(destino, errno);
  char bufer[1 << 16];
  for (;;) {
    const ssize_t n = read(entrada.fd, bufer, sizeof bufer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      fallo_copia(destino, errno);
    }
    for (ssize_t hecho = 0; hecho < n;) {
      const ssize_t w = write(salida, bufer + hecho, static_cast<std::size_t>(n - hecho));
      if (w < 0) {
        if (errno == EINTR) continue;
        fallo_copia(destino, errno);
      }
      hecho += w;
    }
  }
  if (fchmod(salida, st.st_mode & 07777) != 0) fallo_copia(destino, errno);
#ifdef __APPLE__
  const struct timespec tiempos[2] = {st.st_atimespec, st.st_mtimespec};
#else
  const struct timespec tiempos[2] = {st.st_atim, st.st_mtim};
#endif
  if (futimens(salida, tiempos) != 0) fallo_copia(destino, errno);
}
#endif

// The kept copy is named by the local second; a later capture of the same second takes the
// next free "-2", "-3"... name, created exclusively so that two processes never share one.
fs::path guardar_copia(const fs::path& captura) {
  const std::string base = hora_local_para_nombre();
  for (int n = 1; n <= 1000; ++n) {
    const fs::path destino = config::DIR_IMAGENES / (base + (n == 1 ? "" : "-" + std::to_string(n)) + ".png");
#ifdef _WIN32
    std::error_code ec;
    if (fs::copy_file(captura, destino, fs::copy_options::none, ec)) return destino;
    if (ec == std::errc::file_exists) continue;
    throw std::runtime_error("No se pudo guardar la copia de la imagen en " + destino.string() + ": " + ec.message());
#else
    Descriptor salida{open(destino.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600)};
    if (salida.fd < 0) {
      if (errno == EEXIST) continue;
      fallo_copia(destino, errno);
    }
    try {
      copiar_exclusivo(captura, destino, salida.fd);
    } catch (...) {
      // A half-written copy is not a kept image.
      std::error_code ec;
      fs::remove(destino, ec);
      throw;
    }
    if (close(salida.fd) != 0) {
      const int codigo = errno;
      salida.fd = -1;
      std::error_code ec;
      fs::remove(destino, ec);
      fallo_copia(destino, codigo);
    }
    salida.fd = -1;
    return destino;
#endif
  }
  throw std::runtime_error("No se pudo guardar la copia de la imagen: ya hay demasiadas capturas con la hora " + base +
                           " en " + config::DIR_IMAGENES.string());
}

bool es_tipo(const util::Json& v) {
  if (!v.is_string()) return false;
  for (const char* t : clasificador::TIPOS)
    if (v.get<std::string>() == t) return true;
  return false;
}

// A value of `datos` as a person reads it: texts without quotes, numbers as digits, a map (the
// stamp) as its own items in parentheses.
std::string como_texto(const util::Json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number_float()) return util::numero_real(v.get<double>());
  if (v.is_object()) {
    std::string s;
    for (const auto& [clave, valor] : v.items()) s += (s.empty() ? "(" : ", ") + clave + "=" + como_texto(valor);
    return s.empty() ? "()" : s + ")";
  }
  return util::json_linea(v);
}

}  // namespace

util::Json procesar(bool permitir_ia, bool verboso, const std::optional<std::string>& imagen_existente,
                    const std::optional<std::string>& comentario) {
  config::preparar_directorios();
  almacen::preparar();

  Captura temporal;
  std::string imagen, app;
  if (imagen_existente) {
    imagen = *imagen_existente;
    app = "archivo:" + nombre_de_archivo(imagen);
  } else {
    temporal.ruta = pantalla::capturar();
    imagen = temporal.ruta.string();
    app = pantalla::app_activa();
  }

  const ocr::Lectura lectura = ocr::leer_archivo(imagen);
  const std::string& texto = lectura.texto;
  const std::string& motor = lectura.motor;
  if (verboso && util::recortar(texto).empty()) {
    const auto aviso = AVISO_PERMISOS.find(config::SISTEMA);
    std::cout << "⚠ " << (aviso == AVISO_PERMISOS.end() ? AVISO_GENERICO : aviso->second) << "\n" << std::flush;
  }

  const util::Json clasif = clasificador::clasificar(texto);
  std::string tipo = clasif.value("tipo", std::string("otro"));
  double confianza = clasif.contains("confianza") && clasif["confianza"].is_number() ? clasif["confianza"].get<double>() : 0.0;
  util::Json datos = clasif.contains("datos") && clasif["datos"].is_object() ? clasif["datos"] : util::Json::object();
  std::string resumen = clasificador::resumen_local(texto);
  std::string origen = "reglas";

  // The stamp is the issuer's own signed data: when it is accepted there is nothing to ask.
  const timbre::Busqueda sello = timbre::buscar(lectura, imagen);
  if (verboso && sello.aviso) std::cout << "  " << *sello.aviso << "\n" << std::flush;
  if (sello.timbre) timbre::aplicar(*sello.timbre, tipo, confianza, datos);

  if (!sello.timbre && permitir_ia && clasif.value("necesita_ia", false) && ia::disponible()) {
    std::optional<util::Json> respuesta;
    try {
      respuesta = ia::clasificar(texto);
    } catch (const ia::IAApagada& e) {
      if (verboso) std::cout << "  IA no usada: " << e.what() << "\n" << std::flush;
    } catch (const ia::SinPresupuesto& e) {
      if (verboso) std::cout << "  IA no usada: " << e.what() << "\n" << std::flush;
    }
    if (respuesta && respuesta->is_object() && !respuesta->empty()) {
      const util::Json& r = *respuesta;
      // Only the ten kinds reach the archive and the core.
      if (r.contains("tipo") && es_tipo(r["tipo"])) tipo = r["tipo"].get<std::string>();
      if (r.contains("resumen") && r["resumen"].is_string() && !r["resumen"].get<std::string>().empty())
        resumen = r["resumen"].get<std::string>();
      confianza = 0.9;
      origen = "ia";
      for (const char* clave : CLAVES_IA)
        if (r.contains(clave) && !r[clave].is_null()) datos[clave] = r[clave];
    }
  }

  std::optional<std::string> ruta_imagen;
  if (imagen_existente) {
    ruta_imagen = ruta_como_la_dio(*imagen_existente);
  } else if (config::GUARDAR_IMAGEN) {
    ruta_imagen = guardar_copia(temporal.ruta).string();
  }

  if (comentario) {
    const std::string limpio = util::recortar(*comentario);
    if (!limpio.empty()) datos["comentario"] = limpio;
  }

  const std::string uuid = almacen::guardar({.texto = texto,
                                             .tipo = tipo,
                                             .confianza = confianza,
                                             .resumen = resumen,
                                             .datos = datos,
                                             .app = app,
                                             .origen = origen,
                                             .ruta_imagen = ruta_imagen});

  util::Json resultado = util::Json::object();
  resultado["uuid"] = uuid;
  resultado["tipo"] = tipo;
  resultado["confianza"] = confianza;
  resultado["resumen"] = resumen;
  resultado["datos"] = datos;
  resultado["app"] = app;
  resultado["origen"] = origen;
  resultado["motor_ocr"] = motor;
  resultado["caracteres"] = static_cast<long long>(util::contar_caracteres(texto));

  if (verboso) _imprimir(resultado);

  if ((config::NUCLEO_URL && config::NUCLEO_TOKEN) || config::DATABASE_URL) {
    try {
      almacen::sincronizar(200);
    } catch (const std::exception& e) {
      if (verboso) std::cout << "  Queda en el buffer local (sin conexión): " << e.what() << "\n" << std::flush;
    }
  }
  return resultado;
}

void _imprimir(const util::Json& r) {
  char porcentaje[64];
  // Ties go to the even neighbour, on the exact binary value of the product.
  std::snprintf(porcentaje, sizeof porcentaje, "%.0f%%", r["confianza"].get<double>() * 100.0);
  std::string salida = "✓ " + r["tipo"].get<std::string>() + "  (" + porcentaje + " de confianza, por " +
                       r["origen"].get<std::string>() + ")\n";
  salida += "  " + r["resumen"].get<std::string>() + "\n";
  std::string items;
  for (const auto& [clave, valor] : r["datos"].items()) {
    bool oculta = false;
    for (const char* o : CLAVES_OCULTAS) oculta = oculta || clave == o;
    if (!oculta) items += "  " + clave + "=" + como_texto(valor);
  }
  if (!items.empty()) salida += items + "\n";
  salida += "  " + std::to_string(r["caracteres"].get<long long>()) + " caracteres desde " +
            r["app"].get<std::string>() + ", motor " + r["motor_ocr"].get<std::string>() + "\n";
  std::cout << salida << std::flush;
}

int cmd_capturar(const main::Argumentos& a) {
  // Standard input is read to its end before the screen is taken.
  const std::optional<std::string> comentario = main::_texto_o_entrada(a.comentario);
  const util::Json resultado = procesar(!a.sin_ia, !a.json, a.imagen, comentario);
  if (a.json) std::cout << util::json_linea(resultado) << "\n" << std::flush;
  return 0;
}

}  // namespace captura::agente
