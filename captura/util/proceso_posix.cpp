// Child processes on POSIX systems, over posix_spawn and poll. Written here because the
// interface is small and its waits must also watch Ctrl+C, which no packaged library does.
#include "captura/util/proceso.h"

#include "captura/util/interrupcion.h"
#include "captura/util/texto.h"

#include <unicode/unistr.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace captura::util {

namespace {

struct Tubo {
  int fd[2] = {-1, -1};
  Tubo() {
    if (pipe(fd) != 0) throw std::runtime_error(std::string("No se pudo crear un tubo: ") + std::strerror(errno));
    fcntl(fd[0], F_SETFD, FD_CLOEXEC);
    fcntl(fd[1], F_SETFD, FD_CLOEXEC);
  }
  ~Tubo() { cerrar(0), cerrar(1); }
  void cerrar(int i) {
    if (fd[i] >= 0) close(fd[i]);
    fd[i] = -1;
  }
};

void matar_y_esperar(pid_t pid) {
  kill(pid, SIGKILL);
  int st;
  while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
}

// posix_spawn cannot set a resource limit, so a child with a memory ceiling is started with
// fork and execve, with only async-signal-safe calls between them. Gives 0 or the errno of the
// failed start, as posix_spawnp does.
int lanzar_limitado(pid_t& pid, const std::vector<std::string>& comando, char* const argv[], char* const envp[],
                    const OpcionesProceso& op, int sal, int err) {
  const auto programa = buscar_programa(comando[0]);
  if (!programa) return ENOENT;
  const std::string ruta = programa->string();
  const int nulo = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (nulo < 0) return errno;
  Tubo fallo_de_exec;  // carries the errno of a failed execve; closes by itself when execve succeeds
  rlim_t tope = static_cast<rlim_t>(*op.memoria_max);
  // A ceiling above the hard limit already in force could not be set; the lower one holds anyway.
  struct rlimit actual {};
  if (getrlimit(RLIMIT_AS, &actual) == 0 && actual.rlim_max != RLIM_INFINITY && actual.rlim_max < tope)
    tope = actual.rlim_max;
  pid = fork();
  if (pid < 0) {
    const int e = errno;
    close(nulo);
    return e;
  }
  if (pid == 0) {
    const struct rlimit limite = {tope, tope};
    struct sigaction defecto {};
    defecto.sa_handler = SIG_DFL;
    sigaction(SIGINT, &defecto, nullptr);
    sigaction(SIGPIPE, &defecto, nullptr);
    sigset_t vacio;
    sigemptyset(&vacio);
    sigprocmask(SIG_SETMASK, &vacio, nullptr);
    int e = 0;
    // EINVAL: a system that keeps no address-space limit; the time-out still bounds the child.
    if ((setrlimit(RLIMIT_AS, &limite) != 0 && errno != EINVAL) || dup2(nulo, 0) < 0) e = errno;
    if (!e && op.salida == Flujo::capturar && dup2(sal, 1) < 0) e = errno;
    if (!e && op.salida == Flujo::a_error && dup2(2, 1) < 0) e = errno;
    if (!e && op.error == Flujo::capturar && dup2(err, 2) < 0) e = errno;
    if (!e) {
      execve(ruta.c_str(), argv, envp);
      e = errno;
    }
    (void)!write(fallo_de_exec.fd[1], &e, sizeof e);
    _exit(127);
  }
  close(nulo);
  fallo_de_exec.cerrar(1);
  int e = 0;
  ssize_t n;
  while ((n = read(fallo_de_exec.fd[0], &e, sizeof e)) < 0 && errno == EINTR) {
  }
  if (n == static_cast<ssize_t>(sizeof e)) {
    int st;
    while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    return e;
  }
  return 0;
}

}  // namespace

std::string decodificar_locale(std::string_view bytes) {
  const char* juego = nl_langinfo(CODESET);
  std::string nombre = juego ? juego : "";
  // The C locale says ASCII; text from programs is UTF-8 in practice, as on every current system.
  if (nombre.empty() || nombre == "UTF-8" || nombre == "utf8" || nombre == "ANSI_X3.4-1968" || nombre == "ASCII")
    return reparar_utf8(bytes);
  icu::UnicodeString u(bytes.data(), static_cast<int32_t>(bytes.size()), nombre.c_str());
  if (u.isBogus()) return reparar_utf8(bytes);
  std::string salida;
  u.toUTF8String(salida);
  return salida;
}

std::string decodificar_entrada(std::string_view bytes) { return decodificar_locale(bytes); }

std::optional<std::filesystem::path> buscar_programa(const std::string& nombre) {
  auto ejecutable = [](const std::string& ruta) {
    struct stat st {};
    return stat(ruta.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(ruta.c_str(), X_OK) == 0;
  };
  if (nombre.empty()) return std::nullopt;
  if (nombre.find('/') != std::string::npos) {
    if (ejecutable(nombre)) return std::filesystem::path(nombre);
    return std::nullopt;
  }
  const char* path = std::getenv("PATH");
  std::string lista = path ? path : "/bin:/usr/bin";
  std::size_t ini = 0;
  while (ini <= lista.size()) {
    std::size_t fin = lista.find(':', ini);
    if (fin == std::string::npos) fin = lista.size();
    // An empty entry means the working directory, as for the shell.
    std::string ruta = fin == ini ? std::string(".") : lista.substr(ini, fin - ini);
    ruta += '/';
    ruta += nombre;
    if (ejecutable(ruta)) return std::filesystem::path(ruta);
    ini = fin + 1;
  }
  return std::nullopt;
}

ResultadoProceso correr(const std::vector<std::string>& comando, const OpcionesProceso& op) {
  if (comando.empty()) throw std::runtime_error("No hay programa que ejecutar");
  comprobar_interrupcion();

  std::vector<std::string> entorno;
  for (char** e = environ; *e; ++e) {
    std::string_view v(*e);
    bool reemplazada = false;
    for (const auto& [k, _] : op.entorno_extra)
      reemplazada = reemplazada || (v.size() > k.size() && v.substr(0, k.size()) == k && v[k.size()] == '=');
    if (!reemplazada) entorno.emplace_back(v);
  }
  for (const auto& [k, v] : op.entorno_extra) entorno.push_back(k + "=" + v);
  std::vector<char*> envp, argv;
  for (auto& e : entorno) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args(comando);
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  Tubo tsal, terr;
  posix_spawn_file_actions_t acciones;
  posix_spawn_file_actions_init(&acciones);
  posix_spawn_file_actions_addopen(&acciones, 0, "/dev/null", O_RDONLY, 0);
  auto dirigir = [&](Flujo f, int fd, Tubo& t) {
    if (f == Flujo::capturar) posix_spawn_file_actions_adddup2(&acciones, t.fd[1], fd);
    if (f == Flujo::a_error) posix_spawn_file_actions_adddup2(&acciones, 2, fd);
  };
  dirigir(op.salida, 1, tsal);
  dirigir(op.error, 2, terr);
  // The child starts with the default SIGINT action even while ours is installed.
  posix_spawnattr_t atributos;
  posix_spawnattr_init(&atributos);
  sigset_t por_defecto;
  sigemptyset(&por_defecto);
  sigaddset(&por_defecto, SIGINT);
  sigaddset(&por_defecto, SIGPIPE);
  posix_spawnattr_setsigdefault(&atributos, &por_defecto);
  sigset_t vacio;
  sigemptyset(&vacio);
  posix_spawnattr_setsigmask(&atributos, &vacio);
  posix_spawnattr_setflags(&atributos, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  pid_t pid;
  const int r = op.memoria_max ? lanzar_limitado(pid, comando, argv.data(), envp.data(), op, tsal.fd[1], terr.fd[1])
                               : posix_spawnp(&pid, argv[0], &acciones, &atributos, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&acciones);
  posix_spawnattr_destroy(&atributos);
  if (r != 0) {
    const std::string motivo = r == ENOENT   ? "no se encontró el programa"
                               : r == EACCES ? "no hay permiso para ejecutarlo"
                                             : std::strerror(r);
    throw std::runtime_error("No se pudo ejecutar " + comando[0] + ": " + motivo);
  }
  tsal.cerrar(1);
  terr.cerrar(1);

  const auto inicio = std::chrono::steady_clock::now();
  // Ctrl+C or the time-out: the child is killed before either is reported.
  const auto vigilar = [&] {
    if (interrumpido()) {
      matar_y_esperar(pid);
      throw Interrupcion{};
    }
    if (op.limite && std::chrono::steady_clock::now() - inicio >= *op.limite) {
      matar_y_esperar(pid);
      throw std::runtime_error(mensaje_limite(comando, *op.limite));
    }
  };
  std::string bsal, berr;
  char buf[65536];
  while (tsal.fd[0] >= 0 || terr.fd[0] >= 0) {
    pollfd fds[3] = {{tsal.fd[0], POLLIN, 0}, {terr.fd[0], POLLIN, 0}, {descriptor_interrupcion(), POLLIN, 0}};
    int espera = -1;
    if (op.limite) {
      const auto pasado = std::chrono::steady_clock::now() - inicio;
      const auto queda = std::chrono::duration_cast<std::chrono::milliseconds>(*op.limite - pasado).count();
      espera = queda > 0 ? static_cast<int>(queda) : 0;
    }
    const int n = poll(fds, 3, espera);
    // Leaving the loop would stop reading: a child that fills its pipe would then wait for ever,
    // and what it wrote would be cut short.
    if (n < 0 && errno != EINTR) {
      const int motivo = errno;
      matar_y_esperar(pid);
      throw std::runtime_error("No se pudo leer la salida de " + comando[0] + ": " + std::strerror(motivo));
    }
    // Checked on every round, not only when poll times out: a child that keeps writing must
    // still be stopped on time.
    vigilar();
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      Tubo& t = i == 0 ? tsal : terr;
      const ssize_t leidos = read(t.fd[0], buf, sizeof buf);
      if (leidos > 0) {
        (i == 0 ? bsal : berr).append(buf, static_cast<std::size_t>(leidos));
      } else if (leidos == 0 || (errno != EINTR && errno != EAGAIN)) {
        t.cerrar(0);
      }
    }
  }

  // Both streams are closed; wait for the end, still within the time-out.
  int st = 0;
  for (;;) {
    const pid_t w = waitpid(pid, &st, WNOHANG);
    if (w == pid) break;
    // No status to be had (SIGCHLD ignored, say): the child's end is unknown, which is no success.
    if (w < 0 && errno != EINTR)
      throw std::runtime_error("No se supo cómo terminó " + comando[0] + ": " + std::strerror(errno));
    vigilar();
    pollfd f{descriptor_interrupcion(), POLLIN, 0};
    poll(&f, 1, 5);
  }

  ResultadoProceso res;
  res.estado = WIFEXITED(st) ? WEXITSTATUS(st) : WIFSIGNALED(st) ? 128 + WTERMSIG(st) : 1;
  res.salida = normalizar_saltos(decodificar_salida(bsal, op.codificacion));
  res.error = normalizar_saltos(decodificar_salida(berr, op.codificacion));
  return res;
}

}  // namespace captura::util
