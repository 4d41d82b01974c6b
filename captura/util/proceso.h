// Child processes for the whole program: an argument list (never a shell), captured output read
// as text in the encoding the program writes, a time-out that kills the child, an extra
// environment, PATH lookup.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace captura::util {

struct ResultadoProceso {
  int estado = 0;      // exit status; 128 + signal number when a signal ended the child
  std::string salida;  // standard output, UTF-8, CR LF and lone CR turned into LF
  std::string error;   // standard error, likewise
};

enum class Flujo {
  capturar,  // read into the result
  heredar,   // the child writes to the agent's own stream
  a_error,   // the child's standard output goes to the agent's standard error
};

// The encoding a program writes its output in.
enum class Codificacion {
  utf8,   // tesseract, poppler, the agent's own programs and scripts
  local,  // the user's locale (the ANSI code page on Windows), for programs known to write it
};

struct OpcionesProceso {
  std::optional<std::chrono::milliseconds> limite;                 // kill the child after this long
  std::vector<std::pair<std::string, std::string>> entorno_extra;  // added for this child only
  Flujo salida = Flujo::capturar;
  Flujo error = Flujo::capturar;
  // The most address space (POSIX) or committed memory (Windows) the child may take, in bytes;
  // for programs that parse files from outside, so a hostile file costs at most that child.
  std::optional<std::size_t> memoria_max;
  Codificacion codificacion = Codificacion::utf8;
};

// Runs the program; throws std::runtime_error when it cannot be started or when it runs past
// the time-out (the message names the command and the seconds), and Interrupcion on Ctrl+C
// (the child is killed first). The child's standard input is empty.
ResultadoProceso correr(const std::vector<std::string>& comando, const OpcionesProceso& opciones = {});

// The executable that the system's command lookup finds for this name on PATH, if any.
std::optional<std::filesystem::path> buscar_programa(const std::string& nombre);

// Bytes from a child or from the system, read in the user's locale, as valid UTF-8.
std::string decodificar_locale(std::string_view bytes);
// A child's output in the encoding it was written in, as valid UTF-8.
std::string decodificar_salida(std::string_view bytes, Codificacion codificacion);
// Standard input's bytes as the person typed them: on Windows a console's in its input code page,
// a pipe's or a file's as UTF-8 (what the desktop application writes), else in the ANSI code page.
std::string decodificar_entrada(std::string_view bytes);
// CR LF and lone CR become LF.
std::string normalizar_saltos(std::string_view texto);
// "El comando ... no terminó en N segundos", for a child stopped at its time-out.
std::string mensaje_limite(const std::vector<std::string>& comando, std::chrono::milliseconds limite);

}  // namespace captura::util
