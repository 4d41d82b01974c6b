#!/bin/sh
# Installs the package on this machine, runs it as a person would, removes it, and checks that
# every file it brought went with it while the person's data folder stayed. Root only (skip: 77).
set -eu
deb=$(ls "$1"/captura_*.deb)
[ "$(id -u)" -eq 0 ] || { echo "Se omite: instalar un paquete pide ser root."; exit 77; }
if dpkg-query -W -f='${Status}' captura 2>/dev/null | grep -q 'installed'; then
  echo "Se omite: ya hay un paquete captura instalado, y esta prueba no lo toca."
  exit 77
fi
for f in /usr/bin/captura /usr/lib/captura /usr/share/captura; do
  [ ! -e "$f" ] && [ ! -L "$f" ] || { echo "Se omite: $f ya existe sin paquete, y esta prueba no lo pisa."; exit 77; }
done

d=$(mktemp -d)
instalado=""
quitar() { apt-get remove -y -q -o DPkg::Lock::Timeout=300 captura >"$d/remove.log" 2>&1 || { cat "$d/remove.log"; return 1; }; }
limpiar() {
  [ -z "$instalado" ] || quitar || true
  rm -rf "$d"
}
trap limpiar EXIT
falla() { echo "FALLA: $*"; exit 1; }

# apt waits for a dpkg that someone else is running, where dpkg alone would refuse at once.
cp "$deb" "$d/captura.deb"
chmod 755 "$d"
apt-get install -y -q --no-install-recommends -o DPkg::Lock::Timeout=300 "$d/captura.deb" >"$d/install.log" 2>&1 \
  || { cat "$d/install.log"; falla "no se instaló"; }
instalado=1
archivos=$(dpkg -L captura)

# An ordinary run, in a home of its own.
mkdir -p "$d/casa/.qv-captura"
echo "no tocar" >"$d/casa/.qv-captura/nota"
env -i PATH=/usr/bin:/bin HOME="$d/casa" CAPTURA_DIR_DATOS="$d/casa/.qv-captura" LANG=C.UTF-8 captura estado >"$d/estado.txt" 2>&1 || { cat "$d/estado.txt"; falla "captura estado falló"; }
grep -q "memoria.db" "$d/estado.txt" || falla "captura estado no dice dónde guarda"
[ "$(readlink -f "$(command -v captura)")" = /usr/lib/captura/captura ] || falla "captura no es el del paquete"
if grep -rqs '^path-exclude=/usr/share/man' /etc/dpkg/dpkg.cfg.d; then
  echo "El dpkg de esta máquina no instala páginas de manual: no se prueba man captura."
else
  [ "$(man -w captura)" = /usr/share/man/man1/captura.1.gz ] || falla "man no encuentra la página"
fi
bash -c '. /usr/share/bash-completion/bash_completion && __load_completion captura && complete -p captura' 2>&1 \
  | grep -q -- '-F _captura captura' || falla "bash-completion no carga la terminación"
mkdir -m 700 "$d/run"
salida=$(XDG_RUNTIME_DIR="$d/run" systemd-analyze --user --man=no verify /usr/lib/systemd/user/captura-demonio.service 2>&1) \
  || falla "systemd-analyze: $salida"
[ -z "$salida" ] || falla "systemd-analyze: $salida"

quitar || falla "no se quitó"
instalado=""
for f in $archivos; do
  # Folders shared with other packages stay; everything the package alone brought goes.
  if [ -d "$f" ] && [ ! -L "$f" ]; then
    dpkg -S "$f" >/dev/null 2>&1 || [ ! -e "$f" ] || falla "quedó la carpeta $f"
  else
    [ ! -e "$f" ] && [ ! -L "$f" ] || falla "quedó $f"
  fi
done
[ "$(cat "$d/casa/.qv-captura/nota")" = "no tocar" ] || falla "se tocó la carpeta de datos"
[ -f "$d/casa/.qv-captura/memoria.db" ] || falla "se borró el archivo de capturas"
echo "Instalado, usado y quitado sin dejar nada."
