#!/bin/sh
# Runs lintian on the package: any error fails; warnings and notes are printed for the record.
set -eu
deb=$(ls "$1"/captura_*.deb)
r=0
salida=$(lintian --tag-display-limit 0 --display-info --fail-on error "$deb" 2>&1) || r=$?
printf '%s\n' "$salida" | grep -v 'root privileges' || true
# Debian's hardening, which only the pedantic and informational tags report.
endurecimiento=$(lintian --pedantic -I --tag-display-limit 0 "$deb" 2>&1 | grep -E 'hardening-no-(bindnow|fortify-functions|relro|pie)' || true)
if [ -n "$endurecimiento" ]; then
  printf 'FALLA: sin el endurecimiento de Debian:\n%s\n' "$endurecimiento"
  r=1
fi
exit $r
