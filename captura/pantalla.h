// The screen: one PNG of all monitors together, and the name of the foreground application.
#pragma once

#include "captura/util/escritorio.h"
#include "captura/util/monitores.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace captura::pantalla {

class ErrorCaptura : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The path of the PNG: the given destination, or a new owner-only temporary file. When the grab
// knows the monitors' geometry, `monitores` receives it in the picture's pixels; otherwise it is
// left empty.
std::filesystem::path capturar(const std::optional<std::filesystem::path>& destino = std::nullopt,
                               util::Monitores* monitores = nullptr);
// Never fails and never gives the empty text: "desconocida" when nothing answers.
std::string app_activa();

namespace detalle {
// A new empty "qv-captura-*.png" in the system's temporary folder, created exclusively, owner-only.
std::filesystem::path _ruta_temporal();
// How long a temporary screenshot goes untouched before it counts as abandoned: far longer than
// a capture keeps its own (the tool's 2 minutes, the OCR's 3, three AI attempts of over a minute).
inline constexpr std::chrono::minutes EDAD_DE_ABANDONO{30};
// Removes from `carpeta` the temporary screenshots that captures killed outright left behind (a
// SIGKILL runs no clean-up): our own name, our own user, regular files, older than `edad`.
// Nothing else is ever touched; every failure is passed over.
void _borrar_temporales_abandonados(const std::filesystem::path& carpeta, std::chrono::seconds edad);
// Why the in-process grabber cannot serve this X session: the message of its missing library,
// with the loader's reason; nothing when no library is missing or there is no X session.
std::optional<std::string> _falta_del_grabador();
// The in-process grab of every monitor written as a PNG at `destino`, and the monitors' rectangles
// in `monitores` when the server tells them. False when no grabber serves here (no library, no X
// display, a Wayland session); a grabber that serves and fails throws.
bool _capturar_multiplataforma(const std::filesystem::path& destino, util::Monitores* monitores = nullptr);
// How long a short query of the system may take: 5 seconds, which tests shorten.
inline std::chrono::milliseconds limite_de_consulta{5000};
// A short query's standard output, trimmed; the empty text on any failure or past that limit.
std::string _correr(const std::vector<std::string>& comando);

// The tools to try in order on that session, by program name; "portal" is the Screenshot portal.
std::vector<std::string> _orden_de_herramientas(const util::SesionGrafica& sesion);
// The foreground window's app_id, or its X11 class, in the JSON tree of `swaymsg -t get_tree`;
// empty when no node is focused or the text is not such a tree.
std::string _app_de_arbol_sway(const std::string& arbol);

// The active window's class on KWin (KDE under Wayland), asked through a KWin script that calls us
// back over D-Bus; empty when KWin does not answer within limite_de_consulta.
std::string _app_de_kwin();

// What one way of taking the picture gave: the picture, nothing to try here, or a failure with
// its reason (`permiso` when the desktop seems to be waiting for the one-time permission).
struct Intento {
  enum Estado { hecha, ausente, fallida } estado = ausente;
  std::string motivo;
  bool permiso = false;
};
// How long the Screenshot portal may take to answer: 10 seconds, which tests shorten.
inline std::chrono::milliseconds espera_del_portal{10000};
// The picture from the desktop's Screenshot portal, moved into `destino` and removed where the
// portal left it; `ausente` without libdbus, a session bus or the portal.
Intento _capturar_con_portal(const std::filesystem::path& destino);
// A local file:// address as a path, percent escapes decoded; nothing for any other address.
std::optional<std::filesystem::path> _ruta_de_uri(const std::string& uri);
}  // namespace detalle

}  // namespace captura::pantalla
