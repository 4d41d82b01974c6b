#!/bin/sh
# Installs into a temporary prefix and checks the daemon's systemd user unit with systemd-analyze
# and its autostart entry with desktop-file-validate: both must pass without a word.
set -eu
build=$1
d=$(mktemp -d)
trap 'rm -rf "$d"' EXIT
cmake --install "$build" --prefix "$d/prefijo" >/dev/null
mkdir -m 700 "$d/run"
salida=$(XDG_RUNTIME_DIR="$d/run" systemd-analyze --user --man=no verify "$d/prefijo/lib/systemd/user/captura-demonio.service" 2>&1) \
  || { echo "$salida"; exit 1; }
[ -z "$salida" ] || { echo "systemd-analyze: $salida"; exit 1; }
grep -qx "ExecStart=$d/prefijo/bin/captura demonio" "$d/prefijo/lib/systemd/user/captura-demonio.service"
salida=$(desktop-file-validate "$d/prefijo/share/captura/captura-demonio.desktop" 2>&1) || { echo "$salida"; exit 1; }
[ -z "$salida" ] || { echo "desktop-file-validate: $salida"; exit 1; }
# A session that systemd runs must leave the daemon to the unit, so that the two never both start it.
grep -qx 'X-systemd-skip=true' "$d/prefijo/share/captura/captura-demonio.desktop"
