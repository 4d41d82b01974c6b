#!/bin/sh
# Start-up cost: median wall time of `captura --help` and of a parse error over N runs,
# measured in the same run as /bin/true. Usage: bench/arranque.sh [build/captura] [N]
set -eu
BIN=${1:-build/captura}
N=${2:-50}
export HOME=$(mktemp -d) CAPTURA_DIR_DATOS=$(mktemp -d)/datos
mediana() {
  i=0
  while [ $i -lt "$N" ]; do
    a=$(date +%s%N); "$@" >/dev/null 2>&1 || true; b=$(date +%s%N)
    echo $(( (b - a) / 1000 )); i=$((i + 1))
  done | sort -n | awk '{v[NR]=$1} END {printf "%.2f ms\n", v[int((NR+1)/2)]/1000}'
}
printf '/bin/true            %s\n' "$(mediana /bin/true)"
printf 'captura --help       %s\n' "$(mediana "$BIN" --help)"
printf 'captura (parse error) %s\n' "$(mediana "$BIN" --limite x)"
printf '/bin/true            %s\n' "$(mediana /bin/true)"
