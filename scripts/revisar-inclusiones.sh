#!/bin/sh
# Checks the include graph of the sources against the module table of ARCHITECTURE.md, the one list
# of what each module may include: every #include "captura/…" outside its module's row fails, and so
# does a module without a row or a cycle between two modules.
set -eu
raiz=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$raiz"

# One line per include: the including module, the included module, the file, the header. The first lines give
# the table, one "fila MODULE ALLOWED..." per module named in it.
{
  awk '
    /^\| Module \| Includes \|/ { dentro = 1; next }
    dentro && !/^\|/ { exit }
    dentro && /^\|---/ { next }
    dentro {
      split($0, celda, "|")
      modulos = ""; permitidos = ""
      resto = celda[2]
      while (match(resto, /`[a-z_]+\/?`/)) { modulos = modulos " " substr(resto, RSTART + 1, RLENGTH - 2); resto = substr(resto, RSTART + RLENGTH) }
      resto = celda[3]
      while (match(resto, /`[a-z_]+\/?`/)) { permitidos = permitidos " " substr(resto, RSTART + 1, RLENGTH - 2); resto = substr(resto, RSTART + RLENGTH) }
      gsub(/\//, "", permitidos)
      n = split(modulos, m, " ")
      for (i = 1; i <= n; i++) print "fila " m[i] permitidos
    }' ARCHITECTURE.md
  find captura motor paquete lector_timbre -name '*.h' -o -name '*.cpp' | sort | while read -r f; do
    case $f in
      captura/*/*) de=$(echo "$f" | cut -d/ -f2) ;;
      captura/*) de=$(basename "$f" | sed 's/\.[^.]*$//') ;;
      *) de=$(echo "$f" | cut -d/ -f1) ;;
    esac
    sed -n 's|^[[:space:]]*#[[:space:]]*include[[:space:]]*"\(captura/\([^/".]*\)[^"]*\)".*|\2 \1|p' "$f" |
      while read -r a cabecera; do echo "$de $a $f $cabecera"; done
    echo "existe $de $f"
  done
} | awk '
  $1 == "fila" {
    fila[$2] = 1
    # Every module may use util and its own files.
    puede[$2 SUBSEP $2] = 1
    puede[$2 SUBSEP "util"] = 1
    for (i = 3; i <= NF; i++) puede[$2 SUBSEP $i] = 1
    next
  }
  $1 == "existe" {
    if (!($2 in fila) && !($2 in avisado)) {
      print "el módulo " $2 " no tiene fila en la tabla de módulos de ARCHITECTURE.md: " $3
      avisado[$2] = 1; mal = 1
    }
    next
  }
  {
    if (($1 in fila) && !(($1 SUBSEP $2) in puede)) {
      print $3 " incluye " $4 ", que la fila de " $1 " en ARCHITECTURE.md no permite"
      mal = 1
    }
    if ($1 != $2) {
      k = $1 SUBSEP $2
      if (!(k in arista)) arista[k] = $3
      nodo[$1] = 1; nodo[$2] = 1
    }
  }
  END {
    if (length(fila) == 0) { print "ARCHITECTURE.md no tiene la tabla de módulos (| Module | Includes |)"; exit 1 }
    for (k in arista) llega[k] = 1
    for (m in nodo) for (a in nodo) if ((a SUBSEP m) in llega) for (b in nodo) if ((m SUBSEP b) in llega) llega[a SUBSEP b] = 1
    for (k in arista) {
      split(k, p, SUBSEP)
      if ((p[2] SUBSEP p[1]) in llega) { print "ciclo entre " p[1] " y " p[2] ": " arista[k]; mal = 1 }
    }
    exit mal
  }'
