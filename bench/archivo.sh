#!/bin/sh
# Times whole `captura` processes over generated archives of 10 000, 100 000 and (when asked)
# 1 000 000 realistic records, interleaved in one run with the start-up of an interpreted agent
# as the baseline.
#   bench/archivo.sh [BUILD_DIR] [ROUNDS] [LARGEST]   (default: build, 30, 100000)
# Prints, per archive size, the median and 90th percentile of each command and its ratio to the
# baseline's median, then the file size per record, and at the end how much each command grew
# from the smallest archive to the largest. Targets: every search form and estado --json at most
# 0.15 of the baseline at the largest size and at most 1.5 times their time at 10 000 records.
# Generating 1 000 000 records takes about ten minutes.
set -eu

BUILD=${1:-build}
RONDAS=${2:-30}
MAYOR=${3:-100000}
BIN=$BUILD/captura
GEN=$BUILD/bench/generar_archivo
for f in "$BIN" "$GEN"; do
  [ -x "$f" ] || { echo "falta $f (compila las metas captura y generar_archivo)" >&2; exit 1; }
done

TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT INT TERM
export HOME="$TMP/casa" CAPTURA_DIR_DATOS="$TMP/datos" CAPTURA_EQUIPO=pc-bench CAPTURA_USUARIO=bench
mkdir -p "$HOME"
RESULTADOS="$TMP/resultados"

medir() {
  python3 - "$BIN" "$RONDAS" "$1" "$CAPTURA_DIR_DATOS/memoria.db" "$RESULTADOS" <<'PY'
import json, os, sqlite3, statistics, subprocess, sys, time

binario, rondas, registros, bd, resultados = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5]
base_nombre = "python3 -c 'import json, sqlite3, urllib.request'"
comandos = [(base_nombre, ["python3", "-c", "import json, sqlite3, urllib.request"])]
for consulta in ["quilicura", '"monto neto"', "p*", "pa*", "pag*", "fact*", "factu*", "transf*", "facturx*", "nadie@ninguna.cl", "@empresa3.cl",
                 "12.345.678-5", "a-"]:
    comandos.append((f"captura buscar {consulta} --json", [binario, "buscar", consulta, "--json"]))
# A RUT that the archive holds, the same at every size, in the three ways a person writes it.
with sqlite3.connect(f"file:{bd}?mode=ro", uri=True) as c:
    rut = c.execute("SELECT json_extract(datos, '$.rut') FROM captura WHERE id >= ? AND json_extract(datos, '$.rut') "
                    "IS NOT NULL LIMIT 1", (5000,)).fetchone()[0]
for consulta in [rut, rut.replace(".", ""), rut.replace(".", "").replace("-", "").lower()]:
    comandos.append((f"captura buscar {consulta} --json (RUT)", [binario, "buscar", consulta, "--json"]))
comandos += [("captura ultimas --json", [binario, "ultimas", "--json"]),
             ("captura estado --json", [binario, "estado", "--json"])]
tiempos = {nombre: [] for nombre, _ in comandos}
for ronda in range(rondas + 2):
    # Each round starts with a different command, so no command always follows the same one.
    orden = comandos[ronda % len(comandos):] + comandos[:ronda % len(comandos)]
    for nombre, argv in orden:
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

base = statistics.median(tiempos[base_nombre])
print(f"\n{registros} registros, {rondas} rondas intercaladas (mediana / p90 en ms, razón contra la base)")
medianas = {}
for nombre, _ in comandos:
    m = statistics.median(tiempos[nombre])
    medianas[nombre] = m
    razon = m / base
    juicio = "" if nombre == base_nombre else ("  cumple <= 0.15" if razon <= 0.15 else "  NO CUMPLE <= 0.15")
    print(f"  {nombre:<58} {m:8.2f} / {p90(tiempos[nombre]):8.2f}   {razon:6.3f}{juicio}")
with sqlite3.connect(f"file:{bd}?mode=ro", uri=True) as c:
    n = c.execute("SELECT count(*) FROM captura").fetchone()[0]
    partes = dict(c.execute("SELECT CASE WHEN name LIKE 'captura_fts%' THEN 'fts' WHEN name LIKE 'captura_trigramas%' "
                            "THEN 'trigramas' WHEN name = 'captura_rut' THEN 'ruts' ELSE 'resto' END, sum(pgsize) "
                            "FROM dbstat GROUP BY 1").fetchall())
tam = os.path.getsize(bd)
print(f"  archivo: {tam / 1e6:.1f} MB, {tam / n:.0f} bytes por registro (índice de palabras {partes.get('fts', 0) / n:.0f}, "
      f"de trigramas {partes.get('trigramas', 0) / n:.0f}, de RUT {partes.get('ruts', 0) / n:.0f}, registros e índices comunes {partes.get('resto', 0) / n:.0f})")
with open(resultados, "a") as f:
    f.write(json.dumps({"registros": registros, "medianas": medianas}) + "\n")
PY
}

hechos=0
for n in 10000 100000 1000000; do
  [ "$n" -le "$MAYOR" ] || break
  "$GEN" $((n - hechos))
  hechos=$n
  medir $n
done

python3 - "$RESULTADOS" <<'PY'
import json, sys
filas = [json.loads(l) for l in open(sys.argv[1])]
if len(filas) < 2:
    sys.exit(0)
primero, ultimo = filas[0], filas[-1]
print(f"\ncrecimiento de {primero['registros']} a {ultimo['registros']} registros (meta <= 1.5)")
for nombre, m in primero["medianas"].items():
    if nombre.startswith("python3"):
        continue
    g = ultimo["medianas"][nombre] / m
    print(f"  {nombre:<58} {g:5.2f}{'' if g <= 1.5 else '  NO CUMPLE'}")
PY
