// Ctrl+C on Windows: the console control handler raises a flag and sets an event.
#include "captura/util/interrupcion.h"

#include <windows.h>

#include <atomic>

namespace captura::util {

namespace {

std::atomic<bool> g_interrumpido{false};
HANDLE g_evento = nullptr;

BOOL WINAPI al_recibir_control(DWORD tipo) {
  if (tipo != CTRL_C_EVENT && tipo != CTRL_BREAK_EVENT) return FALSE;
  // A second Ctrl+C ends the process the usual way, in case something does not answer the first.
  if (g_interrumpido.exchange(true)) return FALSE;
  if (g_evento) SetEvent(g_evento);
  return TRUE;
}

}  // namespace

void instalar_interrupcion() {
  if (!g_evento) g_evento = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(al_recibir_control, TRUE);
}

bool interrumpido() { return g_interrumpido.load(); }

void comprobar_interrupcion() {
  if (interrumpido()) throw Interrupcion{};
}

// Windows has no SIGTERM to tell apart: every ending is Ctrl+C's.
int estado_de_interrupcion() { return 0; }

void* evento_interrupcion() {
  if (!g_evento) instalar_interrupcion();
  return g_evento;
}

}  // namespace captura::util
