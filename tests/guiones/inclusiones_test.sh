#!/bin/sh
# Shows that scripts/revisar-inclusiones.sh bites: on a copy of the tree, each change below must fail
# the check with its message, and a new module given its row must pass.
set -eu
fuentes=$(cd "${1:-$(dirname "$0")/../..}" && pwd)
revisar="$fuentes/scripts/revisar-inclusiones.sh"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fallos=0

# A fresh copy of what the check reads.
copia() {
  rm -rf "$tmp/arbol"
  mkdir "$tmp/arbol"
  cp -R "$fuentes/ARCHITECTURE.md" "$fuentes/captura" "$fuentes/motor" "$fuentes/paquete" \
    "$fuentes/lector_timbre" "$tmp/arbol/"
}

# caso NAME EXPECTED_EXIT EXPECTED_TEXT: runs the check on the copy as the change left it.
caso() {
  set +e
  salida=$(sh "$revisar" "$tmp/arbol" 2>&1)
  rc=$?
  set -e
  if [ "$2" = falla ] && [ $rc -eq 0 ]; then
    echo "FALLO $1: la revisión pasó"; fallos=$((fallos + 1))
  elif [ "$2" = pasa ] && [ $rc -ne 0 ]; then
    echo "FALLO $1: la revisión falló: $salida"; fallos=$((fallos + 1))
  elif ! printf '%s\n' "$salida" | grep -qF -- "$3"; then
    echo "FALLO $1: falta «$3» en: $salida"; fallos=$((fallos + 1))
  else
    echo "ok $1"
  fi
}

copia
caso arbol_tal_cual pasa ""

copia
echo '#include "captura/clasificador.h"' >> "$tmp/arbol/captura/pantalla/pantalla.cpp"
caso modulo_que_su_fila_no_permite falla \
  "captura/pantalla/pantalla.cpp incluye captura/clasificador.h, que la fila de pantalla en ARCHITECTURE.md no permite"

copia
sed -i '1i #  include "captura/main.h"' "$tmp/arbol/captura/ocr/pdf.cpp"
caso inclusion_con_espacios falla "captura/ocr/pdf.cpp incluye captura/main.h"

copia
echo '#include "captura/config.h"' >> "$tmp/arbol/captura/util/json.cpp"
caso util_incluye_un_modulo falla "captura/util/json.cpp incluye captura/config.h, que la fila de util"

copia
echo '#include "captura/util/texto.h"' > "$tmp/arbol/captura/nuevo.h"
caso modulo_sin_fila falla "el módulo nuevo no tiene fila"

# The documented way to add a module: its row, and its name in the rows that may include it.
sed -i 's/^| `motor` | `main` |$/| `motor` | `main` |\n| `nuevo` | `config` |/' "$tmp/arbol/ARCHITECTURE.md"
echo '#include "captura/config.h"' >> "$tmp/arbol/captura/nuevo.h"
echo '#include "captura/nuevo.h"' >> "$tmp/arbol/captura/main/cmd_decir.cpp"
caso modulo_nuevo_no_permitido_arriba falla "captura/main/cmd_decir.cpp incluye captura/nuevo.h"
sed -i 's/^\(| `main` | .*\) |$/\1, `nuevo` |/' "$tmp/arbol/ARCHITECTURE.md"
caso modulo_nuevo_con_su_fila pasa ""

# A cycle the table itself would allow still fails.
copia
sed -i 's/^| `timbre` | `ocr`, /| `timbre` | `agente`, `ocr`, /' "$tmp/arbol/ARCHITECTURE.md"
echo '#include "captura/agente.h"' >> "$tmp/arbol/captura/timbre/carga.cpp"
caso ciclo falla "ciclo entre"

rm -f "$tmp/arbol/ARCHITECTURE.md"
caso sin_tabla falla "no tiene la tabla de módulos"

[ $fallos -eq 0 ]
