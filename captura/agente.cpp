// The capture flow: one capture from the screen or an image file to the archive, cheap steps
// first, the paid AI only when the rules are unsure, then the summary and the upload.
#include "captura/agente.h"

#include "captura/almacen.h"
#include "captura/clasificador.h"
#include "captura/config.h"
#include "captura/ia.h"
#include "captura/ocr.h"
#include "captura/pantalla.h"
#include "captura/subida.h"
#include "captura/timbre.h"
#include "captura/util/consola.h"
#include "captura/util/ruta.h"
#include "captura/util/secretos.h"
#include "captura/util/texto.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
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

namespace detalle {
// The entry of NO_CAPTURAR found in the foreground application's name (case-blind), if any.
std::optional<std::string> _aplicacion_vetada(const std::string& app);
}  // namespace detalle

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
// Lists that the summary leaves out: they repeat what the other keys say, or (a DTE's items) what
// its stored text lists line by line.
constexpr const char* CLAVES_OCULTAS[] = {"montos", "ruts", "correos", "items"};

// The temporary screenshot belongs to the capture from the moment it exists; every exit, an
// error or Ctrl+C included, removes it.
struct Captura {
  fs::path ruta;
  ~Captura() {
    std::error_code ec;
    if (!ruta.empty()) fs::remove(ruta, ec);
  }
};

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
    fs::path destino = config::DIR_IMAGENES / (base + (n == 1 ? "" : "-" + std::to_string(n)) + ".png");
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

// A total as the person reads it: pesos with dots, or the AI's other currency after the figure.
std::string _total_legible(const util::Json& total, const util::Json& moneda) {
  const std::string divisa = moneda.is_string() ? util::recortar(moneda.get<std::string>()) : "";
  const bool pesos = divisa.empty() || util::minusculas(divisa) == "clp";
  std::string cifra;
  if (total.is_number_integer()) {
    cifra = util::formatear_pesos(total.get<double>(), 0);
  } else if (total.is_number()) {
    const double v = total.get<double>();
    cifra = util::formatear_pesos(v, std::floor(v) == v ? 0 : 2);
  } else if (total.is_string()) {
    cifra = total.get<std::string>();
  } else {
    return "";
  }
  return pesos ? "$" + cifra : cifra + " " + divisa;
}

// One line of the capture's progress for a person: outside text shown harmlessly, no secret in it.
void decir(const std::string& linea) {
  std::cout << util::para_terminal(util::ocultar_secretos(linea)) << "\n" << std::flush;
}

// The person's comment joins the data, the record is stored, and in verbose mode its summary printed.
void guardar_resultado(Resultado& r, const std::string& texto, const Opciones& op,
                       const std::optional<std::string>& ruta_imagen) {
  if (op.comentario) {
    const std::string limpio = util::recortar(*op.comentario);
    if (!limpio.empty()) r.datos["comentario"] = limpio;
  }
  r.uuid = almacen::guardar({.texto = texto,
                             .tipo = r.tipo,
                             .confianza = r.confianza,
                             .resumen = r.resumen,
                             .datos = r.datos,
                             .app = r.app,
                             .origen = r.origen,
                             .ruta_imagen = ruta_imagen});
  r.caracteres = static_cast<long long>(util::contar_caracteres(texto));
  if (op.verboso) detalle::_imprimir(r);
}

// A DTE in XML is its own exact data: one capture per document of the file, no OCR, no AI.
std::vector<Resultado> procesar_xml(const Opciones& op) {
  const std::string& archivo = *op.imagen;
  const std::vector<timbre::DocumentoDte> documentos = timbre::leer_xml(archivo);
  std::vector<timbre::CapturaDte> capturas;
  std::vector<std::string> avisos;
  // Every document is read and checked before the first is stored: a broken one stores nothing.
  for (const auto& d : documentos) capturas.push_back(timbre::como_captura(d, avisos));
  for (const auto& a : avisos) util::advertir(a);

  std::vector<Resultado> resultados;
  for (auto& c : capturas) {
    Resultado r;
    r.app = "archivo:" + util::reparar_utf8(util::nombre_de_archivo(archivo));
    r.tipo = c.tipo;
    r.confianza = 1.0;
    r.datos = std::move(c.datos);
    r.resumen = clasificador::resumen_local(c.texto);
    r.origen = "reglas";
    r.motor_ocr = "xml";
    guardar_resultado(r, c.texto, op, util::reparar_utf8(util::limpiar_ruta(archivo)));
    resultados.push_back(std::move(r));
  }
  return resultados;
}

void subir_pendientes(const Opciones& op) {
  if (subida::destino() == subida::Destino::ninguno) return;
  try {
    subida::sincronizar();
  } catch (const std::exception& e) {
    if (op.verboso) decir(std::string("  Queda en el buffer local (sin conexión): ") + e.what());
  }
}

Resultado procesar_una(const Opciones& op) {
  Captura temporal;
  std::string imagen;
  util::Monitores monitores;  // the screenshot's, when the grab knows them
  Resultado r;
  if (op.imagen) {
    imagen = *op.imagen;
    // The name opens the file as it is; what is stored and sent must be text.
    r.app = "archivo:" + util::reparar_utf8(util::nombre_de_archivo(imagen));
  } else {
    // Asked before the grab, so that a window that must never be captured is never grabbed at all.
    r.app = pantalla::app_activa();
    if (const auto vetada = detalle::_aplicacion_vetada(r.app))
      throw std::runtime_error("No se capturó la pantalla: al frente está " + r.app +
                               ", que CAPTURA_NO_CAPTURAR excluye (" + *vetada + ").");
    temporal.ruta = pantalla::capturar(std::nullopt, &monitores);
    imagen = temporal.ruta.string();
  }

  const ocr::Lectura lectura = ocr::leer_archivo(imagen, monitores);
  const std::string& texto = lectura.texto;
  r.motor_ocr = lectura.motor;
  if (op.verboso && util::recortar(texto).empty()) {
    // The permission hints are about grabbing the screen: a file without text is only that.
    const auto aviso = op.imagen ? AVISO_PERMISOS.end() : AVISO_PERMISOS.find(config::SISTEMA);
    decir(std::string("⚠ ") + (aviso == AVISO_PERMISOS.end() ? AVISO_GENERICO : aviso->second));
  }

  clasificador::Clasificacion clasificacion = clasificador::clasificar(texto);
  r.tipo = std::move(clasificacion.tipo);
  // A kind found in a weak reading is no surer than the reading itself.
  r.confianza = std::min(clasificacion.confianza, lectura.fiabilidad);
  r.datos = std::move(clasificacion.datos);
  r.resumen = clasificador::resumen_local(texto);
  r.origen = "reglas";

  // The stamp is the issuer's own signed data: when it is accepted there is nothing to ask.
  const timbre::Busqueda sello = timbre::buscar(lectura, imagen);
  if (op.verboso && sello.aviso) decir("  " + *sello.aviso);
  if (sello.timbre)
    for (const auto& aviso : timbre::aplicar(*sello.timbre, r.tipo, r.confianza, r.datos, lectura.motor == "pdf"))
      util::advertir(aviso);

  if (!sello.timbre && op.permitir_ia && clasificacion.necesita_ia) {
    std::optional<util::Json> respuesta;
    // The AI only improves what the rules found: whatever fails in it (the ledger, the network, a
    // refused key, the service), the rules' result is stored. An answer that could not be booked
    // never comes back, so the cap holds. Ctrl+C is no std::exception and still ends the capture.
    try {
      if (ia::disponible()) respuesta = ia::clasificar(texto);
    } catch (const std::exception& e) {
      if (op.verboso) decir(std::string("  IA no usada: ") + e.what());
    }
    if (respuesta && respuesta->is_object() && !respuesta->empty()) {
      const util::Json& a = *respuesta;
      // Only the ten kinds reach the archive and the core.
      if (a.contains("tipo") && es_tipo(a["tipo"])) r.tipo = a["tipo"].get<std::string>();
      if (a.contains("resumen") && a["resumen"].is_string() && !a["resumen"].get<std::string>().empty())
        r.resumen = a["resumen"].get<std::string>();
      r.confianza = 0.9;
      r.origen = "ia";
      for (const char* clave : CLAVES_IA)
        if (a.contains(clave) && !a[clave].is_null()) r.datos[clave] = a[clave];
    }
  }

  std::optional<std::string> ruta_imagen;
  if (op.imagen) {
    ruta_imagen = util::reparar_utf8(util::limpiar_ruta(*op.imagen));
  } else if (config::GUARDAR_IMAGEN) {
    ruta_imagen = guardar_copia(temporal.ruta).string();
  }

  guardar_resultado(r, texto, op, ruta_imagen);
  subir_pendientes(op);
  return r;
}

}  // namespace

std::vector<Resultado> procesar_documentos(const Opciones& op) {
  config::preparar_directorios();
  almacen::preparar();
  if (!op.imagen || !timbre::es_xml(*op.imagen)) return {procesar_una(op)};
  std::vector<Resultado> resultados = procesar_xml(op);
  subir_pendientes(op);
  return resultados;
}

Resultado procesar(const Opciones& op) { return procesar_documentos(op).front(); }

util::Notificacion notificacion_de_captura(const Resultado& r) {
  util::Notificacion notificacion;
  notificacion.titulo = "Captura guardada: " + r.tipo;
  std::vector<std::string> lineas;
  if (const std::string resumen = util::recortar(r.resumen); !resumen.empty()) lineas.push_back(resumen);
  std::string principales;
  if (r.datos.contains("rut") && r.datos["rut"].is_string()) principales = "RUT " + r.datos["rut"].get<std::string>();
  if (r.datos.contains("total")) {
    const std::string total = _total_legible(r.datos["total"], r.datos.value("moneda", util::Json()));
    if (!total.empty()) principales += (principales.empty() ? "total " : " · total ") + total;
  }
  if (!principales.empty()) lineas.push_back(principales);
  if (lineas.empty()) lineas.push_back(r.caracteres == 0 ? "La captura salió sin texto." : "Sin datos reconocidos.");
  for (const auto& l : lineas) notificacion.cuerpo += (notificacion.cuerpo.empty() ? "" : "\n") + l;
  return notificacion;
}

namespace detalle {

std::optional<std::string> _aplicacion_vetada(const std::string& app) {
  const std::string en_minusculas = util::minusculas(app);
  std::string_view lista = config::NO_CAPTURAR;
  while (!lista.empty()) {
    const std::size_t coma = std::min(lista.find(','), lista.size());
    const std::string nombre = util::minusculas(util::recortar(std::string(lista.substr(0, coma))));
    lista.remove_prefix(std::min(coma + 1, lista.size()));
    // Anywhere in the name: on Linux it is the window's title, "Claves.kdbx - KeePassXC".
    if (!nombre.empty() && en_minusculas.find(nombre) != std::string::npos) return nombre;
  }
  return std::nullopt;
}

void _imprimir(const Resultado& r) {
  char porcentaje[64];
  // Ties go to the even neighbour, on the exact binary value of the product.
  std::snprintf(porcentaje, sizeof porcentaje, "%.0f%%", r.confianza * 100.0);
  std::string salida = "✓ " + r.tipo + "  (" + porcentaje + " de confianza, por " + r.origen + ")\n";
  salida += "  " + r.resumen + "\n";
  std::string items;
  for (const auto& [clave, valor] : r.datos.items()) {
    bool oculta = false;
    for (const char* o : CLAVES_OCULTAS) oculta = oculta || clave == o;
    if (!oculta) items += "  " + clave + "=" + como_texto(valor);
  }
  if (!items.empty()) salida += items + "\n";
  salida += "  " + std::to_string(r.caracteres) + " caracteres desde " + r.app + ", motor " + r.motor_ocr + "\n";
  std::cout << util::para_terminal(salida) << std::flush;
}

}  // namespace detalle

}  // namespace captura::agente
