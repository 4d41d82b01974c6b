#!/bin/bash
# Renders the bundled sample screenshots from the screen descriptions in pantallas/: each one
# becomes NOMBRE.png (a 1366x768 screen) and esperado/NOMBRE.txt, the text a person reads on it,
# row by row, which the accuracy figures compare the OCR against. Needs ImageMagick and DejaVu.
#
# A description holds one element per line, fields separated by "|":
#   lienzo|ANCHO|ALTO|COLOR               the screen
#   caja|X1|Y1|X2|Y2|COLOR                 a filled rectangle
#   linea|X1|Y1|X2|Y2|COLOR                a one-pixel line
#   texto|X|Y|ESTILO|COLOR|TEXTO           text whose top-left corner is X,Y
#   derecha|X|Y|ESTILO|COLOR|TEXTO         text whose top-right corner is X,Y
#   bloque                                 a new part of the screen that a person reads apart
# ESTILO is sans, bold or mono followed by the size in pixels (sans13). The expected text takes
# the parts in order; within a part, texts at the same Y form one row, left to right.
set -euo pipefail
cd "$(dirname "$0")"
FUENTES=/usr/share/fonts/truetype/dejavu
mkdir -p esperado

fuente() {
  case "$1" in
    sans*) echo "$FUENTES/DejaVuSans.ttf" ;;
    bold*) echo "$FUENTES/DejaVuSans-Bold.ttf" ;;
    mono*) echo "$FUENTES/DejaVuSansMono.ttf" ;;
    *) echo "estilo desconocido: $1" >&2; exit 1 ;;
  esac
}

for descripcion in pantallas/*.txt; do
  nombre=$(basename "$descripcion" .txt)
  args=()
  ancho=1366
  while IFS="|" read -r clase a b c d e; do
    case "$clase" in
      ''|'#'*|bloque) ;;
      lienzo) ancho=$a; args=(-size "${a}x${b}" "xc:$c") ;;
      caja) args+=(-fill "$e" -stroke none -draw "rectangle $a,$b $c,$d") ;;
      linea) args+=(-fill none -stroke "$e" -strokewidth 1 -draw "line $a,$b $c,$d" -stroke none) ;;
      texto|derecha)
        # "%" starts an ImageMagick escape in -annotate texts.
        t=${e//%/%%}
        if [ "$clase" = texto ]; then g=NorthWest; x=$a; else g=NorthEast; x=$((ancho - a)); fi
        args+=(-gravity "$g" -font "$(fuente "$c")" -pointsize "${c//[a-z]/}" -fill "$d" -annotate "+$x+$b" "$t") ;;
      *) echo "$descripcion: elemento desconocido: $clase" >&2; exit 1 ;;
    esac
  done < "$descripcion"
  convert "${args[@]}" -strip +dither -colors 32 "PNG8:$nombre.png"

  # Rows top to bottom; within a row left to right (a right-aligned text sorts by its right edge).
  awk -F'|' '$1 == "bloque" { b++ }
             $1 == "texto" || $1 == "derecha" { printf "%03d\t%06d\t%06d\t%s\n", b, $3, $2, $6 }' "$descripcion" |
    sort -k1,1n -k2,2n -k3,3n |
    awk -F'\t' '{ f = $1 " " $2; if (f != fila && NR > 1) printf "\n"; else if (NR > 1) printf " "; printf "%s", $4; fila = f }
                END { printf "\n" }' > "esperado/$nombre.txt"
  echo "$nombre.png: $(stat -c %s "$nombre.png") bytes"
done
