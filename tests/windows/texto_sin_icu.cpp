// Lower-casing and digit values for the Windows test build, over the system's own Unicode tables:
// ICU has no Windows build where the agent is cross-compiled, and both agree on the tests' texts.
#include "captura/util/texto.h"

#include <windows.h>

namespace captura::util {

std::string minusculas(std::string_view utf8) {
  const std::string valido = reparar_utf8(utf8);
  if (valido.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, valido.data(), static_cast<int>(valido.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, valido.data(), static_cast<int>(valido.size()), w.data(), n);
  std::wstring baja(w.size(), L'\0');
  const int m = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, w.data(), n, baja.data(), n, nullptr, nullptr, 0);
  baja.resize(static_cast<std::size_t>(m));
  const int k = WideCharToMultiByte(CP_UTF8, 0, baja.data(), m, nullptr, 0, nullptr, nullptr);
  std::string salida(static_cast<std::size_t>(k), '\0');
  WideCharToMultiByte(CP_UTF8, 0, baja.data(), m, salida.data(), k, nullptr, nullptr);
  return salida;
}

int valor_digito(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c < 0x80 || c > 0xffff) return -1;
  // Folding turns a digit of any script into its ASCII digit.
  wchar_t entrada = static_cast<wchar_t>(c), salida = 0;
  if (FoldStringW(MAP_FOLDDIGITS, &entrada, 1, &salida, 1) != 1 || salida < L'0' || salida > L'9') return -1;
  return static_cast<int>(salida - L'0');
}

}  // namespace captura::util
