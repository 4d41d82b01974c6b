#!/bin/sh
# OCR figures on the bundled samples: runs the ocr_bench (accuracy per sample and engine, what
# the rules find, the command against the bare tesseract, the universal engine's first and later
# images) and the peak memory of whole `captura ocr` runs. Usage: bench/ocr.sh [BUILD_FOLDER]
set -eu
cd "$(dirname "$0")/.."
build=${1:-build}
cmake --build "$build" --target captura ocr_bench >/dev/null
"$build/bench/ocr_bench" --benchmark_counters_tabular=true
echo
echo "Peak memory of one run (kB), per engine:"
for motor in tesseract universal; do
  for m in muestras/*.png; do
    kb=$(CAPTURA_OCR_BACKEND=$motor /usr/bin/time -f %M "$build/captura" ocr "$m" --json 2>&1 >/dev/null | tail -1)
    printf '  %-10s %-28s %s\n' "$motor" "$m" "$kb"
  done
done
