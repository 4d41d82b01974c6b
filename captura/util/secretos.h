// Values that must never be shown, such as the device token and the AI key: noted once where
// they are read, and written as "***" in every message before it is printed.
#pragma once

#include <string>
#include <string_view>

namespace captura::util {

// From now on this value is hidden in what ocultar_secretos gives; safe from any thread.
void anotar_secreto(std::string_view valor);
// The text with every noted secret written as "***".
std::string ocultar_secretos(std::string_view texto);

}  // namespace captura::util
