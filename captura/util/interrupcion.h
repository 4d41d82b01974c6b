// Ctrl+C, SIGTERM and SIGHUP: the handler only raises a flag and wakes a descriptor; every blocking
// wait (child processes, HTTP, SQLite, standard input, the daemon) watches them and unwinds.
#pragma once

#ifndef _WIN32
#include <csignal>
#endif

namespace captura::util {

// Thrown where a wait notices an ending signal; not an std::exception, so best-effort steps that
// catch std::exception never swallow it. `main` turns it into "Listo." and estado_de_interrupcion().
struct Interrupcion {};

// Installs the handler; called by main before a command's handler runs.
void instalar_interrupcion();
bool interrumpido();
// Throws Interrupcion when an ending signal arrived.
void comprobar_interrupcion();
// The exit status of a command that was stopped: 0 after Ctrl+C, the conventional 128 + the
// signal's number after SIGTERM (a logout, systemd stopping the daemon) or SIGHUP.
int estado_de_interrupcion();
#ifndef _WIN32
// Becomes readable once an ending signal arrived, for poll() beside other descriptors.
int descriptor_interrupcion();

// While it lives, threads started from this one are born with the ending signals blocked, so
// those signals reach only the main thread.
struct HilosSinInterrupcion {
  sigset_t antes;
  HilosSinInterrupcion();
  ~HilosSinInterrupcion();
  HilosSinInterrupcion(const HilosSinInterrupcion&) = delete;
  HilosSinInterrupcion& operator=(const HilosSinInterrupcion&) = delete;
};
#else
// An event object (HANDLE) that is set once Ctrl+C arrived.
void* evento_interrupcion();
#endif

}  // namespace captura::util
