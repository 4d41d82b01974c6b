#!/bin/sh
# The screen capture on a private Xvfb at 1920x1080 showing the bundled invoice: the in-process
# grab and PNG write against ImageMagick's `import -window root`, and a whole `captura capturar`
# against tesseract alone on the same picture.
#   bench/captura.sh [BUILD_DIR] [ROUNDS]      (default: build, 15)
# Targets: the in-process grab at least 3 times faster than import; capturar adds under 150 ms to
# the OCR engine's own time.
set -eu
cd "$(dirname "$0")/.."

BUILD=${1:-build}
RONDAS=${2:-15}
BIN=$BUILD/captura
BENCH=$BUILD/bench/pantalla_bench
for f in "$BIN" "$BENCH"; do
  [ -x "$f" ] || { echo "falta $f (compila las metas captura y pantalla_bench)" >&2; exit 1; }
done

TMP=$(mktemp -d)
PIDS=""
limpiar() {
  for p in $PIDS; do kill "$p" 2>/dev/null || true; done
  for p in $PIDS; do wait "$p" 2>/dev/null || true; done
  rm -rf "$TMP"
}
trap limpiar EXIT INT TERM

# Xvfb picks a free display number and writes it once it accepts connections.
mkfifo "$TMP/numero"
Xvfb -displayfd 3 -nolisten tcp -screen 0 1920x1080x24 3>"$TMP/numero" >/dev/null 2>&1 &
PIDS="$!"
read -r NUMERO <"$TMP/numero"
export DISPLAY=":$NUMERO"
openbox --sm-disable >/dev/null 2>&1 &
PIDS="$PIDS $!"
i=0
until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
  i=$((i + 1)); [ $i -lt 100 ] || { echo "openbox no arrancó" >&2; exit 1; }; sleep 0.1
done
display -geometry +0+0 -title muestra-factura muestras/factura.png >/dev/null 2>&1 &
PIDS="$PIDS $!"
i=0
until [ "$(xdotool getactivewindow getwindowname 2>/dev/null)" = muestra-factura ]; do
  i=$((i + 1)); [ $i -lt 100 ] || { echo "la ventana de la muestra no apareció" >&2; exit 1; }; sleep 0.1
done
sleep 0.5

export HOME="$TMP/casa" CAPTURA_DIR_DATOS="$TMP/datos" TMPDIR="$TMP"
mkdir -p "$HOME"
unset WAYLAND_DISPLAY CAPTURA_IA_HABILITADA ZORVI_NUCLEO_URL CAPTURA_DATABASE_URL 2>/dev/null || true

"$BENCH" --benchmark_format=json >"$TMP/grab.json" 2>/dev/null
# The picture that the agent reads, for tesseract alone.
CAPTURA_GUARDAR_IMAGEN=1 "$BIN" capturar --json >/dev/null
PANTALLA=$(ls "$CAPTURA_DIR_DATOS"/imagenes/*.png | head -n 1)

python3 - "$BIN" "$RONDAS" "$TMP/grab.json" "$PANTALLA" "$TMP" <<'EOF'
import json, statistics, subprocess, sys, time

binario, rondas, grab, pantalla, tmp = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5]
marcas = {b["name"].split("/")[0]: b for b in json.load(open(grab))["benchmarks"]}
tiempos = {k: b["real_time"] for k, b in marcas.items()}

def medir(argv):
    t = time.perf_counter()
    subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    return (time.perf_counter() - t) * 1000

comandos = {
    "import": ["import", "-window", "root", tmp + "/import.png"],
    "capturar": [binario, "capturar", "--json"],
    "tesseract": ["tesseract", pantalla, "stdout", "-l", "spa+eng"],
}
medidas = {k: [] for k in comandos}
for ronda in range(rondas + 1):
    # Interleaved, so that a busy moment of the machine falls on every command alike.
    for nombre, argv in comandos.items():
        m = medir(argv)
        if ronda:
            medidas[nombre].append(m)
med = {k: statistics.median(v) for k, v in medidas.items()}

print("Pantalla de 1920x1080 (Xvfb) con la factura de muestra, %d rondas, medianas" % rondas)
print("  grab en proceso + PNG      %7.1f ms   (%.0f KB)" % (tiempos["grab_y_png"], marcas["grab_y_png"]["bytes_png"] / 1024))
print("  capturar() con su temporal %7.1f ms" % tiempos["capturar_y_borrar"])
print("  import -window root        %7.1f ms   -> el agente es %.1f veces más rápido (meta: 3)"
      % (med["import"], med["import"] / tiempos["grab_y_png"]))
print("  tesseract sobre la imagen  %7.1f ms" % med["tesseract"])
print("  captura capturar --json    %7.1f ms   -> el agente agrega %.0f ms (meta: menos de 150)"
      % (med["capturar"], med["capturar"] - med["tesseract"]))
EOF
