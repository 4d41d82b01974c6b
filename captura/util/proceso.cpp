// The parts of child-process handling that are the same on every system (see proceso.h).
#include "captura/util/proceso.h"

#include "captura/util/texto.h"

namespace captura::util {

std::string normalizar_saltos(std::string_view t) {
  std::string s;
  s.reserve(t.size());
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i] == '\r') {
      s += '\n';
      if (i + 1 < t.size() && t[i + 1] == '\n') ++i;
    } else {
      s += t[i];
    }
  }
  return s;
}

std::string decodificar_salida(std::string_view bytes, Codificacion codificacion) {
  return codificacion == Codificacion::utf8 ? reparar_utf8(bytes) : decodificar_locale(bytes);
}

std::string mensaje_limite(const std::vector<std::string>& comando, std::chrono::milliseconds limite) {
  std::string s;
  for (const auto& a : comando) s += (s.empty() ? "" : " ") + a;
  const auto ms = limite.count();
  // Whole seconds as people set them; a limit below a second keeps its fraction.
  const std::string segundos = ms % 1000 == 0 ? std::to_string(ms / 1000)
                                              : std::to_string(ms / 1000) + "," + std::to_string(ms % 1000 / 100);
  return "El comando " + s + " no terminó en " + segundos + " segundos";
}

}  // namespace captura::util
