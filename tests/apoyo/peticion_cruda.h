// Requests read off a kept connection by the raw loopback servers of the tests and the benchmarks
// (header-only, so that a benchmark takes it without the rest of the test support).
#pragma once

#include <unistd.h>

#include <cctype>
#include <cstddef>
#include <string>

namespace captura::prueba {

// The next HTTP/1.1 request on `fd`: its header lines, then a body of Content-Length bytes, given
// in `cuerpo`; what came after it stays in `leido` for the next call. False once the peer closed.
inline bool leer_peticion(int fd, std::string& leido, std::string& cuerpo) {
  char buf[65536];
  auto mas = [&] {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    leido.append(buf, static_cast<std::size_t>(n));
    return true;
  };
  std::size_t fin;
  while ((fin = leido.find("\r\n\r\n")) == std::string::npos)
    if (!mas()) return false;
  std::size_t largo = 0;
  for (std::size_t i = 0; i < fin;) {
    const std::size_t eol = leido.find("\r\n", i);
    std::string linea = leido.substr(i, eol - i);
    for (char& c : linea) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (linea.rfind("content-length:", 0) == 0) largo = std::stoul(linea.substr(15));
    i = eol + 2;
  }
  while (leido.size() < fin + 4 + largo)
    if (!mas()) return false;
  cuerpo = leido.substr(fin + 4, largo);
  leido.erase(0, fin + 4 + largo);
  return true;
}

}  // namespace captura::prueba
