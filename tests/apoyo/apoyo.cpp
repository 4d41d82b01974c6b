// Test support (see apoyo.h).
#include "tests/apoyo/apoyo.h"
#include "tests/apoyo/bd.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace captura::prueba {

CarpetaTemporal::CarpetaTemporal() {
  std::string plantilla = (fs::temp_directory_path() / "captura-prueba-XXXXXX").string();
  if (!mkdtemp(plantilla.data())) throw std::runtime_error("mkdtemp");
  ruta = plantilla;
}

CarpetaTemporal::~CarpetaTemporal() {
  std::error_code ec;
  fs::permissions(ruta, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(ruta, ec);
}

std::string leer(const fs::path& ruta) {
  std::ifstream f(ruta, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

void escribir(const fs::path& ruta, const std::string& contenido) {
  fs::create_directories(ruta.parent_path());
  std::ofstream f(ruta, std::ios::binary);
  f << contenido;
}

void programa(const fs::path& ruta, const std::string& cuerpo) {
  escribir(ruta, "#!/bin/sh\n" + cuerpo + "\n");
  fs::permissions(ruta, fs::perms::owner_all);
}

fs::perms permisos(const fs::path& ruta) { return fs::status(ruta).permissions() & fs::perms::all; }

VariableDeEntorno::VariableDeEntorno(std::string nombre) : nombre_(std::move(nombre)) {
  if (const char* v = std::getenv(nombre_.c_str())) antes_ = v;
}

VariableDeEntorno::VariableDeEntorno(std::string nombre, const std::string& valor)
    : VariableDeEntorno(std::move(nombre)) {
  poner(valor);
}

VariableDeEntorno::~VariableDeEntorno() { restaurar(); }

void VariableDeEntorno::restaurar() const {
  if (antes_) {
    setenv(nombre_.c_str(), antes_->c_str(), 1);
  } else {
    unsetenv(nombre_.c_str());
  }
}

void VariableDeEntorno::poner(const std::string& valor) const { setenv(nombre_.c_str(), valor.c_str(), 1); }

void VariableDeEntorno::quitar() const { unsetenv(nombre_.c_str()); }

fs::path fuente(const std::string& relativa) { return fs::path(CAPTURA_FUENTES) / relativa; }

Mundo::Mundo() : binario(CAPTURA_BINARIO) {
  casa = raiz.ruta / "casa";
  datos = raiz.ruta / "datos";
  bin = raiz.ruta / "bin";
  fs::create_directories(casa);
  fs::create_directories(bin);
}

void Mundo::programa(const std::string& nombre, const std::string& cuerpo) { prueba::programa(bin / nombre, cuerpo); }

fs::path Mundo::binario_propio() {
  fs::path carpeta = raiz.ruta / "app";
  fs::create_directories(carpeta);
  binario = carpeta / "captura";
  fs::copy_file(CAPTURA_BINARIO, binario, fs::copy_options::overwrite_existing);
  fs::permissions(binario, fs::perms::owner_all);
  return carpeta;
}

std::vector<std::string> Mundo::variables() const {
  std::map<std::string, std::string> v;
  v["PATH"] = bin.string() + ":/usr/local/bin:/usr/bin:/bin";
  v["HOME"] = casa.string();
  v["CAPTURA_DIR_DATOS"] = datos.string();
  v["LANG"] = "C.UTF-8";
  // OMP_THREAD_LIMIT: the suite runs the OCR engines one thread each, since tests run side by side.
  for (const char* k : {"TZ", "DISPLAY", "XAUTHORITY", "OMP_THREAD_LIMIT"})
    if (const char* x = std::getenv(k)) v[k] = x;
  for (const auto& [k, x] : entorno) v[k] = x;
  for (const auto& k : sin) v.erase(k);
  std::vector<std::string> lista;
  for (const auto& [k, x] : v) lista.push_back(k + "=" + x);
  return lista;
}

EnMarcha::EnMarcha(EnMarcha&& o) noexcept
    : pid(o.pid), entrada(o.entrada), salida(o.salida), error(o.error), leido_salida(std::move(o.leido_salida)),
      leido_error(std::move(o.leido_error)) {
  o.pid = -1;
  o.entrada = o.salida = o.error = -1;
}

EnMarcha::~EnMarcha() {
  if (pid > 0) {
    kill(pid, SIGKILL);
    int st;
    waitpid(pid, &st, 0);
  }
  for (int fd : {entrada, salida, error})
    if (fd >= 0) close(fd);
}

void EnMarcha::escribir_entrada(const std::string& texto) {
  std::size_t hecho = 0;
  while (hecho < texto.size()) {
    const ssize_t n = write(entrada, texto.data() + hecho, texto.size() - hecho);
    if (n <= 0) break;
    hecho += static_cast<std::size_t>(n);
  }
}

void EnMarcha::cerrar_entrada() {
  if (entrada >= 0) close(entrada);
  entrada = -1;
}

void EnMarcha::senal(int numero) { kill(pid, numero); }

namespace {
// Reads what is available on the two streams for up to `ms` milliseconds; false when both closed.
bool leer_un_poco(EnMarcha& e, int ms) {
  pollfd fds[2] = {{e.salida, POLLIN, 0}, {e.error, POLLIN, 0}};
  if (e.salida < 0 && e.error < 0) return false;
  if (poll(fds, 2, ms) <= 0) return true;
  char buf[65536];
  for (int i = 0; i < 2; ++i) {
    int& fd = i == 0 ? e.salida : e.error;
    if (fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
      (i == 0 ? e.leido_salida : e.leido_error).append(buf, static_cast<std::size_t>(n));
    } else {
      close(fd);
      fd = -1;
    }
  }
  return true;
}
}  // namespace

std::string EnMarcha::esperar_salida(const std::string& texto, int limite_s) {
  const auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(limite_s);
  while (leido_salida.find(texto) == std::string::npos && std::chrono::steady_clock::now() < fin) {
    if (!leer_un_poco(*this, 50)) break;
  }
  return leido_salida;
}

std::string EnMarcha::esperar_error(const std::string& texto, int limite_s) {
  const auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(limite_s);
  while (leido_error.find(texto) == std::string::npos && std::chrono::steady_clock::now() < fin) {
    if (!leer_un_poco(*this, 50)) break;
  }
  return leido_error;
}

Salida EnMarcha::esperar(int limite_s) {
  cerrar_entrada();
  const auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(limite_s);
  while (leer_un_poco(*this, 100)) {
    if (std::chrono::steady_clock::now() > fin) {
      kill(pid, SIGKILL);
      break;
    }
  }
  int st = 0;
  waitpid(pid, &st, 0);
  pid = -1;
  Salida s;
  s.estado = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  s.salida = leido_salida;
  s.error = leido_error;
  return s;
}

std::size_t Mundo::capturas_guardadas() const {
  const fs::path bd = datos / "memoria.db";
  if (!fs::exists(bd)) return 0;
  return std::stoul(*valor(bd, "SELECT count(*) FROM captura"));
}

EnMarcha Mundo::lanzar(const std::vector<std::string>& argumentos) const {
  int in[2], out[2], err[2];
  if (pipe(in) || pipe(out) || pipe(err)) throw std::runtime_error("pipe");
  for (int fd : {in[1], out[0], err[0]}) fcntl(fd, F_SETFD, FD_CLOEXEC);
  posix_spawn_file_actions_t acc;
  posix_spawn_file_actions_init(&acc);
  posix_spawn_file_actions_adddup2(&acc, in[0], 0);
  posix_spawn_file_actions_adddup2(&acc, out[1], 1);
  posix_spawn_file_actions_adddup2(&acc, err[1], 2);
  // The originals stay out of the agent, or its children would hold the test's pipes open.
  for (int fd : {in[0], out[1], err[1]})
    if (fd > 2) posix_spawn_file_actions_addclose(&acc, fd);
  std::vector<std::string> args{binario.string()};
  args.insert(args.end(), argumentos.begin(), argumentos.end());
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> vars = variables();
  for (auto& v : vars) envp.push_back(v.data());
  envp.push_back(nullptr);
  EnMarcha e;
  const int r = posix_spawn(&e.pid, argv[0], &acc, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&acc);
  close(in[0]);
  close(out[1]);
  close(err[1]);
  if (r != 0) throw std::runtime_error(std::string("posix_spawn: ") + std::strerror(r));
  signal(SIGPIPE, SIG_IGN);
  e.entrada = in[1];
  e.salida = out[0];
  e.error = err[0];
  return e;
}

Salida Mundo::correr(const std::vector<std::string>& argumentos, const std::string& entrada) const {
  EnMarcha e = lanzar(argumentos);
  std::thread escritor([&] {
    e.escribir_entrada(entrada);
    e.cerrar_entrada();
  });
  escritor.join();
  return e.esperar(120);
}

}  // namespace captura::prueba
