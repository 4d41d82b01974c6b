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
// Why the in-process grabber cannot serve this X session: the message of its missing library,
// with the loader's reason; nothing when no library is missing or there is no X session.
std::optional<std::string> _falta_del_grabador();
// The in-process grab of every monitor written as a PNG at `destino`, and the monitors' rectangles
// in `monitores` when the server tells them. False when no grabber serves here (no library, no X
// display, a Wayland session); a grabber that serves and fails throws.
bool _capturar_multiplataforma(const std::filesystem::path& destino, util::Monitores* monitores = nullptr);
// How long a short query of the system may take: 5 seconds, which tests shorten.
inline std::chrono::milliseconds limite_de_consulta{5000};
// How long the Screenshot portal may take to answer: 10 seconds, which tests shorten.
inline std::chrono::milliseconds espera_del_portal{10000};
// A local file:// address as a path, percent escapes decoded; nothing for any other address.
std::optional<std::filesystem::path> _ruta_de_uri(const std::string& uri);
}  // namespace detalle

}  // namespace captura::pantalla
