#!/bin/sh
# Installs the Debian packages that building, running and testing captura need, only those missing.
# This is the single list of the project's dependencies; README.md and .ci/run go through it.
set -eu

PAQUETES="
build-essential cmake pkg-config git
libsqlite3-dev libicu-dev libpcre2-dev nlohmann-json3-dev
libcurl4-openssl-dev libtesseract-dev libleptonica-dev libpq-dev libx11-dev libpng-dev libdbus-1-dev
tesseract-ocr tesseract-ocr-spa tesseract-ocr-eng
libzxing-dev poppler-utils
libgtest-dev libbenchmark-dev libcpp-httplib-dev
postgresql xvfb openbox xdotool x11-utils imagemagick
clang libclang-rt-14-dev
file lintian systemd dbus-daemon desktop-file-utils man-db bash-completion zsh
"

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
$sudo apt-get update -q
# shellcheck disable=SC2086
$sudo apt-get install -y -q --no-install-recommends $faltan
