// Test support for the screenshot portal: a service of the tests' own that owns
// org.freedesktop.portal.Desktop on a private bus and answers Screenshot as the real one does.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace captura::prueba {

// How it answers a Screenshot call: with a world-readable picture file (`entrega`), never
// (`mudo`, the first-time permission nobody grants), cancelled (`cancela`), or `impostor`: a
// stranger on the bus sends a Response with a file of its own and the portal says nothing.
enum class ConductaPortal { entrega, mudo, cancela, impostor };

struct PortalDeCapturas {
  // The picture it "takes" holds `contenido` and is written into `carpeta`.
  PortalDeCapturas(const std::string& direccion, ConductaPortal conducta, std::filesystem::path carpeta,
                   std::string contenido = "PNG del portal");
  ~PortalDeCapturas();
  PortalDeCapturas(const PortalDeCapturas&) = delete;
  PortalDeCapturas& operator=(const PortalDeCapturas&) = delete;
  // The file of its last answer (empty before one), and what the last call asked for.
  std::filesystem::path entregado();
  int pedidos();
  bool pidio_sin_dialogo();  // the call's "interactive" option was false

  struct Estado;
  std::unique_ptr<Estado> estado;
};

}  // namespace captura::prueba
