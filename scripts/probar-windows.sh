#!/bin/sh
# Cross-builds the whole Windows agent with MinGW-w64, captura.exe linked statically against
# Windows builds of its libraries, and runs its Windows tests under Wine (CI runs it after
# scripts/probar.sh). MinGW-w64 and Wine are installed here only, when missing.
set -eu
cd "$(dirname "$0")/.."
scripts/instalar-dependencias.sh --windows
# The libraries live outside the clone and are kept between runs: built again only when their
# versions or their recipe change.
if [ -z "${CAPTURA_PREFIJO_WINDOWS:-}" ]; then
  if [ -w /var/cache ] || [ -w /var/cache/captura ]; then
    CAPTURA_PREFIJO_WINDOWS=/var/cache/captura/windows
  else
    CAPTURA_PREFIJO_WINDOWS=${XDG_CACHE_HOME:-$HOME/.cache}/captura/windows
  fi
fi
scripts/bibliotecas-windows.sh "$CAPTURA_PREFIJO_WINDOWS"
# A Wine prefix of this run only; Wine's first start creates it.
prefijo=$(mktemp -d)
trap 'rm -rf "$prefijo"' EXIT
# Unoptimised and without debug information: the objects are checked and the tests run, and
# compiling is most of this step.
cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-O0 \
  -DCAPTURA_PREFIJO_WINDOWS="$CAPTURA_PREFIJO_WINDOWS" -DCAPTURA_PREFIJO_WINE="$prefijo/wine"
cmake --build build-windows -j "$(nproc)"
ctest --test-dir build-windows --output-on-failure -j "$(nproc)"
