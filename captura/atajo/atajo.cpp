// The hotkey daemon: the banner, one listener bound to the ATAJO setting, and one short-lived
// capture thread per press, with at most one capture running at a time.
#include "captura/atajo.h"

#include "captura/atajo/interno.h"
#include "captura/config.h"
#include "captura/util/interrupcion.h"
#include "captura/util/secretos.h"
#include "captura/util/texto.h"

#include <chrono>
#include <iostream>
#include <thread>
#include <typeinfo>

#if defined(__GNUC__) || defined(__clang__)
#include <cxxabi.h>
#include <cstdlib>
#endif
#ifndef _WIN32
#include <unistd.h>
#endif

namespace captura::atajo {

namespace {

// Well within the time a service manager gives a process to end after SIGTERM.
constexpr std::chrono::seconds ESPERA_AL_TERMINAR{5};

}  // namespace

namespace detalle {

namespace {

std::string _tipo(const std::type_info& t) {
  std::string nombre = t.name();
#if defined(__GNUC__) || defined(__clang__)
  int estado = 0;
  if (char* legible = abi::__cxa_demangle(t.name(), nullptr, nullptr, &estado)) {
    nombre = legible;
    std::free(legible);
  }
#endif
  // An error thrown with a cause attached carries a wrapper type; the kind is what it wraps.
  for (const std::string envoltura : {"std::_Nested_exception<", "std::_Nested_exception_impl<"})
    if (nombre.rfind(envoltura, 0) == 0 && nombre.back() == '>')
      nombre = nombre.substr(envoltura.size(), nombre.size() - envoltura.size() - 1);
  return nombre;
}

void _describir(const std::exception_ptr& p, std::string& s) {
  try {
    std::rethrow_exception(p);
  } catch (const std::exception& e) {
    s += _tipo(typeid(e)) + ": " + e.what();
    try {
      std::rethrow_if_nested(e);
    } catch (...) {
      s += "\n  a causa de: ";
      _describir(std::current_exception(), s);
    }
  } catch (...) {
#if defined(__GNUC__) || defined(__clang__)
    if (const std::type_info* t = abi::__cxa_current_exception_type()) {
      s += _tipo(*t);
      return;
    }
#endif
    s += "error desconocido";
  }
}

}  // namespace

std::string _informe(const std::exception_ptr& error) {
  // C++ keeps no trace of the calls behind an exception; the causes chained to it are that trace.
  std::string s = "La captura falló: ";
  _describir(error, s);
  return s;
}

void _disparar(std::mutex& trabajando, const std::function<void()>& captura) {
  if (!trabajando.try_lock()) return;  // another capture is running: this press is dropped
  std::lock_guard<std::mutex> suelta(trabajando, std::adopt_lock);
  try {
    captura();
  } catch (const util::Interrupcion&) {
    // Ctrl+C: the process is ending and this capture with it, quietly.
  } catch (...) {
    _informar_fallo(std::current_exception());
  }
  std::cout.flush();
}

bool _esperar_fin_de_captura(std::mutex& trabajando, std::chrono::milliseconds limite) {
  const auto fin = std::chrono::steady_clock::now() + limite;
  while (!trabajando.try_lock()) {
    if (std::chrono::steady_clock::now() >= fin) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  trabajando.unlock();
  return true;
}

void _informar_fallo(const std::exception_ptr& error) {
  std::cout.flush();
  std::cerr << util::para_terminal(util::ocultar_secretos(_informe(error))) + "\n" << std::flush;
}

#ifndef _WIN32
void _despertar_y_esperar(std::thread& hilo, int tubo) noexcept {
  if (!hilo.joinable()) return;
  const char c = 1;
  [[maybe_unused]] auto n = write(tubo, &c, 1);
  hilo.join();
}
#endif

void _en_segundo_plano(std::function<void()> cuerpo) {
#ifndef _WIN32
  // The new thread inherits the mask it was created under, so it never sees an ending signal.
  const util::HilosSinInterrupcion sin_senales;
#endif
  std::thread(std::move(cuerpo)).detach();
}

}  // namespace detalle

void escuchar(const Captura& captura) {
  if (registrar_en_el_escritorio()) return;
  comprobar_componente();
  // Shared with the capture threads, which may outlive this function by a moment at exit.
  const auto trabajando = std::make_shared<std::mutex>();

  const Accion disparar = [trabajando, captura] {
    detalle::_disparar(*trabajando, [&captura] { detalle::_capturar_y_notificar(captura); });
  };
  const Accion al_apretar = [disparar] {
    try {
      detalle::_en_segundo_plano(disparar);
    } catch (const std::exception& e) {
      std::cerr << "No se pudo empezar la captura: " + std::string(e.what()) + "\n" << std::flush;
    }
  };
  // An ending signal reaches the waits of a capture under way too: given a moment it unwinds and
  // removes its temporary screenshot, which the process ending under it would leave behind.
  struct AlTerminar {
    std::mutex& trabajando;
    ~AlTerminar() { detalle::_esperar_fin_de_captura(trabajando, ESPERA_AL_TERMINAR); }
  } al_terminar{*trabajando};
  Escucha oyente = crear_oyente({{config::ATAJO, al_apretar}});
  iniciar(*oyente);
  // Only now is the hotkey held: a hotkey that is invalid or taken never gets this far.
  std::cout << "Agente de captura escuchando.\n"
            << "  Atajo:  " << config::ATAJO << "\n"
            << "  Equipo: " << config::EQUIPO << "\n"
            << "  Datos:  " << config::BD_LOCAL.string() << "\n";
  if (!config::DATABASE_URL)
    std::cout << "  Postgres sin configurar: todo se acumula local hasta que pongas CAPTURA_DATABASE_URL.\n";
  std::cout << "Ctrl+C para salir.\n" << std::flush;
  esperar(*oyente);
}

}  // namespace captura::atajo
