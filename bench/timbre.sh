#!/bin/sh
# Tax documents: a whole capture of the bundled two-page invoice PDF (text layer and stamp), its
# scanned copy, and the stamp search alone on a 1920x1080 screenshot without a barcode.

#   bench/timbre.sh [BUILD_DIR] [ROUNDS]      (default: build, 20)
# Targets: the PDF capture at most 0.5 s; the search on the screenshot at most 50 ms.
set -eu
cd "$(dirname "$0")/.."

BUILD=${1:-build}
RONDAS=${2:-20}
BIN=$BUILD/captura
LECTOR=$BUILD/captura-lector-timbre
for f in "$BIN" "$LECTOR"; do
  [ -x "$f" ] || { echo "falta $f (compila las metas captura y captura-lector-timbre)" >&2; exit 1; }
done
command -v hyperfine >/dev/null || { echo "falta hyperfine (sudo apt install hyperfine)" >&2; exit 1; }

TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
export HOME="$TMP" CAPTURA_DIR_DATOS="$TMP/datos"

# A screen-sized colour picture of ordinary windows, the bundled screenshots side by side, written
# as the agent writes its screenshots (fastest zlib level, Up filter), and once with ImageMagick's
# default compression, as a screenshot from another tool may come.
convert muestras/correo.png muestras/chat.png +append -resize 1920x1080! -type TrueColor \
  -define png:compression-level=1 -define png:compression-filter=2 "PNG24:$TMP/pantalla.png"
convert muestras/correo.png muestras/chat.png +append -resize 1920x1080! -type TrueColor "PNG24:$TMP/otra.png"

mediana() {  # the median of a hyperfine run, in milliseconds
  hyperfine -N --warmup 2 --runs "$RONDAS" --export-json "$TMP/r.json" "$@" >/dev/null 2>&1
  python3 -c "import json,sys; print('%.1f' % (json.load(open(sys.argv[1]))['results'][0]['median']*1000))" "$TMP/r.json"
}

pdf=$(mediana "$BIN capturar --imagen muestras/factura-electronica.pdf --sin-ia")
escaneado=$(RONDAS=3 mediana "$BIN capturar --imagen tests/dte/factura_escaneada.pdf --sin-ia")
busqueda=$(mediana "$LECTOR $TMP/pantalla.png")
otra=$(mediana "$LECTOR $TMP/otra.png")
pagina=$(pdftoppm -r 300 -gray -singlefile -f 2 -l 2 muestras/factura-electronica.pdf "$TMP/pagina" && mediana "$LECTOR $TMP/pagina.pgm")
vacio=$(mediana "$BIN capturar --imagen muestras/correo.png --sin-ia")

printf '%-62s %8s ms   (objetivo <= 500)\n' "capturar factura PDF de 2 páginas con timbre, --sin-ia" "$pdf"
printf '%-62s %8s ms\n' "capturar la misma factura escaneada (OCR y timbre)" "$escaneado"
printf '%-62s %8s ms   (objetivo <= 50)\n' "búsqueda del timbre en pantalla 1920x1080 sin código" "$busqueda"
printf '%-62s %8s ms\n' "la misma, PNG con la compresión de ImageMagick" "$otra"
printf '%-62s %8s ms\n' "lectura del timbre en una página a 300 DPI" "$pagina"
printf '%-62s %8s ms   (sin búsqueda)\n' "capturar una pantalla corriente (correo), --sin-ia" "$vacio"
