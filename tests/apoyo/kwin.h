// Test support for the foreground application on KDE: a KWin of the tests' own that owns
// org.kde.KWin on a private bus and runs the scripts it is given as far as their one callDBus.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace captura::prueba {

// How it answers: calls back with the window's class (`responde`), never (`muda`), or lets a
// stranger on the bus call back instead (`impostor`).
enum class ConductaKwin { responde, muda, impostor };

struct KwinDePrueba {
  KwinDePrueba(const std::string& direccion, ConductaKwin conducta, std::string clase);
  ~KwinDePrueba();
  KwinDePrueba(const KwinDePrueba&) = delete;
  KwinDePrueba& operator=(const KwinDePrueba&) = delete;
  // The Scripting methods called, in order ("loadScript", "start", "unloadScript").
  std::vector<std::string> llamadas();

  struct Estado;
  std::unique_ptr<Estado> estado;
};

}  // namespace captura::prueba
