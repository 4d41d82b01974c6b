// A loopback HTTP server for the upload benchmarks that answers 200 to every request as fast as it
// can, over kept connections, and can keep the bodies it received.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/apoyo/peticion_cruda.h"

#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

class NucleoRapido {
 public:
  explicit NucleoRapido(bool guardar_cuerpos = false) : guardar_(guardar_cuerpos) {
    escucha_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t largo = sizeof a;
    if (bind(escucha_, reinterpret_cast<sockaddr*>(&a), sizeof a) || listen(escucha_, 64) ||
        getsockname(escucha_, reinterpret_cast<sockaddr*>(&a), &largo))
      throw std::runtime_error("no se pudo escuchar en 127.0.0.1");
    puerto_ = ntohs(a.sin_port);
    hilo_ = std::thread([this] {
      for (int fd; (fd = accept(escucha_, nullptr, nullptr)) >= 0;) {
        std::lock_guard<std::mutex> l(m_);
        conexiones_.push_back(fd);
        hilos_.emplace_back([this, fd] { atender(fd); });
      }
    });
  }
  ~NucleoRapido() {
    shutdown(escucha_, SHUT_RDWR);
    close(escucha_);
    hilo_.join();
    for (int fd : conexiones_) shutdown(fd, SHUT_RDWR);
    for (auto& h : hilos_) h.join();
    for (int fd : conexiones_) close(fd);
  }
  NucleoRapido(const NucleoRapido&) = delete;
  NucleoRapido& operator=(const NucleoRapido&) = delete;

  std::string url() const { return "http://127.0.0.1:" + std::to_string(puerto_); }
  // The bodies received so far, in order; the server stops keeping them.
  std::vector<std::string> cuerpos() {
    std::lock_guard<std::mutex> l(m_);
    guardar_ = false;
    return std::move(cuerpos_);
  }

 private:
  void atender(int fd) {
    std::string leido, cuerpo;
    static const std::string RESPUESTA = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
    while (captura::prueba::leer_peticion(fd, leido, cuerpo)) {
      {
        std::lock_guard<std::mutex> l(m_);
        if (guardar_) cuerpos_.push_back(std::move(cuerpo));
      }
      if (write(fd, RESPUESTA.data(), RESPUESTA.size()) < 0) return;
    }
  }
  bool guardar_;
  int escucha_ = -1, puerto_ = 0;
  std::thread hilo_;
  std::mutex m_;
  std::vector<int> conexiones_;
  std::vector<std::thread> hilos_;
  std::vector<std::string> cuerpos_;
};
