#!/bin/sh
# Installs the Debian packages that building, running and testing captura need, only those missing.
# This is the single list of the project's dependencies; README.md and .ci/run go through it.
# With --windows it adds what the Windows cross-build and its run under Wine need.
set -eu

PAQUETES="
build-essential cmake pkg-config git
libsqlite3-dev libicu-dev libpcre2-dev nlohmann-json3-dev
libcurl4-openssl-dev libtesseract-dev libleptonica-dev libpq-dev libx11-dev libpng-dev libdbus-1-dev
tesseract-ocr tesseract-ocr-spa tesseract-ocr-eng tesseract-ocr-osd
libzxing-dev poppler-utils
libgtest-dev libbenchmark-dev libcpp-httplib-dev
postgresql xvfb openbox xdotool x11-utils imagemagick
clang libclang-rt-14-dev
file lintian systemd dbus-daemon desktop-file-utils man-db bash-completion zsh
"
PAQUETES_WINDOWS="g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix wine64"
if [ "${1:-}" = "--windows" ]; then PAQUETES="$PAQUETES $PAQUETES_WINDOWS"; fi

faltan=""
for p in $PAQUETES; do
  if ! dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    faltan="$faltan $p"
  fi
done
[ -z "$faltan" ] && exit 0

echo "Instalando:$faltan"
if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
registro=$(mktemp)
trap 'rm -f "$registro"' EXIT
# apt's progress is shown only when something fails.
# shellcheck disable=SC2086
if ! { $sudo apt-get update -q && $sudo apt-get install -y -q --no-install-recommends $faltan; } >"$registro" 2>&1; then
  cat "$registro"
  exit 1
fi
