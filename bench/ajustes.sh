#!/bin/sh
# Loading the settings: median time of `captura ultimas --json` with a settings file of 0 to 80 000
# lines, each a key of its own (LINEAS names other counts). Usage: bench/ajustes.sh [build/captura] [N]
set -eu
BIN=${1:-build/captura}
N=${2:-10}
raiz=$(mktemp -d)
trap 'rm -rf "$raiz"' EXIT
export HOME="$raiz" CAPTURA_DIR_DATOS="$raiz/datos"
mkdir -p "$CAPTURA_DIR_DATOS"
mediana() {
  i=0
  while [ $i -lt "$N" ]; do
    a=$(date +%s%N); "$@" >/dev/null 2>&1 || true; b=$(date +%s%N)
    echo $(( (b - a) / 1000 )); i=$((i + 1))
  done | sort -n | awk '{v[NR]=$1} END {printf "%.1f ms\n", v[int((NR+1)/2)]/1000}'
}
for lineas in ${LINEAS:-0 20000 40000 80000}; do
  awk -v n="$lineas" 'BEGIN { for (i = 0; i < n; i++) printf "CAPTURA_PRUEBA_%05d=valor %d\n", i, i }' \
    > "$CAPTURA_DIR_DATOS/.env"
  printf '%6d líneas  %s\n' "$lineas" "$(mediana "$BIN" ultimas --json)"
done
