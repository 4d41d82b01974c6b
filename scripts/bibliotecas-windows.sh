#!/bin/sh
# Builds the Windows libraries that captura.exe links, from Debian's source packages of the versions
# this machine's Linux build uses: scripts/bibliotecas-windows.sh PREFIX (CI's Windows step runs it).
# SQLite with FTS5, PCRE2 with JIT and a lean ICU are static; libcurl is a DLL over Schannel, since
# the agent loads it at run time. A prefix already built from the same versions and recipe is kept.
set -eu
prefijo=${1:?"Uso: $0 PREFIJO"}
triplete=x86_64-w64-mingw32
cc=$triplete-gcc-posix
cxx=$triplete-g++-posix
hilos=$(nproc)

# The source package and version of each library, those of the Linux build's headers.
version() { dpkg-query -W -f '${source:Package}=${source:Version}' "$1"; }
fuentes="$(version libsqlite3-dev) $(version libpcre2-dev) $(version libicu-dev) $(version libcurl4-openssl-dev)"
# The recipe below is part of what was built: changing it builds again.
receta=$(sed -n '/^# --- receta ---$/,$p' "$0" | sha256sum | cut -c1-16)
sello="$fuentes receta=$receta"
# One build at a time per prefix; a second run waits, then finds the first one's.
mkdir -p "$(dirname "$prefijo")"
exec 9>"$prefijo.cerrojo"
flock 9
if [ -f "$prefijo/sello" ] && [ "$(cat "$prefijo/sello")" = "$sello" ]; then
  exit 0
fi
echo "Construyendo las bibliotecas de Windows en $prefijo: $fuentes"

obra=$(mktemp -d "${TMPDIR:-/tmp}/captura-bibliotecas.XXXXXX")
trap 'rm -rf "$obra"' EXIT
nuevo="$prefijo.nuevo"
rm -rf "$nuevo"
mkdir -p "$nuevo/include" "$nuevo/lib/pkgconfig" "$nuevo/bin"

# apt of this build only, reading the source lines of the machine's own mirrors: /etc stays as it is.
mkdir -p "$obra/apt/fuentes" "$obra/apt/listas/partial" "$obra/apt/cache/archives/partial" "$obra/apt/pref"
for f in /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] && sed 's/^Types:.*/Types: deb-src/' "$f" >"$obra/apt/fuentes/$(basename "$f")"
done
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [ -f "$f" ] && sed -n 's/^deb \(.*\)/deb-src \1/p' "$f" >"$obra/apt/fuentes/$(basename "$f")"
done
cat >"$obra/apt/apt.conf" <<EOF
Dir::Etc::sourcelist "/dev/null";
Dir::Etc::sourceparts "$obra/apt/fuentes";
Dir::Etc::preferencesparts "$obra/apt/pref";
Dir::State::lists "$obra/apt/listas";
Dir::Cache "$obra/apt/cache";
APT::Sandbox::User "root";
EOF
export APT_CONFIG="$obra/apt/apt.conf"
mkdir "$obra/src"
cd "$obra/src"
registro="$obra/apt.log"
# shellcheck disable=SC2086
if ! { apt-get update -q && apt-get source -q $fuentes; } >"$registro" 2>&1; then
  cat "$registro"
  echo "No se pudieron bajar las fuentes de $fuentes: si el espejo ya tiene versiones más nuevas," \
    "sudo apt-get upgrade iguala las de esta máquina." >&2
  exit 1
fi
unset APT_CONFIG

# --- receta ---

sqlite() {
  cd "$obra/src"/sqlite3-*/
  # Cross-configuring SQLite's own tree fails: the amalgamation is made on this machine, then
  # compiled for Windows alone.
  mkdir anfitrion && cd anfitrion
  ../configure --disable-tcl --disable-readline >/dev/null
  make sqlite3.c sqlite3.h >/dev/null
  $cc -O2 -DSQLITE_ENABLE_FTS5 -DSQLITE_THREADSAFE=1 -DSQLITE_OMIT_LOAD_EXTENSION -c sqlite3.c -o sqlite3.o
  $triplete-ar rcs "$nuevo/lib/libsqlite3.a" sqlite3.o
  cp sqlite3.h "$nuevo/include/"
  version=$(cat ../VERSION)
  printf 'prefix=%s\nName: SQLite\nDescription: SQLite\nVersion: %s\nCflags: -I${prefix}/include\nLibs: -L${prefix}/lib -lsqlite3\n' \
    "$prefijo" "$version" >"$nuevo/lib/pkgconfig/sqlite3.pc"
}

pcre2() {
  cd "$obra/src"/pcre2-*/
  ./configure --host=$triplete CC=$cc --prefix="$prefijo" --disable-shared --enable-static --enable-jit \
    --disable-pcre2grep-jit --disable-pcre2-16 --disable-pcre2-32 >/dev/null
  make -j"$hilos" libpcre2-8.la >/dev/null
  cp .libs/libpcre2-8.a "$nuevo/lib/"
  cp src/pcre2.h "$nuevo/include/"
  version=$(sed -n 's/^PACKAGE_VERSION=.\(.*\).$/\1/p' configure)
  printf 'prefix=%s\nName: libpcre2-8\nDescription: PCRE2\nVersion: %s\nCflags: -I${prefix}/include -DPCRE2_STATIC\nLibs: -L${prefix}/lib -lpcre2-8\n' \
    "$prefijo" "$version" >"$nuevo/lib/pkgconfig/libpcre2-8.pc"
}

icu() {
  cd "$obra/src"/icu-*/source
  # Only the common library: the agent normalizes, lower-cases and asks character properties, and
  # uses neither the formatting library nor the converters on Windows.
  mkdir objetos && cd objetos
  ls ../common/*.cpp | xargs -P "$hilos" -n 10 $cxx -O2 -std=c++17 -DU_STATIC_IMPLEMENTATION -DU_COMMON_IMPLEMENTATION \
    -DU_ATTRIBUTE_DEPRECATED= -I../common -c
  $triplete-ar rcs "$nuevo/lib/libicuuc.a" ./*.o
  # The data reduced to the normalization tables it reads (a few dozen KB instead of 30 MB).
  cd ..
  mayor=$(sed -n 's/^#define U_ICU_VERSION_MAJOR_NUM \([0-9]*\).*/\1/p' common/unicode/uvernum.h)
  mkdir datos && cd datos
  cp ../data/in/nfc.nrm ../data/in/nfkc.nrm .
  printf 'nfc.nrm\nnfkc.nrm\n' >lista.txt
  icupkg -tl -s . -a lista.txt new "icudt${mayor}l.dat"
  genccode -a gcc-mingw64 -e "icudt${mayor}" "icudt${mayor}l.dat" >/dev/null
  $cc -c ./*.S -o datos.o
  $triplete-ar rcs "$nuevo/lib/libicudata.a" datos.o
  mkdir -p "$nuevo/include/unicode"
  cp ../common/unicode/*.h "$nuevo/include/unicode/"
  version=$(sed -n 's/^#define U_ICU_VERSION "\(.*\)".*/\1/p' ../common/unicode/uvernum.h)
  printf 'prefix=%s\nName: icu-uc\nDescription: ICU\nVersion: %s\nCflags: -I${prefix}/include -DU_STATIC_IMPLEMENTATION\nLibs: -L${prefix}/lib -licuuc -licudata\n' \
    "$prefijo" "$version" >"$nuevo/lib/pkgconfig/icu-uc.pc"
}

curl() {
  cd "$obra/src"/curl-*/
  # Without the pthread header the DLL would import MinGW's libwinpthread-1.dll; HTTP over
  # Schannel is all the agent speaks.
  ./configure --host=$triplete CC=$cc --prefix="$prefijo" --enable-shared --disable-static --with-schannel \
    ac_cv_header_pthread_h=no --without-zlib --without-brotli --without-zstd --without-libpsl --without-libidn2 \
    --without-nghttp2 --without-librtmp --without-libssh2 --disable-ldap --disable-ftp --disable-file --disable-dict \
    --disable-gopher --disable-imap --disable-mqtt --disable-pop3 --disable-rtsp --disable-smb --disable-smtp \
    --disable-telnet --disable-tftp --disable-manual --disable-docs >/dev/null
  make -j"$hilos" -C lib >/dev/null
  cp lib/.libs/libcurl-4.dll "$nuevo/bin/"
}

# Each library builds in its own job, which stops at its first failure; a failed one's log is shown.
trabajos=""
for b in sqlite pcre2 icu curl; do
  (set -e; "$b") >"$obra/$b.log" 2>&1 &
  trabajos="$trabajos $b:$!"
done
fallo=0
for t in $trabajos; do
  if ! wait "${t#*:}"; then
    echo "Falló la construcción de ${t%%:*}:" >&2
    tail -n 40 "$obra/${t%%:*}.log" >&2
    fallo=1
  fi
done
[ "$fallo" -eq 0 ]
echo "$sello" >"$nuevo/sello"
rm -rf "$prefijo"
mv "$nuevo" "$prefijo"
