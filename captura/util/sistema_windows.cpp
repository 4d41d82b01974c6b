// What Windows says about itself and about this process.
#include "captura/util/sistema.h"

#include <windows.h>

#include <cstdlib>

namespace captura::util {

namespace {
std::string a_utf8_w(const wchar_t* w) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
  std::string s(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
  return s;
}
}  // namespace

std::string nombre_sistema() { return "Windows"; }

std::string version_sistema() {
  // RtlGetVersion reports the real version, which GetVersionEx hides from unmanifested programs.
  using Fn = LONG(WINAPI*)(PRTL_OSVERSIONINFOW);
  OSVERSIONINFOW v{sizeof v};
  if (auto f = reinterpret_cast<Fn>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion"))) f(&v);
  return std::to_string(v.dwMajorVersion);
}

std::string nombre_equipo() {
  wchar_t buf[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD n = MAX_COMPUTERNAME_LENGTH + 1;
  return GetComputerNameW(buf, &n) ? a_utf8_w(buf) : "";
}

std::filesystem::path carpeta_personal() {
  if (const wchar_t* h = _wgetenv(L"USERPROFILE"); h && *h) return h;
  return L"C:\\";
}

std::filesystem::path ruta_ejecutable() {
  wchar_t buf[MAX_PATH];
  GetModuleFileNameW(nullptr, buf, MAX_PATH);
  return buf;
}

std::optional<std::string> variable(const std::string& clave) {
  if (const char* v = std::getenv(clave.c_str())) return std::string(v);
  return std::nullopt;
}

bool poner_variable(const std::string& clave, const std::string& valor) {
  if (clave.empty() || clave.find('=') != std::string::npos) return false;
  return _putenv_s(clave.c_str(), valor.c_str()) == 0;
}

}  // namespace captura::util
