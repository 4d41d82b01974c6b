// The command line: the parser of `captura` with its eight subcommands, the dispatch to their
// handlers, the dash rule for private text on standard input, and the exit statuses.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace captura::main {

struct Argumentos;
using Manejador = int (*)(const Argumentos&);

// One field per argument of the chosen subcommand, named after it without its dashes.
struct Argumentos {
  std::string comando;
  Manejador manejador = nullptr;
  bool json = false;
  bool sin_ia = false;
  bool avisar = false;
  std::optional<std::string> imagen;
  std::optional<std::string> comentario;
  std::string consulta;
  long long limite = 0;
  long long lote = 0;
  std::string texto;
};

enum class Clase { bandera, texto, entero, posicional };

using Campo = std::variant<bool Argumentos::*, std::optional<std::string> Argumentos::*,
                           long long Argumentos::*, std::string Argumentos::*>;

struct Argumento {
  const char* nombre;  // "--limite", or the positional's name
  Clase clase;
  Campo campo;
  long long defecto = 0;  // whole-number options only
  const char* ayuda = nullptr;
};

struct Subcomando {
  const char* nombre;
  const char* ayuda;
  std::vector<Argumento> argumentos;
  Manejador manejador;
};

// The one declaration of the command line: it serves parsing, dispatch and help alike.
struct Parser {
  const char* programa;
  const char* descripcion;
  std::vector<Subcomando> subcomandos;
};

Parser construir_parser();

// Thrown by the parser after it printed help (estado 0) or a usage error (estado 2).
struct FinDelParser {
  int estado;
};
Argumentos analizar(const Parser& parser, const std::vector<std::string>& argumentos);

// Loads the settings, parses, runs the handler and turns what escapes it into a status:
// Ctrl+C gives "Listo." and 0 (SIGTERM and SIGHUP the same with 128 + the signal), any other
// error "Error: " plus its message and 1; so does output that could not be written.
int main(const std::vector<std::string>& argumentos);

int cmd_capturar(const Argumentos& a);
int cmd_demonio(const Argumentos& a);
int cmd_buscar(const Argumentos& a);
int cmd_ultimas(const Argumentos& a);
int cmd_sincronizar(const Argumentos& a);
int cmd_ocr(const Argumentos& a);
int cmd_decir(const Argumentos& a);
int cmd_estado(const Argumentos& a);

namespace detalle {
// The help option's text, the same on the program and on every subcommand.
inline constexpr const char* AYUDA_AYUDA = "muestra esta ayuda y termina";
// The placeholder of an option's value in usage and help: "--limite" gives "LIMITE".
std::string _metavariable(const Argumento& a);
// How the text forms show a record without a kind, which only another program could have written.
inline constexpr const char* SIN_TIPO = "(sin tipo)";
// The dash rule: a value that is exactly "-" means standard input read to its end; anything else
// is given back unchanged.
std::optional<std::string> _texto_o_entrada(const std::optional<std::string>& valor);
// Flushes standard output; nothing when everything written reached it, else the reason.
std::optional<std::string> _fallo_de_la_salida();
}  // namespace detalle

}  // namespace captura::main
