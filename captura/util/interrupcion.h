// Ctrl+C: the handler only raises a flag and wakes a descriptor; every blocking wait (child
// processes, HTTP, SQLite, standard input, the daemon) watches them and unwinds with Interrupcion.
#pragma once

namespace captura::util {

// Thrown where a wait notices Ctrl+C; not an std::exception, so best-effort steps that catch
// std::exception never swallow it. `main` turns it into "Listo." and status 0.
struct Interrupcion {};

// Installs the handler; called by main before a command's handler runs.
void instalar_interrupcion();
bool interrumpido();
// Throws Interrupcion when Ctrl+C arrived.
void comprobar_interrupcion();
#ifndef _WIN32
// Becomes readable once Ctrl+C arrived, for poll() beside other descriptors.
int descriptor_interrupcion();
#else
// An event object (HANDLE) that is set once Ctrl+C arrived.
void* evento_interrupcion();
#endif

}  // namespace captura::util
