#!/bin/sh
# Installs what is missing, builds, and runs every test of captura, then the minute-long fuzz run
# of the classifier (the command CI runs), with every warning an error.
set -eu
cd "$(dirname "$0")/.."
scripts/instalar-dependencias.sh
# The layout first: a source off .clang-format fails here, before the build.
scripts/revisar-formato.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCAPTURA_ESTRICTO=ON
cmake --build build -j "$(nproc)"
ctest --test-dir build --output-on-failure -j "$(nproc)"
ctest --test-dir build --output-on-failure -C largo -L largo
