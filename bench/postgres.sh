#!/bin/sh
# The PostgreSQL upload of 10 000 generated records, the whole `captura sincronizar` process, timed
# in one run against `psql \copy` of the same rows into the same emptied table, on a server that
# this script starts on loopback and always stops.
#   bench/postgres.sh [BUILD_DIR] [ROUNDS] [OTHER_CAPTURA]      (default: build, 15)
# Prints the median and the spread of each, and the ratio of the upload to the copy (target at
# most 1.2); then what the upload leaves for the archive's next writer (folding its log into the
# file), timed apart, and the part of the upload that is the marks in the local archive, which
# the copy does not make, timed alone through SQLite. OTHER_CAPTURA, another build of the agent (an older
# one, say), is timed beside them.
set -eu

BUILD=${1:-build}
RONDAS=${2:-15}
OTRO=${3:-}
BIN=$BUILD/captura
GEN=$BUILD/bench/generar_archivo
for f in "$BIN" "$GEN" ${OTRO:+"$OTRO"}; do
  [ -x "$f" ] || { echo "falta $f (compila las metas captura y generar_archivo)" >&2; exit 1; }
done
. "$(dirname "$0")/postgres_local.sh"

mkdir -p "$RAIZ/casa"
export HOME="$RAIZ/casa" CAPTURA_DIR_DATOS="$RAIZ/datos" CAPTURA_DATABASE_URL="$URL"
unset ZORVI_NUCLEO_URL ZORVI_INGESTA_TOKEN ZORVI_IDENTIDAD
"$GEN" 10000

python3 - "$RONDAS" "$CAPTURA_DIR_DATOS/memoria.db" "$RAIZ/filas.copy" "$PG/psql" "$URL" "$BIN" ${OTRO:+"$OTRO"} <<'EOF'
import sqlite3, statistics, subprocess, sys, time

rondas, bd, archivo, psql, url, binario = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5], sys.argv[6]
otro = sys.argv[7] if len(sys.argv) > 7 else None
COLUMNAS = "uuid, creado_en, equipo, usuario, app, tipo, confianza, resumen, texto, datos, origen, ruta_imagen"

def texto_copy(v, es_datos=False):
    if v is None or (es_datos and v == ""):
        return "{}" if es_datos else "\\N"
    if isinstance(v, float):
        return repr(v)
    v = str(v)
    return v.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n").replace("\r", "\\r")

# The same rows that the upload sends, written once in COPY's text form; only the copy is timed.
with sqlite3.connect(bd) as c:
    c.execute("UPDATE captura SET sincronizado = 0")
    filas = c.execute(f"SELECT {COLUMNAS} FROM captura ORDER BY id").fetchall()
with open(archivo, "w", encoding="utf-8") as f:
    for fila in filas:
        f.write("\t".join(texto_copy(v, i == 9) for i, v in enumerate(fila)) + "\n")
n = len(filas)

def sql(orden):
    subprocess.run([psql, url, "-X", "-q", "-v", "ON_ERROR_STOP=1", "-c", orden], check=True, stdout=subprocess.DEVNULL)

def vaciar():
    sql("TRUNCATE captura RESTART IDENTITY")
    sql("CHECKPOINT")
    with sqlite3.connect(bd) as c:
        c.execute("UPDATE captura SET sincronizado = 0")

def contar():
    r = subprocess.run([psql, url, "-X", "-At", "-c", "SELECT count(*) FROM captura"], check=True, capture_output=True, text=True)
    return int(r.stdout)

def sincronizar(b):
    def correr():
        r = subprocess.run([b, "sincronizar", "--lote", "100000"], capture_output=True, text=True)
        if r.returncode != 0 or not r.stdout.startswith(f"Subidas {n} capturas."):
            sys.exit(f"{b} sincronizar falló: {r.stdout}{r.stderr}")
    return correr

def copiar():
    subprocess.run([psql, url, "-X", "-q", "-v", "ON_ERROR_STOP=1", "-c", f"\\copy captura ({COLUMNAS}) FROM '{archivo}'"],
                   check=True, stdout=subprocess.DEVNULL)

uuids = [f[0] for f in filas]

# What the upload does after the commit and psql does not: the marks in the archive, the same
# statement per record in one transaction, through SQLite alone.
def marcar():
    c = sqlite3.connect(bd, isolation_level=None)
    c.execute("BEGIN")
    for u in uuids:
        c.execute("UPDATE captura SET sincronizado = ?1 WHERE uuid = ?2 AND sincronizado = 0", (1, u))
    c.execute("COMMIT")
    c.close()

COPIA, CAPTURA, MARCAS = "psql \\copy", "captura sincronizar --lote 100000", "  de ellos, las marcas locales"
DESPUES = "  el paso al archivo que deja (no cuenta)"
medidas = [(COPIA, copiar, True), (CAPTURA, sincronizar(binario), True), (MARCAS, marcar, False)]
if otro:
    medidas.append((f"{otro} sincronizar --lote 100000", sincronizar(otro), True))
tiempos = {nombre: [] for nombre, _, _ in medidas}
tiempos[DESPUES] = []

# The upload leaves its marks in the archive's log for the next writer to fold into the file;
# what that costs is timed apart, right after each upload.
def pasar_al_archivo():
    c = sqlite3.connect(bd, isolation_level=None)
    t = time.perf_counter()
    c.execute("PRAGMA wal_checkpoint(PASSIVE)").fetchall()
    dt = time.perf_counter() - t
    c.close()
    return dt
for ronda in range(rondas + 1):
    # Each round starts with another of them, so none always follows the same one.
    orden = medidas[ronda % len(medidas):] + medidas[:ronda % len(medidas)]
    for nombre, correr, sube in orden:
        vaciar()
        t = time.perf_counter()
        correr()
        dt = time.perf_counter() - t
        if sube and contar() != n:
            sys.exit(f"{nombre}: la tabla no tiene las {n} filas")
        despues = pasar_al_archivo() if nombre == CAPTURA else 0
        if ronda > 0:  # the first round warms the caches
            tiempos[nombre].append(dt * 1000)
            if nombre == CAPTURA:
                tiempos[DESPUES].append(despues * 1000)

base = statistics.median(tiempos[COPIA])
print(f"\n{n} registros a PostgreSQL, {rondas} rondas intercaladas (mediana, mínimo y máximo en ms; razón contra psql \\copy)")
def imprimir(nombre, v, meta=False):
    m = statistics.median(v)
    juicio = ("  cumple <= 1.20" if m / base <= 1.2 else "  NO CUMPLE <= 1.20") if meta else ""
    print(f"  {nombre:<40} {m:8.1f}   {min(v):8.1f} {max(v):8.1f}   {m / base:6.3f}{juicio}")
for nombre, _, _ in medidas:
    imprimir(nombre, tiempos[nombre], nombre == CAPTURA)
    if nombre == MARCAS:
        # The rounds are interleaved, so the difference of the medians is the upload without its marks.
        resto = statistics.median(tiempos[CAPTURA]) - statistics.median(tiempos[MARCAS])
        print(f"  {'  y lo demás':<40} {resto:8.1f}   {'':8} {'':8}   {resto / base:6.3f}")
    if nombre == CAPTURA:
        imprimir(DESPUES, tiempos[DESPUES])
EOF
