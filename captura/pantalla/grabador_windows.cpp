// No in-process screen grabber here: the system's own screenshot tool takes the picture.
#include "captura/pantalla.h"

namespace captura::pantalla::detalle {

bool _capturar_multiplataforma(const std::filesystem::path&) { return false; }

std::optional<std::string> _falta_del_grabador() { return std::nullopt; }

}  // namespace captura::pantalla::detalle
