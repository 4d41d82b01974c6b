// Ending signals on POSIX systems: SIGINT, SIGTERM and SIGHUP raise a flag and write to a self-pipe.
#include "captura/util/interrupcion.h"

#include <atomic>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace captura::util {

namespace {

// Ctrl+C, the polite end that a logout or a service manager sends, and a closed terminal.
constexpr int SENALES_DE_FIN[] = {SIGINT, SIGTERM, SIGHUP};

std::atomic<bool> g_interrumpido{false};
std::atomic<int> g_senal{0};  // the first ending signal that arrived
int g_tubo[2] = {-1, -1};

extern "C" void al_recibir_senal(int senal) {
  int ninguna = 0;
  g_senal.compare_exchange_strong(ninguna, senal);
  g_interrumpido.store(true);
  if (g_tubo[1] >= 0) {
    const char c = 1;
    [[maybe_unused]] auto n = write(g_tubo[1], &c, 1);
  }
}

}  // namespace

void instalar_interrupcion() {
  if (g_tubo[0] < 0 && pipe(g_tubo) == 0) {
    for (int fd : g_tubo) {
      fcntl(fd, F_SETFD, FD_CLOEXEC);
      fcntl(fd, F_SETFL, O_NONBLOCK);
    }
  }
  struct sigaction sa {};
  sa.sa_handler = al_recibir_senal;
  sigemptyset(&sa.sa_mask);
  // No SA_RESTART: a blocking read returns EINTR and notices the flag. A second signal of the
  // same kind ends the process the usual way, in case something does not answer the first.
  sa.sa_flags = SA_RESETHAND;
  for (int s : SENALES_DE_FIN) {
    struct sigaction antes {};
    // A SIGHUP ignored from the start stays ignored, so a daemon run under nohup outlives its terminal.
    if (s == SIGHUP && sigaction(s, nullptr, &antes) == 0 && antes.sa_handler == SIG_IGN) continue;
    sigaction(s, &sa, nullptr);
  }
}

bool interrumpido() { return g_interrumpido.load(); }

void comprobar_interrupcion() {
  if (interrumpido()) throw Interrupcion{};
}

int estado_de_interrupcion() {
  const int s = g_senal.load();
  return s == 0 || s == SIGINT ? 0 : 128 + s;
}

int descriptor_interrupcion() {
  if (g_tubo[0] < 0) instalar_interrupcion();
  return g_tubo[0];
}

HilosSinInterrupcion::HilosSinInterrupcion() {
  sigset_t fin;
  sigemptyset(&fin);
  for (int s : SENALES_DE_FIN) sigaddset(&fin, s);
  pthread_sigmask(SIG_BLOCK, &fin, &antes);
}

HilosSinInterrupcion::~HilosSinInterrupcion() { pthread_sigmask(SIG_SETMASK, &antes, nullptr); }

}  // namespace captura::util
