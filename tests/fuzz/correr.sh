#!/bin/sh
# Fuzzes the classifier's target, built by the main build, for a bounded time.
# Arguments: the fuzz executable, the folder for its corpus and findings, seconds.
set -eu
fuzz=$1
carpeta=$2
segundos=$3
aqui=$(cd "$(dirname "$0")" && pwd)

mkdir -p "$carpeta/corpus"
exec "$fuzz" -max_total_time="$segundos" -timeout=10 -rss_limit_mb=2048 -max_len=16384 \
  -print_final_stats=1 -dict="$aqui/clasificador.dict" -artifact_prefix="$carpeta/" \
  "$carpeta/corpus" "$aqui/semillas"
