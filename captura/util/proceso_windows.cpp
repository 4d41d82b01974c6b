// Child processes on Windows, over CreateProcessW: the argument list quoted as the C runtime
// parses it, both streams read by two threads, and a wait that also watches Ctrl+C.
#include "captura/util/proceso.h"

#include "captura/util/ancho_windows.h"
#include "captura/util/interrupcion.h"
#include "captura/util/texto.h"

#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <stdexcept>

namespace captura::util {

namespace {

using detalle::a_ancho;
using detalle::de_ancho;

std::string mensaje_sistema(DWORD codigo) {
  wchar_t* buf = nullptr;
  const DWORD n =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, codigo, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::string s = n ? recortar(de_ancho(std::wstring_view(buf, n))) : "error " + std::to_string(codigo);
  if (buf) LocalFree(buf);
  return s;
}

struct Manija {
  HANDLE h = nullptr;
  Manija() = default;
  explicit Manija(HANDLE x) : h(x == INVALID_HANDLE_VALUE ? nullptr : x) {}
  ~Manija() { cerrar(); }
  Manija(const Manija&) = delete;
  Manija& operator=(const Manija&) = delete;
  void cerrar() {
    if (h) CloseHandle(h);
    h = nullptr;
  }
};

// One argument as the C runtime's parser reads it back: quotes around anything with blanks or
// quotes, backslashes doubled only where they come before a quote.
void anexar_argumento(std::wstring& linea, const std::wstring& arg) {
  if (!linea.empty()) linea += L' ';
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    linea += arg;
    return;
  }
  linea += L'"';
  std::size_t barras = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++barras;
      continue;
    }
    if (c == L'"')
      linea.append(barras * 2 + 1, L'\\');
    else
      linea.append(barras, L'\\');
    barras = 0;
    linea += c;
  }
  linea.append(barras * 2, L'\\');
  linea += L'"';
}

bool es_archivo(const std::wstring& ruta) {
  const DWORD a = GetFileAttributesW(ruta.c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

std::wstring minusculas_ancho(std::wstring s) {
  for (auto& c : s) c = static_cast<wchar_t>(std::towlower(c));
  return s;
}

std::vector<std::wstring> partir(const std::wstring& s, wchar_t sep) {
  std::vector<std::wstring> partes;
  std::size_t ini = 0;
  while (ini <= s.size()) {
    std::size_t fin = s.find(sep, ini);
    if (fin == std::wstring::npos) fin = s.size();
    std::wstring p = s.substr(ini, fin - ini);
    p.erase(std::remove(p.begin(), p.end(), L'"'), p.end());
    if (!p.empty()) partes.push_back(p);
    ini = fin + 1;
  }
  return partes;
}

std::wstring variable_ancha(const wchar_t* nombre) {
  const DWORD n = GetEnvironmentVariableW(nombre, nullptr, 0);
  if (n == 0) return {};
  std::wstring v(n, L'\0');
  v.resize(GetEnvironmentVariableW(nombre, v.data(), n));
  return v;
}

// The environment block for the child: ours with the extra variables in place of their
// namesakes (names compare without regard to case on Windows).
std::wstring bloque_de_entorno(const std::vector<std::pair<std::string, std::string>>& extra) {
  std::vector<std::wstring> variables;
  if (wchar_t* propio = GetEnvironmentStringsW()) {
    for (const wchar_t* p = propio; *p; p += wcslen(p) + 1) variables.emplace_back(p);
    FreeEnvironmentStringsW(propio);
  }
  for (const auto& [k, v] : extra) {
    const std::wstring clave = minusculas_ancho(a_ancho(k)) + L"=";
    std::erase_if(variables, [&](const std::wstring& e) {
      // Entries such as "=C:=C:\" belong to the shell and never match a name.
      return minusculas_ancho(e.substr(0, clave.size())) == clave;
    });
    variables.push_back(a_ancho(k) + L"=" + a_ancho(v));
  }
  // The block is kept sorted by name, without regard to case, as the system's own blocks are.
  const auto nombre = [](const std::wstring& e) {
    const std::size_t igual = e.find(L'=', 1);
    return std::wstring_view(e).substr(0, igual == std::wstring::npos ? e.size() : igual);
  };
  std::stable_sort(variables.begin(), variables.end(), [&](const std::wstring& a, const std::wstring& b) {
    const auto na = nombre(a), nb = nombre(b);
    return CompareStringOrdinal(na.data(), static_cast<int>(na.size()), nb.data(), static_cast<int>(nb.size()), TRUE) ==
           CSTR_LESS_THAN;
  });
  std::wstring bloque;
  for (const auto& e : variables) bloque += e + L'\0';
  bloque += L'\0';
  return bloque;
}

HANDLE heredable(HANDLE h) {
  HANDLE copia = nullptr;
  if (!h || h == INVALID_HANDLE_VALUE ||
      !DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &copia, 0, TRUE, DUPLICATE_SAME_ACCESS))
    return nullptr;
  return copia;
}

// A thread of our own per stream (anonymous pipes cannot be waited on together), created with
// the system's call so that a read left blocked can be cancelled.
struct Lector {
  HANDLE tubo = nullptr;
  std::string datos;
  HANDLE hilo = nullptr;

  static DWORD WINAPI leer(void* yo) {
    auto* l = static_cast<Lector*>(yo);
    char buf[65536];
    DWORD leidos = 0;
    while (ReadFile(l->tubo, buf, sizeof buf, &leidos, nullptr) && leidos > 0) l->datos.append(buf, leidos);
    return 0;
  }
  void empezar(HANDLE t) {
    tubo = t;
    if (!tubo) return;
    hilo = CreateThread(nullptr, 0, leer, this, 0, nullptr);
    if (!hilo) throw std::runtime_error("No se pudo leer la salida de un programa: " + mensaje_sistema(GetLastError()));
  }
  // Waits for the end of the stream; a read still blocked after `espera_ms` (a grandchild may
  // keep the pipe open) is cancelled.
  void terminar(DWORD espera_ms) {
    if (!hilo) return;
    if (WaitForSingleObject(hilo, espera_ms) == WAIT_TIMEOUT) {
      CancelSynchronousIo(hilo);
      WaitForSingleObject(hilo, INFINITE);
    }
    CloseHandle(hilo);
    hilo = nullptr;
  }
  ~Lector() { terminar(0); }
};

}  // namespace

namespace {

std::string en_pagina(std::string_view bytes, UINT pagina) {
  if (pagina == CP_UTF8 || bytes.empty()) return reparar_utf8(bytes);
  const int n = MultiByteToWideChar(pagina, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  if (n <= 0) return reparar_utf8(bytes);
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(pagina, 0, bytes.data(), static_cast<int>(bytes.size()), w.data(), n);
  return de_ancho(w);
}

}  // namespace

// Older programs write in the ANSI code page; UTF-8 when the system is set to it.
std::string decodificar_locale(std::string_view bytes) { return en_pagina(bytes, GetACP()); }

std::string decodificar_entrada(std::string_view bytes) {
  if (GetFileType(GetStdHandle(STD_INPUT_HANDLE)) == FILE_TYPE_CHAR) return en_pagina(bytes, GetConsoleCP());
  return es_utf8_valido(bytes) ? std::string(bytes) : decodificar_locale(bytes);
}

std::optional<std::filesystem::path> buscar_programa(const std::string& nombre) {
  if (nombre.empty()) return std::nullopt;
  const std::wstring n = a_ancho(nombre);
  std::vector<std::wstring> extensiones{L""};
  const std::wstring pathext = variable_ancha(L"PATHEXT");
  for (const auto& e : partir(pathext.empty() ? L".COM;.EXE;.BAT;.CMD" : pathext, L';')) extensiones.push_back(e);
  const auto probar = [&](const std::wstring& base) -> std::optional<std::filesystem::path> {
    // A name with an extension of its own is tried as it is first, as the command lookup does.
    for (const auto& e : extensiones) {
      if (e.empty() && std::filesystem::path(n).extension().empty()) continue;
      if (es_archivo(base + e)) return std::filesystem::path(base + e);
    }
    return std::nullopt;
  };
  if (n.find_first_of(L"\\/:") != std::wstring::npos) return probar(n);
  for (const auto& dir : partir(variable_ancha(L"PATH"), L';')) {
    std::wstring base = dir;
    if (base.back() != L'\\' && base.back() != L'/') base += L'\\';
    if (auto p = probar(base + n)) return p;
  }
  return std::nullopt;
}

ResultadoProceso correr(const std::vector<std::string>& comando, const OpcionesProceso& op) {
  if (comando.empty()) throw std::runtime_error("No hay programa que ejecutar");
  comprobar_interrupcion();
  // Looked up on PATH ourselves: CreateProcessW would also search the working directory first.
  const auto programa = buscar_programa(comando[0]);
  if (!programa) throw std::runtime_error("No se pudo ejecutar " + comando[0] + ": no se encontró el programa");
  const std::wstring ext = minusculas_ancho(programa->extension().wstring());
  // Batch files would run through cmd.exe, whose quoting rules differ from the argument list's.
  if (ext != L".exe" && ext != L".com")
    throw std::runtime_error("No se pudo ejecutar " + comando[0] + ": solo se ejecutan programas .exe");

  std::wstring linea;
  for (const auto& a : comando) anexar_argumento(linea, a_ancho(a));
  std::wstring entorno = bloque_de_entorno(op.entorno_extra);

  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  Manija sal_lee, sal_esc, err_lee, err_esc;
  const auto tubo = [&](Manija& lee, Manija& esc) {
    if (!CreatePipe(&lee.h, &esc.h, &sa, 0))
      throw std::runtime_error("No se pudo crear un tubo: " + mensaje_sistema(GetLastError()));
    SetHandleInformation(lee.h, HANDLE_FLAG_INHERIT, 0);  // only the child's end is inherited
  };
  if (op.salida == Flujo::capturar) tubo(sal_lee, sal_esc);
  if (op.error == Flujo::capturar) tubo(err_lee, err_esc);
  Manija nulo(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr));
  Manija propia_sal(heredable(GetStdHandle(STD_OUTPUT_HANDLE)));
  Manija propia_err(heredable(GetStdHandle(STD_ERROR_HANDLE)));
  const auto destino = [&](Flujo f, Manija& tubo_esc, Manija& propia) {
    return f == Flujo::capturar ? tubo_esc.h : f == Flujo::a_error ? propia_err.h : propia.h;
  };

  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = nulo.h;
  si.hStdOutput = destino(op.salida, sal_esc, propia_sal);
  si.hStdError = destino(op.error, err_esc, propia_err);
  PROCESS_INFORMATION pi{};
  const std::wstring ruta = programa->wstring();
  // A child with a memory ceiling starts suspended, so it runs only once inside its job.
  const DWORD suspendido = op.memoria_max ? CREATE_SUSPENDED : 0;
  if (!CreateProcessW(ruta.c_str(), linea.data(), nullptr, nullptr, TRUE,
                      CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW | suspendido, entorno.data(), nullptr, &si, &pi))
    throw std::runtime_error("No se pudo ejecutar " + comando[0] + ": " + mensaje_sistema(GetLastError()));
  Manija proceso(pi.hProcess), hilo(pi.hThread);
  Manija trabajo(op.memoria_max ? CreateJobObjectW(nullptr, nullptr) : nullptr);
  if (op.memoria_max) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION info{};
    info.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_PROCESS_MEMORY;
    info.ProcessMemoryLimit = *op.memoria_max;
    if (!trabajo.h || !SetInformationJobObject(trabajo.h, JobObjectExtendedLimitInformation, &info, sizeof info) ||
        !AssignProcessToJobObject(trabajo.h, proceso.h)) {
      const DWORD e = GetLastError();
      TerminateProcess(proceso.h, 1);
      throw std::runtime_error("No se pudo limitar la memoria de " + comando[0] + ": " + mensaje_sistema(e));
    }
    ResumeThread(hilo.h);
  }
  // Our copies of the child's ends go, so the readers see the end when the child is done.
  sal_esc.cerrar();
  err_esc.cerrar();
  nulo.cerrar();

  // Declared after the pipes, so they are done before their handles close.
  Lector lector_sal, lector_err;
  const auto detener = [&] {
    TerminateProcess(proceso.h, 1);
    WaitForSingleObject(proceso.h, INFINITE);
    lector_sal.terminar(1000);
    lector_err.terminar(1000);
  };
  try {
    lector_sal.empezar(sal_lee.h);
    lector_err.empezar(err_lee.h);
  } catch (...) {
    detener();
    throw;
  }

  const ULONGLONG inicio = GetTickCount64();
  HANDLE esperas[2] = {proceso.h, static_cast<HANDLE>(evento_interrupcion())};
  const DWORD limite = op.limite ? static_cast<DWORD>(op.limite->count()) : INFINITE;
  const DWORD r = WaitForMultipleObjects(esperas[1] ? 2 : 1, esperas, FALSE, limite);
  if (r == WAIT_OBJECT_0 + 1 || interrumpido()) {
    detener();
    throw Interrupcion{};
  }
  if (r == WAIT_TIMEOUT) {
    detener();
    throw std::runtime_error(mensaje_limite(comando, *op.limite));
  }
  if (r != WAIT_OBJECT_0) {
    const std::string motivo = mensaje_sistema(GetLastError());
    detener();
    throw std::runtime_error("No se pudo esperar a " + comando[0] + ": " + motivo);
  }
  // The child ended; what it wrote is read to the end within what is left of the time-out.
  const ULONGLONG pasado = GetTickCount64() - inicio;
  const DWORD queda = !op.limite ? INFINITE : pasado >= limite ? 0 : static_cast<DWORD>(limite - pasado);
  lector_sal.terminar(queda);
  lector_err.terminar(queda);

  DWORD codigo = 1;
  GetExitCodeProcess(proceso.h, &codigo);
  ResultadoProceso res;
  res.estado = static_cast<int>(codigo);
  res.salida = normalizar_saltos(decodificar_salida(lector_sal.datos, op.codificacion));
  res.error = normalizar_saltos(decodificar_salida(lector_err.datos, op.codificacion));
  return res;
}

}  // namespace captura::util
