#!/bin/bash
# Builds the test documents of the electronic stamp: an invented invoice printed to PDF by headless
# Chromium with its PDF417 stamp, a scanned copy, broken files, and stamp images; and the bundled
# sample, the same invoice with its stamp signed by the key in claves/caf_76123456.pem. Run by hand.
#   tests/dte/generar.sh            everything
#   tests/dte/generar.sh muestra    only muestras/factura-electronica.pdf, the fixtures left alone

# Needs Chromium, zxing-cpp's headers (libzxing-dev), ImageMagick, poppler-utils, img2pdf, qpdf,
# OpenSSL, python3.
set -euo pipefail
cd "$(dirname "$0")"
t=$(mktemp -d)
trap 'rm -rf "$t"' EXIT

g++ -O2 -std=c++20 -o "$t/escritor" escritor_pdf417.cpp $(pkg-config --cflags --libs zxing)

# datos_ted FOLIO RANGO_DESDE MODULO EXPONENTE: the stamp's DD of the invented invoice, in
# ISO-8859-1 as printed stamps carry it; these exact bytes are what FRMT signs.
datos_ted() {
  printf '%s' "<DD><RE>76123456-0</RE><TD>33</TD><F>$1</F><FE>2024-11-08</FE>\
<RR>12345678-5</RR><RSR>JOSÉ MUÑOZ PEÑAILILLO E.I.R.L.</RSR><MNT>1487500</MNT><IT1>Diseño de catálogo otoño &amp; invierno</IT1>\
<CAF version=\"1.0\"><DA><RE>76123456-0</RE><RS>COMERCIAL ÑANDÚ LIMITADA</RS><TD>33</TD><RNG><D>$2</D><H>19000</H></RNG>\
<FA>2024-10-01</FA><RSAPK><M>$3</M><E>$4</E></RSAPK>\
<IDK>100</IDK></DA><FRMA algoritmo=\"SHA1withRSA\">Zm9saW9zIGF1dG9yaXphZG9zIHBvciBlbCBTSUkgcGFyYSBsYSBwcnVlYmEgZGUgY2FwdHVyYSBvaw==</FRMA></CAF>\
<TSTED>2024-11-08T10:15:32</TSTED></DD>" \
    | iconv -f UTF-8 -t ISO-8859-1
}

# ted FOLIO RANGO_DESDE: the fixtures' stamp payload, its key and signature invented.
ted() {
  printf '<TED version="1.0">'
  datos_ted "$1" "$2" xK3pQm8vT2hYbW5nZ0pRcU9Kd0FmR1ZqS2RsUmhYc2lPbTd2Y0F3S1pvN2VQbm1Ud0hzVWdYcTNiSkZyYQ== Aw==
  printf '<FRMT algoritmo="SHA1withRSA">%s</FRMT></TED>' \
    bGEgZmlybWEgZGVsIHRpbWJyZSBlbGVjdHJvbmljbyBkZSBlc3RhIGZhY3R1cmEgaW52ZW50YWRhIDEyMw==
}

# ted_firmado FOLIO RANGO_DESDE: the same data with the public key of our own authorisation key
# pair (its exponent is OpenSSL's 65537) and FRMT signed, RSA with SHA-1, over the DD bytes.
ted_firmado() {
  local clave=claves/caf_76123456.pem m firma
  m=$(openssl rsa -in "$clave" -noout -modulus | cut -d= -f2 |
      python3 -c 'import base64, sys; print(base64.b64encode(bytes.fromhex(sys.stdin.read().strip())).decode())')
  datos_ted "$1" "$2" "$m" AQAB > "$t/dd_firmado.bin"
  firma=$(openssl dgst -sha1 -sign "$clave" "$t/dd_firmado.bin" | base64 -w0)
  printf '<TED version="1.0">'
  cat "$t/dd_firmado.bin"
  printf '<FRMT algoritmo="SHA1withRSA">%s</FRMT></TED>' "$firma"
}

# imprimir TIMBRE.pgm SALIDA.pdf: the invoice page printed by Chromium with that stamp image.
imprimir() {
  cp factura.html "$t/"
  convert "$1" "$t/timbre_factura.png"
  chromium --headless --disable-gpu --no-first-run --disable-background-networking --disable-component-update \
    --disable-sync --user-data-dir="$t/perfil" $( [ "$(id -u)" -eq 0 ] && echo --no-sandbox ) \
    --no-pdf-header-footer --print-to-pdf="$2" "file://$t/factura.html" 2>/dev/null
}

# The bundled sample: a stamp that verifies, so the demo shows what a genuine invoice gives.
muestra() {
  ted_firmado 18734 18001 > "$t/ted_firmado.bin"
  "$t/escritor" "$t/ted_firmado.bin" 2 "$t/timbre_firmado.pgm"
  imprimir "$t/timbre_firmado.pgm" "$t/muestra.pdf"
  qpdf --linearize --object-streams=disable "$t/muestra.pdf" ../../muestras/factura-electronica.pdf
}

if [ "${1:-}" = muestra ]; then
  muestra
  exit 0
fi

ted 18734 18001 > "$t/ted.bin"
ted 18734 18801 > "$t/ted_fuera.bin"  # the folio lies below the authorised range
"$t/escritor" "$t/ted.bin" 2 "$t/timbre.pgm"
"$t/escritor" "$t/ted_fuera.bin" 2 "$t/timbre_fuera.pgm"

imprimir "$t/timbre.pgm" "$t/factura.pdf"
qpdf --linearize --object-streams=disable "$t/factura.pdf" factura.pdf

# The foot of the last page as a scan or a zoomed viewer shows it: totals, stamp and caption;
# once more from a copy whose stamp names a folio outside its authorised range.
pie() { pdftoppm -r 300 -gray -f 2 -l 2 -x 0 -y 150 -W 2480 -H 1000 -singlefile "$1" "$t/pie"; convert "$t/pie.pgm" -colors 16 "PNG8:$2"; }
pie factura.pdf timbre.png
imprimir "$t/timbre_fuera.pgm" "$t/fuera.pdf"
pie "$t/fuera.pdf" timbre_folio_fuera.png

# The same pages scanned: one-bit images at 300 DPI inside a PDF, no text layer.
pdftoppm -r 300 -mono -png factura.pdf "$t/escaneo"
img2pdf --pagesize A4 -o factura_escaneada.pdf "$t"/escaneo-*.png

# Broken files: cut short before the pages, locked with a user password, empty, not a PDF.
head -c 1200 factura.pdf > truncado.pdf
qpdf --encrypt usuario dueno 256 -- factura.pdf con_clave.pdf
: > vacio.pdf
printf 'Esto es una nota de texto, no un PDF.\n' > no_es_pdf.pdf

# Damaged inside: page 2's text operators garbled, so poppler reports errors on that page alone
# and reads it from its render, while page 1 keeps its text layer.
qpdf --qdf --object-streams=disable factura.pdf "$t/qdf.pdf"
python3 - "$t/qdf.pdf" "$t/roto.pdf" <<'PY'
import sys
s = open(sys.argv[1], 'rb').read()
i = s.index(b'stream\n', s.index(b'%% Contents for page 2')) + 7
k = s.index(b'endstream', i)
cuerpo = s[i:k].replace(b' Tj', b' Tx').replace(b' TJ', b' Tz ]').replace(b'BT', b'B@')
open(sys.argv[2], 'wb').write(s[:i] + cuerpo + s[k:])
PY
fix-qdf "$t/roto.pdf" > "$t/roto2.pdf"
qpdf --compress-streams=y --recompress-flate "$t/roto2.pdf" pagina_danada.pdf

muestra
