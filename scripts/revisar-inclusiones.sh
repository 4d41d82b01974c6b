#!/bin/sh
# Checks the include graph of the sources against the module table of ARCHITECTURE.md, the one list
# of what each module may include: every #include "captura/…" outside its module's row fails, and so
# does a source whose module has no row, or a cycle between two modules.
set -eu
raiz=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$raiz"

# One awk reads the table, then every source; a file's module is its folder under captura/ (or the
# header's name beside them), or its top folder elsewhere.
# shellcheck disable=SC2046
awk '
  FILENAME == "ARCHITECTURE.md" {
    if ($0 ~ /^\| Module \| Includes \|/) { dentro = 1; next }
    if (!dentro || $0 ~ /^\|---/) next
    if ($0 !~ /^\|/) { dentro = 0; nextfile }
    split($0, celda, "|")
    n = 0; resto = celda[2]
    while (match(resto, /`[a-z_]+`/)) { m[++n] = substr(resto, RSTART + 1, RLENGTH - 2); resto = substr(resto, RSTART + RLENGTH) }
    for (i = 1; i <= n; i++) {
      fila[m[i]] = 1
      # Every module may use util and its own files.
      puede[m[i] SUBSEP m[i]] = 1
      puede[m[i] SUBSEP "util"] = 1
      resto = celda[3]
      while (match(resto, /`[a-z_]+\/?`/)) {
        a = substr(resto, RSTART + 1, RLENGTH - 2); sub(/\/$/, "", a)
        puede[m[i] SUBSEP a] = 1
        resto = substr(resto, RSTART + RLENGTH)
      }
    }
    next
  }
  FNR == 1 {
    k = split(FILENAME, parte, "/")
    if (parte[1] == "captura" && k > 2) de = parte[2]
    else if (parte[1] == "captura") { de = parte[2]; sub(/\.[^.]*$/, "", de) }
    else de = parte[1]
    if (!(de in fila) && !(de in avisado)) {
      print "el módulo " de " no tiene fila en la tabla de módulos de ARCHITECTURE.md: " FILENAME
      avisado[de] = 1; mal = 1
    }
  }
  /^[[:space:]]*#[[:space:]]*include[[:space:]]*"captura\// {
    cabecera = $0
    sub(/^[^"]*"/, "", cabecera); sub(/".*/, "", cabecera)
    a = cabecera; sub(/^captura\//, "", a); sub(/[\/.].*/, "", a)
    if ((de in fila) && !((de SUBSEP a) in puede)) {
      print FILENAME " incluye " cabecera ", que la fila de " de " en ARCHITECTURE.md no permite"
      mal = 1
    }
    if (de != a) {
      if (!((de SUBSEP a) in arista)) arista[de SUBSEP a] = FILENAME
      nodo[de] = 1; nodo[a] = 1
    }
  }
  END {
    if (length(fila) == 0) { print "ARCHITECTURE.md no tiene la tabla de módulos (| Module | Includes |)"; exit 1 }
    for (k in arista) llega[k] = 1
    for (m2 in nodo) for (x in nodo) if ((x SUBSEP m2) in llega) for (y in nodo) if ((m2 SUBSEP y) in llega) llega[x SUBSEP y] = 1
    for (k in arista) {
      split(k, p, SUBSEP)
      if ((p[2] SUBSEP p[1]) in llega) { print "ciclo entre " p[1] " y " p[2] ": " arista[k]; mal = 1 }
    }
    exit mal
  }' $( [ -f ARCHITECTURE.md ] && echo ARCHITECTURE.md ) \
  $(find captura motor paquete lector_timbre -name '*.h' -o -name '*.cpp' | sort)
