// Text between the agent's UTF-8 and the UTF-16 of Windows' system calls; Windows files only.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace captura::util::detalle {

// Converts strings both ways by calling the system twice, first without a buffer to learn the
// length, then to fill a string of that size. Explicit lengths keep terminators out of the count.
inline std::wstring a_ancho(std::string_view s) {
  if (s.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

inline std::string de_ancho(std::wstring_view w) {
  // The system call treats a length of zero as an error.
  if (w.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  // A failed measurement gives an empty string.
  std::string s(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}

}  // namespace captura::util::detalle
