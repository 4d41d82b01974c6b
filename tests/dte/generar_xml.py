#!/usr/bin/env python3
"""Builds the signed tax-document fixtures: two folio authorisations of our own (RSA key pairs made
once with OpenSSL and kept in claves/, so the bytes stay the same), DTEs of every kind signed with
them, an envelope of three, tampered and hostile files, and PDFs whose PDF417 stamp carries a signed
stamp. Needs openssl, g++ with zxing-cpp's headers (libzxing-dev) and python3. Run by hand."""
import base64, os, subprocess, sys, tempfile, zlib

aqui = os.path.dirname(os.path.abspath(__file__))
os.chdir(aqui)
claves = os.path.join(aqui, 'claves')
salida = os.path.join(aqui, 'xml')
os.makedirs(claves, exist_ok=True)
os.makedirs(salida, exist_ok=True)
tmp = tempfile.mkdtemp()

def correr(*args, entrada=None):
    return subprocess.run(args, input=entrada, check=True, capture_output=True).stdout

# The authorisations' keys: 512 bits, as the tax office's folio authorisations use.
AUTORIZACIONES = {'76123456-0': 'caf_76123456.pem', '77654321-7': 'caf_77654321.pem'}
for archivo in AUTORIZACIONES.values():
    ruta = os.path.join(claves, archivo)
    if not os.path.exists(ruta):
        correr('openssl', 'genrsa', '-out', ruta, '512')

def publica(rut):
    ruta = os.path.join(claves, AUTORIZACIONES[rut])
    modulo = correr('openssl', 'rsa', '-in', ruta, '-noout', '-modulus').decode().strip().split('=')[1]
    return base64.b64encode(bytes.fromhex(modulo)).decode(), 'AQAB'

def firmar(rut, datos):
    return base64.b64encode(correr('openssl', 'dgst', '-sha1', '-sign', os.path.join(claves, AUTORIZACIONES[rut]),
                                   entrada=datos)).decode()

def esc(t):
    return t.replace('&', '&amp;').replace('<', '&lt;').replace('>', '&gt;').replace('"', '&quot;').replace("'", '&apos;')

EMISORES = {'76123456-0': ('COMERCIAL ÑANDÚ LIMITADA', 'Diseño gráfico e impresión'),
            '77654321-7': ('PANADERÍA LA ESPIGA SpA', 'Panadería y pastelería')}

def dd(doc, mnt=None):
    """The DD element, flat, as it is signed (text; encoded to ISO-8859-1 by the caller)."""
    rs, _ = EMISORES[doc['rut']]
    m, e = publica(doc['rut'])
    return (f"<DD><RE>{doc['rut']}</RE><TD>{doc['tipo']}</TD><F>{doc['folio']}</F><FE>{doc['fecha']}</FE>"
            f"<RR>{doc['rr']}</RR><RSR>{esc(doc['rsr'][:40])}</RSR><MNT>{doc['total'] if mnt is None else mnt}</MNT>"
            f"<IT1>{esc(doc['items'][0][0][:40])}</IT1>"
            f"<CAF version=\"1.0\"><DA><RE>{doc['rut']}</RE><RS>{esc(rs[:40])}</RS><TD>{doc['tipo']}</TD>"
            f"<RNG><D>{doc['desde']}</D><H>{doc['hasta']}</H></RNG><FA>2024-10-01</FA>"
            f"<RSAPK><M>{m}</M><E>{e}</E></RSAPK><IDK>100</IDK></DA>"
            f"<FRMA algoritmo=\"SHA1withRSA\">Zm9saW9zIGF1dG9yaXphZG9zIHBvciBlbCBTSUk=</FRMA></CAF>"
            f"<TSTED>{doc['fecha']}T10:15:32</TSTED></DD>")

def ted(doc, mnt_firmado=None, mnt_escrito=None):
    """The stamp, flat: DD signed as it stands (or signed with one MNT and written with another)."""
    firma = firmar(doc['rut'], dd(doc, mnt_firmado).encode('latin-1'))
    return f"<TED version=\"1.0\">{dd(doc, mnt_escrito)}<FRMT algoritmo=\"SHA1withRSA\">{firma}</FRMT></TED>"

def bonito(flat, sangria):
    """The same XML indented one element per line, as issuers' files usually come."""
    import re
    piezas = [p for p in re.split(r'(<[^>]+>)', flat) if p != '']
    out, nivel, i = [], sangria, 0
    while i < len(piezas):
        p = piezas[i]
        abre = p.startswith('<') and not p.startswith('</')
        if abre and i + 2 < len(piezas) and not piezas[i + 1].startswith('<') and piezas[i + 2].startswith('</'):
            out.append('  ' * nivel + p + piezas[i + 1] + piezas[i + 2])
            i += 3
        elif abre and i + 1 < len(piezas) and piezas[i + 1].startswith('</'):
            out.append('  ' * nivel + p + piezas[i + 1])
            i += 2
        elif abre:
            out.append('  ' * nivel + p)
            nivel += 1
            i += 1
        else:
            nivel -= 1
            out.append('  ' * nivel + p)
            i += 1
    return '\n'.join(out)

def documento(doc, ted_xml):
    rs, giro = EMISORES[doc['rut']]
    boleta = doc['tipo'] in (39, 41)
    emisor = (f"<RUTEmisor>{doc['rut']}</RUTEmisor><RznSocEmisor>{esc(rs)}</RznSocEmisor><GiroEmisor>{esc(giro)}</GiroEmisor>"
              if boleta else
              f"<RUTEmisor>{doc['rut']}</RUTEmisor><RznSoc>{esc(rs)}</RznSoc><GiroEmis>{esc(giro)}</GiroEmis>"
              f"<Acteco>181109</Acteco><DirOrigen>Avenida Ñuñoa 1234</DirOrigen><CmnaOrigen>Ñuñoa</CmnaOrigen>")
    tot = ''
    if doc.get('neto') is not None: tot += f"<MntNeto>{doc['neto']}</MntNeto>"
    if doc.get('exento') is not None: tot += f"<MntExe>{doc['exento']}</MntExe>"
    if doc.get('iva') is not None: tot += f"<TasaIVA>19</TasaIVA><IVA>{doc['iva']}</IVA>"
    tot += f"<MntTotal>{doc.get('total_escrito', doc['total'])}</MntTotal>"
    det = ''
    for n, (nombre, qty, prc, monto) in enumerate(doc['items'], 1):
        det += f"<Detalle><NroLinDet>{n}</NroLinDet><NmbItem>{esc(nombre)}</NmbItem>"
        if qty is not None: det += f"<QtyItem>{qty}</QtyItem>"
        if prc is not None: det += f"<PrcItem>{prc}</PrcItem>"
        det += f"<MontoItem>{monto}</MontoItem></Detalle>"
    return (f"<Documento ID=\"F{doc['folio']}T{doc['tipo']}\"><Encabezado><IdDoc><TipoDTE>{doc['tipo']}</TipoDTE>"
            f"<Folio>{doc['folio']}</Folio><FchEmis>{doc['fecha']}</FchEmis></IdDoc><Emisor>{emisor}</Emisor>"
            f"<Receptor><RUTRecep>{doc['rr']}</RUTRecep><RznSocRecep>{esc(doc['rsr'])}</RznSocRecep></Receptor>"
            f"<Totales>{tot}</Totales></Encabezado>{det}{ted_xml}<TmstFirma>{doc['fecha']}T10:15:32</TmstFirma></Documento>")

FIRMA_XML = ('<Signature xmlns="http://www.w3.org/2000/09/xmldsig#"><SignedInfo/><SignatureValue>'
             'bm8gZXMgdW5hIGZpcm1hIGRlIHZlcmRhZA==</SignatureValue></Signature>')

def dte(doc, ted_xml=None, espacio=True):
    xmlns = ' xmlns="http://www.sii.cl/SiiDte"' if espacio else ''
    return f"<DTE{xmlns} version=\"1.0\">{documento(doc, ted_xml or ted(doc))}{FIRMA_XML}</DTE>"

def escribir(nombre, cuerpo, decl=True):
    texto = ('<?xml version="1.0" encoding="ISO-8859-1"?>\n' if decl else '') + bonito(cuerpo, 0) + '\n'
    with open(os.path.join(salida, nombre), 'wb') as f:
        f.write(texto.encode('latin-1'))

RECEPTOR = ('12345678-5', 'JOSÉ MUÑOZ PEÑAILILLO E.I.R.L.')
FACTURA = dict(rut='76123456-0', tipo=33, folio=18734, fecha='2024-11-08', rr=RECEPTOR[0], rsr=RECEPTOR[1],
               desde=18001, hasta=19000, neto=1250000, iva=237500, total=1487500,
               items=[('Diseño de catálogo otoño & invierno', 1, 450000, 450000),
                      ('Fotografía de productos, sesión de media jornada', 2, 120000, 240000),
                      ('Impresión de catálogo a color, 24 páginas', 500, 700, 350000),
                      ('Corrección de estilo y traducción al inglés', 1, 90000, 90000),
                      ('Adaptación de piezas para redes sociales', 4, 25000, 100000),
                      ('Despacho a regiones (Ñuble y Biobío)', 1, 20000, 20000)])
DOCS = {
    33: FACTURA,
    34: dict(FACTURA, tipo=34, folio=512, desde=1, hasta=1000, neto=None, iva=None, exento=300000, total=300000,
             fecha='2024-11-12', items=[('Curso de tipografía "básica" <8 horas>', 1, 300000, 300000)]),
    39: dict(rut='77654321-7', tipo=39, folio=90211, fecha='2024-11-09', rr='66666666-6', rsr='Consumidor final',
             desde=90001, hasta=99999, neto=None, iva=None, total=5980,
             items=[('Marraqueta', '1.5', '1990.00', 2985), ('Queque de naranja', 1, 2995, 2995)]),
    41: dict(rut='77654321-7', tipo=41, folio=311, fecha='2024-11-10', rr='66666666-6', rsr='Consumidor final',
             desde=1, hasta=500, neto=None, iva=None, exento=1500, total=1500, items=[('Huevos de campo', 6, 250, 1500)]),
    46: dict(FACTURA, tipo=46, folio=77, desde=1, hasta=200, fecha='2024-11-13', neto=84034, iva=15966, total=100000,
             items=[('Cartón reciclado', '120.5', None, 84034)]),
    56: dict(FACTURA, tipo=56, folio=2201, desde=2001, hasta=3000, fecha='2024-11-20', neto=10000, iva=1900, total=11900,
             items=[('Intereses por pago atrasado de la factura 18734', None, None, 10000)]),
    61: dict(FACTURA, tipo=61, folio=4410, desde=4001, hasta=5000, fecha='2024-11-21', neto=20000, iva=3800, total=23800,
             items=[('Anula despacho a regiones de la factura 18734', 1, 20000, 20000)]),
}

for tipo, doc in DOCS.items():
    escribir(f'dte_{tipo}.xml', dte(doc))

# An envelope of three documents, with its cover.
caratula = ('<Caratula version="1.0"><RutEmisor>76123456-0</RutEmisor><RutEnvia>11111111-1</RutEnvia>'
            '<RutReceptor>12345678-5</RutReceptor><FchResol>2014-08-22</FchResol><NroResol>80</NroResol>'
            '<TmstFirmaEnv>2024-11-21T12:00:00</TmstFirmaEnv><SubTotDTE><TpoDTE>33</TpoDTE><NroDTE>1</NroDTE></SubTotDTE></Caratula>')
envio = ('<EnvioDTE xmlns="http://www.sii.cl/SiiDte" version="1.0"><SetDTE ID="SetDoc">' + caratula +
         ''.join(f'<DTE version="1.0">{documento(DOCS[t], ted(DOCS[t]))}</DTE>' for t in (33, 56, 61)) +
         '</SetDTE>' + FIRMA_XML + '</EnvioDTE>')
escribir('envio_tres.xml', envio)

# The total raised after signing, in the stamp and in the totals alike: the signature fails.
alterado = dict(FACTURA, total=1587500)
escribir('mnt_alterado.xml', dte(alterado, ted(FACTURA, mnt_firmado=1487500, mnt_escrito=1587500)))
# The XML's totals edited, the stamp left alone: a discrepancy.
escribir('total_distinto.xml', dte(dict(FACTURA, total_escrito=1587500)))

# Hostile and broken files.
def crudo(nombre, texto):
    with open(os.path.join(salida, nombre), 'wb') as f:
        f.write(texto.encode('latin-1'))
crudo('entidad_externa.xml', '<?xml version="1.0" encoding="ISO-8859-1"?>\n<!DOCTYPE DTE [<!ENTITY secreto SYSTEM "file:///etc/passwd">]>\n'
      '<DTE xmlns="http://www.sii.cl/SiiDte" version="1.0"><Documento><Encabezado><Emisor><RznSoc>&secreto;</RznSoc></Emisor></Encabezado></Documento></DTE>\n')
risa = '<!ENTITY lol "lol">' + ''.join(f'<!ENTITY lol{i} "{("&lol" + (str(i - 1) if i > 1 else "") + ";") * 10}">' for i in range(1, 10))
crudo('mil_millones.xml', f'<?xml version="1.0"?>\n<!DOCTYPE DTE [{risa}]>\n<DTE><Documento>&lol9;</Documento></DTE>\n')
with open(os.path.join(salida, 'dte_33.xml'), 'rb') as f:
    completo = f.read()
with open(os.path.join(salida, 'truncado.xml'), 'wb') as f:
    f.write(completo[:len(completo) // 2])
crudo('no_es_dte.xml', '<?xml version="1.0" encoding="UTF-8"?>\n<factura><total>1000</total></factura>\n')
crudo('utf7.xml', '<?xml version="1.0" encoding="UTF-7"?>\n+ADw-DTE+AD4-+ADw-/DTE+AD4-\n')
crudo('sin_total.xml', '<?xml version="1.0" encoding="ISO-8859-1"?>\n' +
      dte(DOCS[33]).replace('<MntTotal>1487500</MntTotal>', '') + '\n')
crudo('profundo.xml', '<?xml version="1.0"?>\n<DTE>' + '<a>' * 200 + '</a>' * 200 + '</DTE>\n')

# PDFs: the invoice's text layer and a PDF417 stamp of the signed TED; once more with the printed
# total raised over the same stamp.
escritor = os.path.join(tmp, 'escritor')
subprocess.run(['g++', '-O2', '-std=c++20', '-o', escritor, 'escritor_pdf417.cpp'] +
               correr('pkg-config', '--cflags', '--libs', 'zxing').decode().split(), check=True)
ted_bin = os.path.join(tmp, 'ted.bin')
with open(ted_bin, 'wb') as f:
    f.write(ted(FACTURA).encode('latin-1'))
# The same stamp flat, as a barcode carries it, for the signature's unit tests.
with open('ted_firmado.bin', 'wb') as f:
    f.write(ted(FACTURA).encode('latin-1'))
pgm = os.path.join(tmp, 'timbre.pgm')
subprocess.run([escritor, ted_bin, '2', pgm], check=True)
with open(pgm, 'rb') as f:
    datos = f.read()
cabeza = datos.split(b'\n', 3)
ancho, alto = map(int, cabeza[1].split())
pixeles = cabeza[3]

def pdf(nombre, total_impreso):
    lineas = ['COMERCIAL ÑANDÚ LIMITADA', 'R.U.T.: 76.123.456-0', 'FACTURA ELECTRÓNICA', 'N° 18734',
              'S.I.I. - SANTIAGO ORIENTE', 'Fecha de emisión: 08 de noviembre de 2024',
              'Señor(es): JOSÉ MUÑOZ PEÑAILILLO E.I.R.L.', 'R.U.T.: 12.345.678-5']
    for nombre_item, qty, prc, monto in FACTURA['items']:
        lineas.append(f'{qty} {nombre_item} $ {prc:,} $ {monto:,}'.replace(',', '.'))
    lineas += ['Monto Neto $ 1.250.000', 'IVA 19% $ 237.500', f'Total $ {total_impreso:,}'.replace(',', '.')]
    contenido = 'BT /F1 10 Tf 50 800 Td 14 TL\n'
    for l in lineas:
        contenido += '(' + l.replace('\\', '\\\\').replace('(', '\\(').replace(')', '\\)') + ') Tj T*\n'
    contenido += 'ET\n'
    ancho_pt, alto_pt = ancho * 0.5, alto * 0.5
    contenido += f'q {ancho_pt:.2f} 0 0 {alto_pt:.2f} 50 200 cm /Im1 Do Q\n'
    contenido += 'BT /F1 8 Tf 50 185 Td 10 TL (Timbre Electrónico SII) Tj T* (Res. 80 de 2014) Tj T* (Verifique documento: www.sii.cl) Tj ET\n'
    flujo = contenido.encode('latin-1')
    imagen = zlib.compress(pixeles)
    objetos = [
        b'<< /Type /Catalog /Pages 2 0 R >>',
        b'<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
        b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 4 0 R >> /XObject << /Im1 6 0 R >> >> /Contents 5 0 R >>',
        b'<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>',
        b'<< /Length %d >>\nstream\n' % len(flujo) + flujo + b'\nendstream',
        b'<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode /Length %d >>\nstream\n' % (ancho, alto, len(imagen)) + imagen + b'\nendstream',
    ]
    out = b'%PDF-1.4\n%\xe2\xe3\xcf\xd3\n'
    posiciones = []
    for i, o in enumerate(objetos, 1):
        posiciones.append(len(out))
        out += b'%d 0 obj\n' % i + o + b'\nendobj\n'
    xref = len(out)
    out += b'xref\n0 %d\n0000000000 65535 f \n' % (len(objetos) + 1)
    for p in posiciones:
        out += b'%010d 00000 n \n' % p
    out += b'trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n' % (len(objetos) + 1, xref)
    with open(os.path.join(aqui, nombre), 'wb') as f:
        f.write(out)

pdf('factura_firmada.pdf', 1487500)
pdf('total_alterado.pdf', 1587500)

# The sample beside the bundled PDF: the invoice as its XML.
with open(os.path.join(salida, 'dte_33.xml'), 'rb') as f:
    muestra = f.read()
with open(os.path.join(aqui, '..', '..', 'muestras', 'factura-electronica.xml'), 'wb') as f:
    f.write(muestra)
