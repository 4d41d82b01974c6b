// Standard input read to its end (see entrada.h).
#include "captura/util/entrada.h"

#include "captura/util/interrupcion.h"
#include "captura/util/proceso.h"

#ifdef _WIN32
#include <io.h>
#else
#include <cerrno>
#include <poll.h>
#include <unistd.h>
#endif

namespace captura::util {

std::string leer_entrada_estandar() {
  std::string bytes;
  char buf[65536];
#ifdef _WIN32
  int n;
  while ((n = _read(0, buf, sizeof buf)) > 0) bytes.append(buf, static_cast<std::size_t>(n));
  comprobar_interrupcion();
#else
  for (;;) {
    pollfd fds[2] = {{0, POLLIN, 0}, {descriptor_interrupcion(), POLLIN, 0}};
    const int r = poll(fds, 2, -1);
    comprobar_interrupcion();
    if (r < 0) {
      if (errno == EINTR) continue;
      break;
    }
    const ssize_t n = read(0, buf, sizeof buf);
    if (n > 0) {
      bytes.append(buf, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
#endif
  return decodificar_entrada(bytes);
}

}  // namespace captura::util
