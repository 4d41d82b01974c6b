// Test support: temporary folders and an isolated world in which the built `captura` runs, with
// its own HOME, data directory and fake programs first on PATH.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace captura::prueba {

namespace fs = std::filesystem;

// A folder under the system's temporary folder, removed with everything in it at the end.
struct CarpetaTemporal {
  fs::path ruta;
  CarpetaTemporal();
  ~CarpetaTemporal();
  CarpetaTemporal(const CarpetaTemporal&) = delete;
  CarpetaTemporal& operator=(const CarpetaTemporal&) = delete;
};

std::string leer(const fs::path& ruta);
void escribir(const fs::path& ruta, const std::string& contenido);
// A fake program at `ruta`: an executable /bin/sh script with this body (Mundo::programa puts one
// in the world's bin folder).
void programa(const fs::path& ruta, const std::string& cuerpo);
// The permission bits of a file, without the file type.
fs::perms permisos(const fs::path& ruta);

// One environment variable of the test process, set or removed for the life of this object and put
// back as it was (value, or absence) in its destructor.
class VariableDeEntorno {
 public:
  explicit VariableDeEntorno(std::string nombre);
  VariableDeEntorno(std::string nombre, const std::string& valor);
  ~VariableDeEntorno();
  VariableDeEntorno(const VariableDeEntorno&) = delete;
  VariableDeEntorno& operator=(const VariableDeEntorno&) = delete;
  void poner(const std::string& valor) const;
  void quitar() const;
  // Back to what it was before this object, as the destructor does.
  void restaurar() const;

 private:
  std::string nombre_;
  std::optional<std::string> antes_;
};

struct Salida {
  int estado = -1;  // exit status, or 128 + signal
  std::string salida;
  std::string error;
};

// A started run of the binary, for tests that signal it or talk to it while it runs.
struct EnMarcha {
  pid_t pid = -1;
  int entrada = -1, salida = -1, error = -1;
  EnMarcha() = default;
  EnMarcha(EnMarcha&& o) noexcept;
  ~EnMarcha();
  void escribir_entrada(const std::string& texto);
  void cerrar_entrada();
  void senal(int numero);
  // Waits for the end (killing the process after `limite_s`) and collects what it wrote.
  Salida esperar(int limite_s = 60);
  // Reads standard output until it holds `texto` or `limite_s` pass; gives what was read so far.
  std::string esperar_salida(const std::string& texto, int limite_s = 20);
  // The same for standard error.
  std::string esperar_error(const std::string& texto, int limite_s = 20);
  std::string leido_salida, leido_error;
};

// HOME, CAPTURA_DIR_DATOS and a bin folder first on PATH, all temporary.
struct Mundo {
  CarpetaTemporal raiz;
  fs::path casa, datos, bin;
  std::map<std::string, std::string> entorno;  // added to every run
  std::vector<std::string> sin;                // variables left out of every run
  fs::path binario;                            // the built captura unless changed

  Mundo();
  // A fake program on PATH: a /bin/sh script with this body.
  void programa(const std::string& nombre, const std::string& cuerpo);
  // Copies the binary into a folder of its own, for tests of files beside the executable.
  fs::path binario_propio();
  std::vector<std::string> variables() const;
  Salida correr(const std::vector<std::string>& argumentos, const std::string& entrada = "") const;
  EnMarcha lanzar(const std::vector<std::string>& argumentos) const;
  // How many records the world's archive holds; 0 while there is no archive.
  std::size_t capturas_guardadas() const;
};

// A file of the repository, by its path from the top.
fs::path fuente(const std::string& relativa);

}  // namespace captura::prueba
