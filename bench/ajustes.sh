#!/bin/sh
# Loading the settings: `captura ultimas --json` with a settings file of 0 to 80 000 lines, each a
# key of its own, timed by hyperfine. Usage: bench/ajustes.sh [build/captura] [runs]
set -eu
BIN=$(realpath "${1:-build/captura}")
RONDAS=${2:-10}
raiz=$(mktemp -d)
trap 'rm -rf "$raiz"' EXIT
export HOME="$raiz" CAPTURA_DIR_DATOS="$raiz/datos"
mkdir -p "$CAPTURA_DIR_DATOS"
hyperfine --style basic --warmup 1 --runs "$RONDAS" --parameter-list lineas 0,20000,40000,80000 \
  --prepare "awk -v n={lineas} 'BEGIN { for (i = 0; i < n; i++) printf \"CAPTURA_PRUEBA_%05d=valor %d\\n\", i, i }' > '$CAPTURA_DIR_DATOS/.env'" \
  --command-name 'ultimas --json, {lineas} líneas' "'$BIN' ultimas --json" 2>&1 | grep -E "líneas|Time"
