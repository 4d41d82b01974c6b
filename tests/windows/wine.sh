#!/bin/sh
# Runs a Windows program of the tests under Wine: wine.sh WINE WINESERVER PROGRAM ARGS...
# One persistent wineserver serves the whole run (the cleanup test stops it): a server that
# stopped between two tests would cost the next one seconds to start again.
set -eu
wine=$1 servidor=$2
shift 2
mkdir -p "$WINEPREFIX"
(
  flock 9
  # The prefix is made once, by an ordinary server that ends with it: a persistent one never
  # lets the first start finish.
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    "$wine" wineboot.exe --init </dev/null >/dev/null 2>&1 9>&-
    # Windows 10, the oldest system served: Wine's default prefix says Windows 7.
    "$wine" winecfg.exe -v win10 </dev/null >/dev/null 2>&1 9>&-
    "$servidor" -w
  fi
  "$servidor" -p </dev/null >/dev/null 2>&1 9>&- || true
) 9>"$WINEPREFIX.cerrojo"
# The system services that a program of a new session starts inherit its output and outlive it:
# the test runner, which reads the output to its end, must see only this script's.
salida=$(mktemp) error=$(mktemp)
trap 'rm -f "$salida" "$error"' EXIT
estado=0
"$wine" "$@" </dev/null >"$salida" 2>"$error" 9>&- || estado=$?
cat "$salida"
cat "$error" >&2
exit "$estado"
