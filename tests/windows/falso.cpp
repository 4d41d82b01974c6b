// Stand-ins for the programs that captura.exe runs, chosen by the name this file was copied under:
// tesseract.exe writes the file named by CAPTURA_PRUEBA_TEXTO byte for byte (the real one writes
// UTF-8); powershell.exe exits 0 having written nothing, as Wine's stub does.
#include <windows.h>

#include <cstdio>
#include <string>

int wmain() {
  wchar_t propio[MAX_PATH];
  GetModuleFileNameW(nullptr, propio, MAX_PATH);
  const std::wstring nombre = propio;
  if (nombre.ends_with(L"powershell.exe")) return 0;
  const wchar_t* texto = _wgetenv(L"CAPTURA_PRUEBA_TEXTO");
  FILE* f = texto ? _wfopen(texto, L"rb") : nullptr;
  if (!f) {
    std::fputs("sin texto de prueba\n", stderr);
    return 1;
  }
  char buf[4096];
  DWORD escritos = 0;
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), buf, static_cast<DWORD>(n), &escritos, nullptr);
  std::fclose(f);
  return 0;
}
