#!/bin/sh
# Times whole `captura` processes over generated archives of 10 000 and 100 000 realistic records,
# interleaved in one run with the start-up of an interpreted agent as the baseline.
#   bench/archivo.sh [BUILD_DIR] [ROUNDS]      (default: build, 30)
# Prints, per archive size, the median and 90th percentile of each command and its ratio to the
# baseline's median, then the file size per record. Targets: buscar by word and ultimas at most
# 0.1 of the baseline, estado --json at most 0.25.
set -eu

BUILD=${1:-build}
RONDAS=${2:-30}
BIN=$BUILD/captura
GEN=$BUILD/bench/generar_archivo
for f in "$BIN" "$GEN"; do
  [ -x "$f" ] || { echo "falta $f (compila las metas captura y generar_archivo)" >&2; exit 1; }
done

TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT INT TERM
export HOME="$TMP/casa" CAPTURA_DIR_DATOS="$TMP/datos" CAPTURA_EQUIPO=pc-bench CAPTURA_USUARIO=bench
mkdir -p "$HOME"

medir() {
  python3 - "$BIN" "$RONDAS" "$1" "$CAPTURA_DIR_DATOS/memoria.db" <<'EOF'
import os, sqlite3, statistics, subprocess, sys, time

binario, rondas, registros, bd = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
comandos = [
    ("python3 -c 'import json, sqlite3, urllib.request'", ["python3", "-c", "import json, sqlite3, urllib.request"], None),
    ("captura buscar quilicura --json", [binario, "buscar", "quilicura", "--json"], 0.10),
    ("captura buscar 12.345.678-5 --json", [binario, "buscar", "12.345.678-5", "--json"], None),
    ("captura ultimas --json", [binario, "ultimas", "--json"], 0.10),
    ("captura estado --json", [binario, "estado", "--json"], 0.25),
]
tiempos = {nombre: [] for nombre, _, _ in comandos}
for ronda in range(rondas + 2):
    # Each round starts with a different command, so no command always follows the same one.
    orden = comandos[ronda % len(comandos):] + comandos[:ronda % len(comandos)]
    for nombre, argv, _ in orden:
        t = time.perf_counter()
        r = subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        dt = time.perf_counter() - t
        if r.returncode != 0:
            sys.exit(f"{nombre} falló: {r.stderr.decode()}")
        if ronda >= 2:  # the first two rounds warm the page cache
            tiempos[nombre].append(dt * 1000)

def p90(v):
    v = sorted(v)
    return v[min(len(v) - 1, int(0.9 * len(v)))]

base = statistics.median(tiempos[comandos[0][0]])
print(f"\n{registros} registros, {rondas} rondas intercaladas (mediana / p90 en ms, razón contra la base)")
for nombre, _, meta in comandos:
    m = statistics.median(tiempos[nombre])
    razon = m / base
    juicio = "" if meta is None else ("  cumple <= %.2f" % meta if razon <= meta else "  NO CUMPLE <= %.2f" % meta)
    print(f"  {nombre:<52} {m:8.2f} / {p90(tiempos[nombre]):8.2f}   {razon:6.3f}{juicio}")
with sqlite3.connect(bd) as c:
    n = c.execute("SELECT count(*) FROM captura").fetchone()[0]
    coincide = c.execute("SELECT count(*) FROM captura_fts WHERE captura_fts MATCH 'quilicura'").fetchone()[0]
tam = os.path.getsize(bd)
print(f"  archivo: {tam / 1e6:.1f} MB, {tam / n:.0f} bytes por registro; 'quilicura' en {coincide} registros ({100 * coincide / n:.1f} %)")
EOF
}

"$GEN" 10000
medir 10000
"$GEN" 90000
medir 100000
