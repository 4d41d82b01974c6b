// The hotkey daemon: waits for the global hotkey and runs one capture per press, never two.
#pragma once

namespace captura::atajo {

// Blocks for the life of the daemon; returns when the listener ends.
void escuchar();

}  // namespace captura::atajo
