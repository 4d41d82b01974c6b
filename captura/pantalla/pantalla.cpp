// The screen: the full-screen PNG through the in-process grabber or the system's own tool, and the
// name of the foreground application asked of the system.
#include "captura/pantalla.h"

#include "captura/util/proceso.h"
#include "captura/util/sistema.h"
#include "captura/util/texto.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <string_view>
#include <system_error>
#ifdef _WIN32
#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <random>
#include <share.h>
#include <sys/stat.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace captura::pantalla {

namespace fs = std::filesystem;

namespace {

constexpr const char* PS_CAPTURA = R"(Add-Type -AssemblyName System.Windows.Forms
Add-Type -AssemblyName System.Drawing
$r = [System.Windows.Forms.SystemInformation]::VirtualScreen
$bmp = New-Object System.Drawing.Bitmap $r.Width, $r.Height
$g = [System.Drawing.Graphics]::FromImage($bmp)
try {
  $g.CopyFromScreen($r.Left, $r.Top, 0, 0, $bmp.Size)
  $bmp.Save($env:QV_DESTINO, [System.Drawing.Imaging.ImageFormat]::Png)
} finally {
  $g.Dispose()
  $bmp.Dispose()
})";

constexpr const char* OSA_APP =
    "tell application \"System Events\" to get name of first application process whose frontmost is true";

// The window's name is written as UTF-8 bytes, as the agent reads it, not in the console's code page.
constexpr const char* PS_APP = R"(Add-Type @"
using System;
using System.Runtime.InteropServices;
using System.Text;
public static class QvVentana {
  [DllImport("user32.dll")] public static extern IntPtr GetForegroundWindow();
  [DllImport("user32.dll", CharSet = CharSet.Unicode)] public static extern int GetWindowText(IntPtr h, StringBuilder s, int n);
}
"@
$b = New-Object System.Text.StringBuilder 512
[void][QvVentana]::GetWindowText([QvVentana]::GetForegroundWindow(), $b, 512)
$u = [System.Text.Encoding]::UTF8.GetBytes($b.ToString())
[Console]::OpenStandardOutput().Write($u, 0, $u.Length))";

// The Linux tools in order of preference; the destination goes last.
struct HerramientaLinux {
  const char* programa;
  std::vector<std::string> argumentos;
};
const std::vector<HerramientaLinux> HERRAMIENTAS_LINUX = {
    {"grim", {"grim"}},
    {"spectacle", {"spectacle", "-b", "-n", "-o"}},
    {"gnome-screenshot", {"gnome-screenshot", "-f"}},
    {"scrot", {"scrot", "-o"}},
    {"import", {"import", "-window", "root"}},
};

// A screenshot tool waiting on a permission dialog may take a while, but a stuck one must not
// hold the hotkey daemon for ever.
constexpr std::chrono::seconds LIMITE_HERRAMIENTA{120};

// Our own temporary file goes away unless the capture succeeds: the caller never sees its path.
struct ArchivoPropio {
  fs::path ruta;
  ~ArchivoPropio() {
    std::error_code ec;
    if (!ruta.empty()) fs::remove(ruta, ec);
  }
  void soltar() { ruta.clear(); }
};

void correr_herramienta(const std::vector<std::string>& comando,
                        const std::vector<std::pair<std::string, std::string>>& entorno = {}) {
  util::OpcionesProceso op;
  op.limite = LIMITE_HERRAMIENTA;
  op.entorno_extra = entorno;
  // Only the JSON line may reach standard output when another program reads it.
  op.salida = util::Flujo::a_error;
  op.error = util::Flujo::heredar;
  const auto r = util::correr(comando, op);
  if (r.estado != 0) {
    std::string linea;
    for (const auto& a : comando) linea += (linea.empty() ? "" : " ") + a;
    throw std::runtime_error("El comando " + linea + " terminó con el estado " + std::to_string(r.estado));
  }
}

void _capturar_macos(const fs::path& destino) {
  correr_herramienta({"screencapture", "-x", "-t", "png", destino.string()});
}

void _capturar_windows(const fs::path& destino) {
  correr_herramienta({"powershell", "-NoProfile", "-NonInteractive", "-Command", PS_CAPTURA},
                     {{"QV_DESTINO", destino.string()}});
}

void _capturar_linux(const fs::path& destino) {
  for (const auto& h : HERRAMIENTAS_LINUX) {
    if (!util::buscar_programa(h.programa)) continue;
    auto comando = h.argumentos;
    comando.push_back(destino.string());
    correr_herramienta(comando);
    return;
  }
  std::string mensaje =
      "No hay herramienta de captura en este Linux. Instala una: grim (Wayland), scrot o imagemagick (X11), o "
      "gnome-screenshot.";
  if (const auto falta = detalle::_falta_del_grabador()) mensaje += " Tampoco sirve la captura propia: " + *falta;
  throw ErrorCaptura(mensaje);
}

constexpr std::string_view PREFIJO_TEMPORAL = "qv-captura-";

// "qv-captura-" and the random part that _ruta_temporal puts in, then ".png": only our own names.
bool es_nombre_temporal(const std::string& nombre) {
  if (!nombre.starts_with(PREFIJO_TEMPORAL) || !nombre.ends_with(".png")) return false;
  const std::string_view azar =
      std::string_view(nombre).substr(PREFIJO_TEMPORAL.size(), nombre.size() - PREFIJO_TEMPORAL.size() - 4);
  if (azar.empty() || azar.size() > 16) return false;
  for (const char c : azar)
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  return true;
}

}  // namespace

namespace detalle {

void _borrar_temporales_abandonados(const fs::path& carpeta, std::chrono::seconds edad) {
  std::error_code ec;
  fs::directory_iterator it(carpeta, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path ruta = it->path();
    if (!es_nombre_temporal(ruta.filename().string())) continue;
#ifdef _WIN32
    // The temporary folder is the user's own here; a link is never followed.
    std::error_code estado;
    if (!fs::is_regular_file(fs::symlink_status(ruta, estado))) continue;
    const auto escrito = fs::last_write_time(ruta, estado);
    if (estado || fs::file_time_type::clock::now() - escrito < edad) continue;
#else
    struct stat st {};
    if (lstat(ruta.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) continue;
    if (std::time(nullptr) - st.st_mtime < edad.count()) continue;
#endif
    std::error_code e;
    fs::remove(ruta, e);
  }
}

fs::path _ruta_temporal() {
  std::error_code ec;
  const fs::path carpeta = fs::temp_directory_path(ec);
  if (ec)
    throw std::runtime_error("No se pudo crear el archivo temporal de la captura: la carpeta temporal del sistema no sirve (" +
                             ec.message() + "). Revisa la variable TMPDIR (TMP en Windows).");
#ifdef _WIN32
  std::random_device azar;
  for (int intento = 0; intento < 100; ++intento) {
    char parte[17];
    std::snprintf(parte, sizeof parte, "%08x%08x", azar(), azar());
    const fs::path ruta = carpeta / (std::string(PREFIJO_TEMPORAL) + parte + ".png");
    int fd = -1;
    if (_wsopen_s(&fd, ruta.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _SH_DENYNO, _S_IREAD | _S_IWRITE) == 0) {
      _close(fd);
      return ruta;
    }
    if (errno != EEXIST) break;
  }
  throw std::runtime_error("No se pudo crear el archivo temporal de la captura en " + carpeta.string() + ": " +
                           std::strerror(errno));
#else
  std::string plantilla = (carpeta / (std::string(PREFIJO_TEMPORAL) + "XXXXXX.png")).string();
  // mkstemps creates the name exclusively with mode 0600.
  const int fd = mkstemps(plantilla.data(), 4);
  if (fd < 0)
    throw std::runtime_error("No se pudo crear el archivo temporal de la captura en " + carpeta.string() + ": " +
                             std::strerror(errno));
  close(fd);
  return plantilla;
#endif
}

std::string _correr(const std::vector<std::string>& comando) {
  util::OpcionesProceso op;
  op.limite = limite_de_consulta;
  try {
    // The output is already valid UTF-8: bytes the locale cannot read became U+FFFD.
    return util::recortar(util::correr(comando, op).salida);
  } catch (const std::exception&) {
    return "";
  }
}

}  // namespace detalle

fs::path capturar(const std::optional<fs::path>& destino) {
  const bool propio = !destino || destino->empty();
  if (propio) {
    std::error_code ec;
    const fs::path carpeta = fs::temp_directory_path(ec);
    if (!ec) detalle::_borrar_temporales_abandonados(carpeta, detalle::EDAD_DE_ABANDONO);
  }
  fs::path ruta = propio ? detalle::_ruta_temporal() : *destino;
  ArchivoPropio guardia{propio ? ruta : fs::path()};

  if (!detalle::_capturar_multiplataforma(ruta)) {
    const std::string sistema = util::nombre_sistema();
    if (sistema == "Darwin") {
      _capturar_macos(ruta);
    } else if (sistema == "Windows") {
      _capturar_windows(ruta);
    } else if (sistema == "Linux") {
      _capturar_linux(ruta);
    } else {
      throw ErrorCaptura("Sistema operativo no soportado: " + sistema);
    }
    std::error_code ec;
    const auto tam = fs::file_size(ruta, ec);
    if (ec || tam == 0) throw ErrorCaptura("La captura salió vacía. Revisa los permisos de grabación de pantalla.");
    // A tool that wrote a new file in place of ours gave it the default, readable mode.
    if (propio) fs::permissions(ruta, fs::perms::owner_read | fs::perms::owner_write, ec);
  }
  guardia.soltar();
  return ruta;
}

std::string app_activa() {
  const std::string sistema = util::nombre_sistema();
  std::string nombre;
  if (sistema == "Darwin") {
    nombre = detalle::_correr({"osascript", "-e", OSA_APP});
  } else if (sistema == "Windows") {
    nombre = detalle::_correr({"powershell", "-NoProfile", "-NonInteractive", "-Command", PS_APP});
  } else if (sistema == "Linux") {
    if (util::buscar_programa("xdotool")) {
      nombre = detalle::_correr({"xdotool", "getactivewindow", "getwindowname"});
    } else if (util::buscar_programa("xprop")) {
      nombre = detalle::_correr({"xprop", "-root", "_NET_ACTIVE_WINDOW"});
    }
  }
  return nombre.empty() ? "desconocida" : nombre;
}

}  // namespace captura::pantalla
