#!/bin/sh
# Installs what is missing, builds, and runs the agent's main job on a bundled sample.
set -eu
cd "$(dirname "$0")/.."
scripts/instalar-dependencias.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" >/dev/null
build/captura estado
