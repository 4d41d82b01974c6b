#!/bin/sh
# Cross-builds the Windows agent with MinGW-w64 and runs its Windows tests under Wine (CI runs it
# after scripts/probar.sh). MinGW-w64 and Wine are installed here only, when missing.
set -eu
cd "$(dirname "$0")/.."
scripts/instalar-dependencias.sh --windows
# A Wine prefix of this run only; Wine's first start creates it.
prefijo=$(mktemp -d)
trap 'rm -rf "$prefijo"' EXIT
# Unoptimised and without debug information: the objects are checked and the tests run, and
# compiling is most of this step.
cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-O0 \
  -DCAPTURA_PREFIJO_WINE="$prefijo/wine"
cmake --build build-windows -j "$(nproc)"
ctest --test-dir build-windows --output-on-failure -j "$(nproc)"
