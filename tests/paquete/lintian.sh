#!/bin/sh
# Runs lintian on the package: any error fails; warnings and notes are printed for the record.
set -eu
deb=$(ls "$1"/captura_*.deb)
r=0
salida=$(lintian --tag-display-limit 0 --display-info --fail-on error "$deb" 2>&1) || r=$?
printf '%s\n' "$salida" | grep -v 'root privileges' || true
exit $r
