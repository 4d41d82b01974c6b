#!/bin/sh
# DTEs in XML: a whole capture of the bundled invoice XML and of an envelope of three, the trial
# command on the same XML, and the stamp's signature check in process (firma_bench).

#   bench/dte.sh [BUILD_DIR] [ROUNDS]      (default: build, 20)
# Targets: an XML capture at most 0.2 s; the signature check adds at most 5 ms.
set -eu
cd "$(dirname "$0")/.."

BUILD=${1:-build}
RONDAS=${2:-20}
BIN=$BUILD/captura
FIRMA=$BUILD/bench/firma_bench
for f in "$BIN" "$FIRMA"; do
  [ -x "$f" ] || { echo "falta $f (compila las metas captura y firma_bench)" >&2; exit 1; }
done

TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
export HOME="$TMP" CAPTURA_DIR_DATOS="$TMP/datos"

mediana() {  # the median wall time of a command over the rounds, in milliseconds
  python3 - "$RONDAS" "$@" <<'PY'
import statistics, subprocess, sys, time
rondas, orden = int(sys.argv[1]), sys.argv[2:]
subprocess.run(orden, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
tiempos = []
for _ in range(rondas):
    t0 = time.perf_counter()
    subprocess.run(orden, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    tiempos.append((time.perf_counter() - t0) * 1000)
print('%.1f' % statistics.median(tiempos))
PY
}

xml=$(mediana "$BIN" capturar --imagen muestras/factura-electronica.xml --sin-ia)
envio=$(mediana "$BIN" capturar --imagen tests/dte/xml/envio_tres.xml --sin-ia)
prueba=$(mediana "$BIN" ocr muestras/factura-electronica.xml --json)
hostil=$(mediana sh -c "'$BIN' ocr tests/dte/xml/mil_millones.xml || true")

printf '%-62s %8s ms   (objetivo <= 200)\n' "capturar la factura en XML, --sin-ia" "$xml"
printf '%-62s %8s ms\n' "capturar un EnvioDTE de tres documentos" "$envio"
printf '%-62s %8s ms\n' "ocr --json de la factura en XML (sin guardar)" "$prueba"
printf '%-62s %8s ms   (objetivo < 1000)\n' "rechazar un XML de mil millones de risas" "$hostil"

# In process: the stamp with and without its check; the difference is what the check adds.
"$FIRMA" --benchmark_min_time=0.2 --benchmark_format=json >"$TMP/firma.json" 2>"$TMP/primera.txt"
python3 - "$TMP/firma.json" <<'PY'
import json, sys
r = {b['name']: b['real_time'] / 1000 for b in json.load(open(sys.argv[1]))['benchmarks']}  # ns -> µs
con, sin, xml = r['BM_TimbreConFirma'], r['BM_TimbreSinFirma'], r['BM_XmlDeUnaFactura']
print('%-62s %8.1f µs' % ('leer un timbre con su firma comprobada', con))
print('%-62s %8.1f µs' % ('el mismo timbre sin clave que comprobar', sin))
print('%-62s %8.3f ms   (objetivo <= 5)' % ('lo que añade la comprobación de la firma', (con - sin) / 1000))
print('%-62s %8.1f µs' % ('leer y validar el XML de la factura (libxml2)', xml))
PY
grep "^primera" "$TMP/primera.txt" || true
