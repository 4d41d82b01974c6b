// Test support for a headless GNOME session: keys pressed through mutter's RemoteDesktop D-Bus
// interface, as a remote-desktop client presses them.
#pragma once

#include <memory>
#include <string>

namespace captura::prueba {

// One RemoteDesktop session, started on the session bus at `direccion`; it lives as long as this
// holder's connection. Throws when mutter refuses it.
struct TecladoRemoto {
  explicit TecladoRemoto(const std::string& direccion);
  ~TecladoRemoto();
  TecladoRemoto(const TecladoRemoto&) = delete;
  TecladoRemoto& operator=(const TecladoRemoto&) = delete;
  // Presses and releases the keys (X11 keysyms) in order, the last first released.
  void apretar(std::initializer_list<unsigned> teclas);

  struct Estado;
  std::unique_ptr<Estado> estado;
};

}  // namespace captura::prueba
