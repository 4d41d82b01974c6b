// What the Windows tests share (see apoyo_windows.h).
#include "tests/windows/apoyo_windows.h"

#include "captura/util/sistema.h"

#include <windows.h>

#include <tlhelp32.h>

namespace captura::pruebas {

std::filesystem::path hijo() { return util::ruta_ejecutable().parent_path() / "hijo.exe"; }

std::string utf8(const std::filesystem::path& ruta) {
  const std::u8string u = ruta.u8string();
  return std::string(u.begin(), u.end());
}

std::string hex(const std::string& bytes) {
  static constexpr char DIGITOS[] = "0123456789abcdef";
  std::string h;
  for (unsigned char c : bytes) (h += DIGITOS[c >> 4]) += DIGITOS[c & 15];
  return h;
}

std::vector<std::string> lineas(const std::string& texto) {
  std::vector<std::string> v;
  std::size_t ini = 0;
  while (ini < texto.size()) {
    std::size_t fin = texto.find('\n', ini);
    if (fin == std::string::npos) fin = texto.size();
    v.push_back(texto.substr(ini, fin - ini));
    ini = fin + 1;
  }
  return v;
}

int hijos_vivos(const wchar_t* archivo) {
  HANDLE foto = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (foto == INVALID_HANDLE_VALUE) return -1;
  int vivos = 0;
  PROCESSENTRY32W p{};
  p.dwSize = sizeof p;
  for (BOOL hay = Process32FirstW(foto, &p); hay; hay = Process32NextW(foto, &p))
    if (p.th32ParentProcessID == GetCurrentProcessId() && _wcsicmp(p.szExeFile, archivo) == 0) ++vivos;
  CloseHandle(foto);
  return vivos;
}

}  // namespace captura::pruebas
