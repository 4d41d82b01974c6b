#!/bin/sh
# Checks the include graph of the sources: util/ includes nothing of the project outside util/, and
# no module includes, directly or through others, a module that includes it back.
set -eu
raiz=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$raiz"

# One line per include: the including module, the included module, the file.
find captura motor -name '*.h' -o -name '*.cpp' | sort | while read -r f; do
  case $f in
    motor/*) de=motor ;;
    captura/*/*) de=$(echo "$f" | cut -d/ -f2) ;;
    *) de=$(basename "$f" | sed 's/\.[^.]*$//') ;;
  esac
  sed -n 's|^#include "captura/\([^/".]*\).*|\1|p' "$f" | while read -r a; do echo "$de $a $f"; done
done | awk '
  $1 == "util" && $2 != "util" { print "util/ incluye " $2 ": " $3; mal = 1 }
  $1 != $2 {
    k = $1 SUBSEP $2
    if (!(k in arista)) arista[k] = $3
    nodo[$1] = 1; nodo[$2] = 1
  }
  END {
    for (k in arista) llega[k] = 1
    for (m in nodo) for (a in nodo) if ((a SUBSEP m) in llega) for (b in nodo) if ((m SUBSEP b) in llega) llega[a SUBSEP b] = 1
    for (k in arista) {
      split(k, p, SUBSEP)
      if ((p[2] SUBSEP p[1]) in llega) { print "ciclo entre " p[1] " y " p[2] ": " arista[k]; mal = 1 }
    }
    exit mal
  }'
