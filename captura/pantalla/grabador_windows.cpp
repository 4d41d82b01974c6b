// No in-process screen grabber here: the system's own screenshot tool takes the picture.
#include "captura/pantalla.h"

namespace captura::pantalla::detalle {

bool _capturar_multiplataforma(const std::filesystem::path&) { return false; }

}  // namespace captura::pantalla::detalle
