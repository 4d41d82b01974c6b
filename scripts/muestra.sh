#!/bin/sh
# Installs what is missing, builds, and runs the agent's main job on a bundled sample: a capture
# of the sample invoice into the local archive, then the state of the agent.
set -eu
cd "$(dirname "$0")/.."
# The Wayland desktops are only for their tests.
scripts/instalar-dependencias.sh --sin-escritorios
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" >/dev/null
build/captura capturar --imagen muestras/factura.png
echo
build/captura ultimas
