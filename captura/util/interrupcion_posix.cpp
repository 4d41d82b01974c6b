// Ctrl+C on POSIX systems: SIGINT raises a flag and writes to a self-pipe.
#include "captura/util/interrupcion.h"

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace captura::util {

namespace {

std::atomic<bool> g_interrumpido{false};
int g_tubo[2] = {-1, -1};

extern "C" void al_recibir_sigint(int) {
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
  sa.sa_handler = al_recibir_sigint;
  sigemptyset(&sa.sa_mask);
  // No SA_RESTART: a blocking read returns EINTR and notices the flag. A second Ctrl+C
  // ends the process the usual way, in case something does not answer the first.
  sa.sa_flags = SA_RESETHAND;
  sigaction(SIGINT, &sa, nullptr);
}

bool interrumpido() { return g_interrumpido.load(); }

void comprobar_interrupcion() {
  if (interrumpido()) throw Interrupcion{};
}

int descriptor_interrupcion() {
  if (g_tubo[0] < 0) instalar_interrupcion();
  return g_tubo[0];
}

}  // namespace captura::util
