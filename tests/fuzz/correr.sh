#!/bin/sh
# Builds the classifier's fuzz target with clang (libFuzzer, AddressSanitizer, UBSan) in a build
# of its own, then fuzzes it for a bounded time. Arguments: clang++, build folder, seconds.
set -eu
clang=$1
build=$2
segundos=${3:-60}
aqui=$(cd "$(dirname "$0")" && pwd)

cmake -S "$aqui" -B "$build" -DCMAKE_CXX_COMPILER="$clang" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j 2

# New inputs go to a corpus kept in the build folder, so later runs start where this one ended.
mkdir -p "$build/corpus"
exec "$build/clasificador_fuzz" -max_total_time="$segundos" -timeout=10 -rss_limit_mb=2048 -max_len=16384 \
  -print_final_stats=1 -dict="$aqui/clasificador.dict" -artifact_prefix="$build/" \
  "$build/corpus" "$aqui/semillas"
