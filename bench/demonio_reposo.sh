#!/bin/sh
# The idle hotkey daemon: resident memory, CPU time and wake-ups over a minute of waiting, on a
# private Xvfb. Usage: bench/demonio_reposo.sh [path/to/captura] [seconds]
set -eu
BINARIO=${1:-build/captura}
SEGUNDOS=${2:-60}
[ -x "$BINARIO" ] || { echo "No existe $BINARIO (compila primero)" >&2; exit 1; }

TMP=$(mktemp -d)
XVFB=""
DEMONIO=""
limpiar() {
  [ -n "$DEMONIO" ] && kill -INT "$DEMONIO" 2>/dev/null && wait "$DEMONIO" 2>/dev/null || true
  [ -n "$XVFB" ] && kill "$XVFB" 2>/dev/null && wait "$XVFB" 2>/dev/null || true
  rm -rf "$TMP"
}
trap limpiar EXIT INT TERM

# Xvfb picks a free display number and writes it once it accepts connections.
mkfifo "$TMP/numero"
Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x800x24 3>"$TMP/numero" >/dev/null 2>&1 &
XVFB=$!
read -r NUMERO <"$TMP/numero"

DISPLAY=":$NUMERO" HOME="$TMP" CAPTURA_DIR_DATOS="$TMP/datos" "$BINARIO" demonio >"$TMP/salida" 2>"$TMP/error" &
DEMONIO=$!
i=0
until grep -q "Ctrl+C para salir." "$TMP/salida" 2>/dev/null; do
  i=$((i + 1))
  if [ $i -gt 100 ] || ! kill -0 "$DEMONIO" 2>/dev/null; then
    echo "El demonio no arrancó:" >&2
    cat "$TMP/error" >&2
    exit 1
  fi
  sleep 0.1
done

HZ=$(getconf CLK_TCK)
ticks() { awk '{print $14 + $15}' "/proc/$DEMONIO/stat"; }
campo() { awk -v k="$1:" '$1 == k {print $2}' "/proc/$DEMONIO/status"; }
# Switches summed over every thread of the process.
despertares_hilos() {
  n=0
  for t in /proc/"$DEMONIO"/task/*; do
    n=$((n + $(awk '/^(voluntary|nonvoluntary)_ctxt_switches/ {s += $2} END {print s}' "$t/status")))
  done
  echo $n
}

t0=$(ticks)
d0=$(despertares_hilos)
sleep "$SEGUNDOS"
t1=$(ticks)
d1=$(despertares_hilos)

echo "demonio en reposo durante $SEGUNDOS s ($(campo Threads) hilos)"
echo "  memoria residente (VmRSS): $(campo VmRSS) kB (máxima $(campo VmHWM) kB)"
echo "  tiempo de CPU: $(( (t1 - t0) * 1000 / HZ )) ms en $SEGUNDOS s"
echo "  despertares de sus hilos: $((d1 - d0))"
