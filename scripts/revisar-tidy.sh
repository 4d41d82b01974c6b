#!/bin/sh
# Runs clang-tidy with the checks of .clang-tidy over every source of the project that the build
# compiles (the compile commands of build/, or of the build folder given), and fails on a finding.
set -eu
raiz=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$raiz/build}" && pwd)
if [ ! -f "$build/compile_commands.json" ]; then
  echo "Falta $build/compile_commands.json: configura primero (cmake -S . -B build)" >&2
  exit 1
fi
exec run-clang-tidy -quiet -p "$build" -j "${TRABAJOS:-4}" "^$raiz/(captura|motor|paquete|lector_timbre|tests|bench)/"
