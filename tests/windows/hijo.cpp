// A real Windows child for the process tests: prints its arguments as both parsers read them,
// writes to both streams, sleeps, reads its environment, and exits with the status it is told.
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Text in a code page: UTF-8 for the test to compare, ANSI as Windows programs write it.
std::string en_pagina(std::wstring_view w, UINT pagina) {
  if (w.empty()) return {};
  const int n = WideCharToMultiByte(pagina, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(pagina, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}
std::string utf8(std::wstring_view w) { return en_pagina(w, CP_UTF8); }
std::string ansi(std::wstring_view w) { return en_pagina(w, CP_ACP); }

// Bytes as hexadecimal, so that no code page stands between the child and the test.
std::string hex(const std::string& s) {
  static constexpr char DIGITOS[] = "0123456789abcdef";
  std::string h;
  for (unsigned char c : s) (h += DIGITOS[c >> 4]) += DIGITOS[c & 15];
  return h;
}

void escribir(DWORD flujo, const std::string& bytes) {
  DWORD escritos = 0;
  WriteFile(GetStdHandle(flujo), bytes.data(), static_cast<DWORD>(bytes.size()), &escritos, nullptr);
}

struct Variable {
  std::wstring nombre, valor;
};

std::vector<Variable> entorno() {
  std::vector<Variable> variables;
  wchar_t* bloque = GetEnvironmentStringsW();
  for (const wchar_t* p = bloque; *p; p += wcslen(p) + 1) {
    const std::wstring e(p);
    const std::size_t igual = e.find(L'=', 1);
    variables.push_back({e.substr(0, igual), igual == std::wstring::npos ? L"" : e.substr(igual + 1)});
  }
  FreeEnvironmentStringsW(bloque);
  return variables;
}

bool mismo_nombre(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

}  // namespace

// hijo eco ARGS...      each argument, "c " (C runtime) and "s " (CommandLineToArgvW) plus hex
// hijo salir N          "sale N" on standard output, "error N" on standard error, status N
// hijo flujos N         N bytes on each stream, written in turns
// hijo dormir MS        sleeps, then status 0
// hijo entorno NAMES... "NAME" and "=hex" for each entry of that name (any case), or "NAME sin"
// hijo texto            a Spanish text in the ANSI code page, with CR LF and a lone CR
// hijo utf8             the same text in UTF-8, as tesseract and the agent's scripts write
// hijo nieto MS         starts "hijo dormir MS" on the same standard output, prints "nieto PID"
//                       and ends at once
int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 100;
  const std::wstring modo = argv[1];
  if (modo == L"eco") {
    std::string salida;
    for (int i = 2; i < argc; ++i) salida += "c " + hex(utf8(argv[i])) + "\n";
    int n = 0;
    wchar_t** shell = CommandLineToArgvW(GetCommandLineW(), &n);
    for (int i = 2; i < n; ++i) salida += "s " + hex(utf8(shell[i])) + "\n";
    LocalFree(shell);
    escribir(STD_OUTPUT_HANDLE, salida);
    return 0;
  }
  const std::string arg = argc > 2 ? utf8(argv[2]) : "";
  if (modo == L"salir") {
    escribir(STD_OUTPUT_HANDLE, "sale " + arg + "\n");
    escribir(STD_ERROR_HANDLE, "error " + arg + "\n");
    return std::atoi(arg.c_str());
  }
  if (modo == L"flujos") {
    const long total = std::atol(arg.c_str());
    for (long hecho = 0; hecho < total; hecho += 1000) {
      const std::size_t n = static_cast<std::size_t>(total - hecho < 1000 ? total - hecho : 1000);
      escribir(STD_OUTPUT_HANDLE, std::string(n, 'o'));
      escribir(STD_ERROR_HANDLE, std::string(n, 'e'));
    }
    return 0;
  }
  if (modo == L"dormir") {
    Sleep(static_cast<DWORD>(std::atol(arg.c_str())));
    return 0;
  }
  if (modo == L"entorno") {
    const auto variables = entorno();
    std::string salida;
    for (int i = 2; i < argc; ++i) {
      std::string valores;
      for (const auto& v : variables)
        if (mismo_nombre(v.nombre, argv[i])) valores += "=" + hex(utf8(v.valor));
      salida += utf8(argv[i]) + (valores.empty() ? " sin" : valores) + "\n";
    }
    escribir(STD_OUTPUT_HANDLE, salida);
    return 0;
  }
  if (modo == L"texto" || modo == L"utf8") {
    const wchar_t* texto = L"S\u00ed se\u00f1or\r\nl\u00ednea\rfin";
    escribir(STD_OUTPUT_HANDLE, modo == L"texto" ? ansi(texto) : utf8(texto));
    return 0;
  }
  if (modo == L"nieto") {
    wchar_t propio[MAX_PATH];
    GetModuleFileNameW(nullptr, propio, MAX_PATH);
    std::wstring linea = L"hijo dormir " + std::wstring(argc > 2 ? argv[2] : L"0");
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(propio, linea.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) return 101;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    escribir(STD_OUTPUT_HANDLE, "nieto " + std::to_string(pi.dwProcessId) + "\n");
    return 0;
  }
  return 100;
}
