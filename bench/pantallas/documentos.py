# The documents shown inside the screens (invoice, fee receipt, sales receipt, transfer voucher,
# contract, tender, thermal ticket), each as HTML with its regions and the data a reader must find.
from comun import (CALLES, COMUNAS, EMPRESAS, GIROS, MESES, NOMBRES, BANCOS, e, fecha, fecha_texto, miles,
                   monto, pesos, rut, rut_normal)

PRODUCTOS = [("Tornillo autorroscante 8x1\" (caja 100)", 4590), ("Pintura látex blanca 1 gl", 18990),
             ("Servicio de mantención mensual", 250000), ("Licencia software contable anual", 480000),
             ("Cable eléctrico 2,5 mm (rollo 100 m)", 45990), ("Resma papel carta 75 g", 4290),
             ("Arriendo de grúa horquilla (día)", 95000), ("Cemento especial 25 kg", 6490),
             ("Toner impresora láser negro", 62990), ("Horas de consultoría", 45000),
             ("Flete Santiago - Rancagua", 120000), ("Guantes de seguridad (par)", 3990)]


def timbre_pdf417(rng, columnas=68, filas=22, modulo=3):
    """The tax stamp as printed: a PDF417 symbol, here random modules between start and stop bars."""
    celdas = []
    for f in range(filas):
        for c in range(columnas):
            borde = c < 4 or c >= columnas - 4
            if (borde and c % 2 == 0) or (not borde and rng.random() < 0.5):
                celdas.append(f'<rect x="{c * modulo}" y="{f * modulo}" width="{modulo}" height="{modulo}"/>')
    ancho, alto = columnas * modulo, filas * modulo
    return (f'<svg width="{ancho}" height="{alto}" viewBox="0 0 {ancho} {alto}" style="display:block;margin:0 auto 4px" '
            f'shape-rendering="crispEdges">{"".join(celdas)}</svg>')


def factura(r, rng, variante="a", fuente="'Liberation Sans',sans-serif", tamano=12):
    """An electronic invoice as the tax office prints it. Gives (html, rut emisor, total)."""
    emisor, receptor = rng.sample(EMPRESAS, 2)
    rut_e, rut_r = rut(rng, True), rut(rng, True)
    folio = rng.randint(1000, 99999)
    d, m, a = fecha(rng)
    items = rng.sample(PRODUCTOS, rng.randint(3, 6))
    filas, neto = "", 0
    for i, (desc, precio) in enumerate(items):
        cant = rng.randint(1, 12)
        neto += cant * precio
        filas += (f"<tr><td>{1000 + i * 7}</td><td>{e(desc)}</td><td class='der'>{cant}</td>"
                  f"<td class='der'>{miles(precio)}</td><td class='der'>{miles(cant * precio)}</td></tr>")
    iva = round(neto * 0.19)
    total = neto + iva
    emisor_html = f"""<div data-r="{r()}" style="line-height:1.5"><div style="font-size:1.35em;font-weight:700">{e(emisor.upper())}</div>
        <div>Giro: {e(rng.choice(GIROS))}</div><div>{e(rng.choice(CALLES))} - {e(rng.choice(COMUNAS))}</div>
        <div>Teléfono: +56 2 2{rng.randint(100, 999)} {rng.randint(1000, 9999)}</div></div>"""
    caja = f"""<div data-r="{r()}" style="border:3px solid #d11;color:#d11;padding:10px 18px;text-align:center;
        font-weight:700;width:250px;line-height:1.6">R.U.T.: {rut_e}<br>FACTURA ELECTRÓNICA<br>N° {folio}</div>"""
    # The person reads the issuer's block first on the left, then the red box.
    if variante == "a":
        cabeza = f"""<div style="display:flex;justify-content:space-between;align-items:flex-start">{emisor_html}
          <div style="text-align:center">{caja}<div data-r="{r()}" style="color:#d11;font-weight:700;margin-top:4px">
          S.I.I. - {e(rng.choice(COMUNAS).upper())}</div></div></div>"""
    else:
        cabeza = f"""<div style="display:flex;justify-content:space-between;align-items:flex-start">{emisor_html}{caja}</div>"""
    receptor_html = f"""<div data-r="{r()}" style="margin-top:16px">Fecha Emisión: {d} de {MESES[m - 1]} de {a}</div>
      <div data-r="{r()}" style="border:1px solid #444;margin-top:8px;padding:6px 10px;display:grid;
        grid-template-columns:1.6fr 1fr;row-gap:3px">
        <div>SEÑOR(ES): {e(receptor)}</div><div>R.U.T.: {rut_r}</div>
        <div>GIRO: {e(rng.choice(GIROS))}</div><div>COMUNA: {e(rng.choice(COMUNAS))}</div>
        <div>DIRECCIÓN: {e(rng.choice(CALLES))}</div><div>CIUDAD: Santiago</div>
        <div>CONDICIÓN DE VENTA: {rng.choice(['Contado', 'Crédito 30 días', 'Crédito 60 días'])}</div><div></div></div>"""
    tabla = f"""<table data-r="{r()}" style="width:100%;border-collapse:collapse;margin-top:14px">
      <tr style="background:#eee;font-weight:700"><td>Código</td><td>Descripción</td><td class='der'>Cantidad</td>
      <td class='der'>Precio</td><td class='der'>Valor</td></tr>{filas}</table>
      <style>table td {{ border-bottom:1px solid #ccc; padding:4px 6px; }}</style>"""
    timbre = f"""<div data-r="{r()}" style="width:260px;font-size:.85em;text-align:center">
      {timbre_pdf417(rng)}
      Timbre Electrónico SII<br>Res. 80 de 2014 - Verifique documento: www.sii.cl</div>"""
    totales = f"""<div data-r="{r()}" style="border:1px solid #444;padding:6px 10px;width:300px;display:grid;
      grid-template-columns:1fr auto;row-gap:3px;font-weight:700">
      <div>MONTO NETO</div><div class='der'>{pesos(neto)}</div><div>I.V.A. 19%</div><div class='der'>{pesos(iva)}</div>
      <div>TOTAL</div><div class='der'>{pesos(total)}</div></div>"""
    html = f"""<div style="font-family:{fuente};font-size:{tamano}px;color:#111">{cabeza}{receptor_html}{tabla}
      <div style="display:flex;justify-content:space-between;align-items:flex-end;margin-top:20px">{timbre}{totales}</div></div>"""
    return html, rut_normal(rut_e), total


def boleta_honorarios(r, rng):
    nombre = rng.choice(NOMBRES)
    rut_e, rut_r = rut(rng), rut(rng, True)
    bruto = monto(rng, 200000, 1500000, 1000)
    retencion = round(bruto * 0.1375)
    liquido = bruto - retencion
    d, m, a = fecha(rng)
    html = f"""<div data-r="{r()}" style="text-align:center;line-height:1.5">
        <div style="font-size:1.25em;font-weight:700">BOLETA DE HONORARIOS ELECTRÓNICA</div>
        <div style="font-weight:700">N° {rng.randint(10, 400)}</div></div>
      <div data-r="{r()}" style="margin-top:12px;line-height:1.55">
        <div>{e(nombre.upper())}</div><div>RUT: {rut_e}</div>
        <div>GIRO(S): {e(rng.choice(['Servicios profesionales de ingeniería', 'Asesoría legal', 'Diseño gráfico']))}</div>
        <div>{e(rng.choice(CALLES).upper())}, {e(rng.choice(COMUNAS).upper())}</div></div>
      <div data-r="{r()}" style="margin-top:12px;line-height:1.55;display:grid;grid-template-columns:2fr 1fr">
        <div>Fecha: {d} de {MESES[m - 1]} de {a}</div><div></div>
        <div>Señor(es): {e(rng.choice(EMPRESAS))}</div><div>Rut: {rut_r}</div>
        <div>Domicilio: {e(rng.choice(CALLES))}</div><div></div></div>
      <div data-r="{r()}" style="margin-top:14px;border-top:1px solid #999;border-bottom:1px solid #999;padding:6px 0;
        display:grid;grid-template-columns:1fr auto;row-gap:4px">
        <div>Por atención profesional:</div><div></div>
        <div>{e(rng.choice(['Desarrollo de módulo de reportes', 'Asesoría en proceso de licitación', 'Diseño de imagen corporativa']))}</div>
        <div class='der'>{miles(bruto)}</div>
        <div>Total Honorarios $:</div><div class='der'>{miles(bruto)}</div>
        <div>13,75% Impto. Retenido:</div><div class='der'>{miles(retencion)}</div>
        <div>Líquido a pagar: $ {miles(liquido)}</div><div></div></div>"""
    return html, rut_normal(rut_e), liquido


def lineas_de_venta(rng, articulos, cuantos, cantidad_maxima, escribir):
    """Some articles bought, each as a description and an amount in two cells; gives (html, total)."""
    html, total = "", 0
    for desc, precio in rng.sample(articulos, rng.randint(*cuantos)):
        cant = rng.randint(1, cantidad_maxima)
        total += cant * precio
        izquierda, derecha = escribir(cant, desc, cant * precio)
        html += f"<div>{e(izquierda)}</div><div class='der'>{e(derecha)}</div>"
    return html, total


def boleta_venta(r, rng, tienda="Ferretería El Roble Ltda."):
    rut_e = rut(rng, True)
    filas, total = lineas_de_venta(rng, PRODUCTOS, (3, 6), 4, lambda c, d, v: (f"{c} x {d}", pesos(v)))
    neto = round(total / 1.19)
    html = f"""<div data-r="{r()}" style="line-height:1.5"><div style="font-size:1.3em;font-weight:700">{e(tienda)}</div>
        <div>R.U.T.: {rut_e}</div><div>BOLETA ELECTRÓNICA N° {rng.randint(100000, 999999)}</div>
        <div>Fecha: {fecha_texto(fecha(rng))} {rng.randint(9, 20)}:{rng.randint(10, 59)}</div></div>
      <div data-r="{r()}" style="margin-top:12px;display:grid;grid-template-columns:1fr auto;row-gap:4px;column-gap:30px">
        {filas}<div style="font-weight:700;margin-top:6px">Total a pagar</div><div class='der' style="font-weight:700;margin-top:6px">{pesos(total)}</div>
        <div>Monto neto</div><div class='der'>{pesos(neto)}</div><div>IVA incluido</div><div class='der'>{pesos(total - neto)}</div></div>"""
    return html, rut_normal(rut_e), total


def comprobante_transferencia(r, rng, estilo="filas"):
    """A bank transfer voucher: label and value in two columns (the reader must keep the rows)."""
    destino = rng.choice(NOMBRES)
    rut_d = rut(rng)
    valor = monto(rng, 20000, 900000, 1000)
    operacion = rng.randint(10000000, 99999999)
    f = fecha(rng)
    campos = [("Monto transferido", pesos(valor)), ("Destinatario", destino), ("RUT destinatario", rut_d),
              ("Banco", rng.choice(BANCOS)), ("Tipo de cuenta", rng.choice(["Cuenta vista", "Cuenta corriente", "Cuenta RUT"])),
              ("Número de cuenta", f"{rng.randint(10000000, 99999999):011d}"),
              ("Mensaje", rng.choice(["Arriendo depto 302", "Pago factura 4512", "Cuota gastos comunes", "Devolución"])),
              ("Cuenta de origen", f"Cuenta corriente 0-00{rng.randint(1, 9)}-{rng.randint(10000, 99999)}-{rng.randint(1, 9)}"),
              ("Fecha y hora", f"{fecha_texto(f)} {rng.randint(9, 20)}:{rng.randint(10, 59)}"),
              ("Nro. operación", str(operacion))]
    if estilo == "filas":
        cuerpo = "".join(f"""<div style="display:flex;justify-content:space-between;padding:9px 0;border-bottom:1px solid #8883">
            <span style="opacity:.75">{e(k)}</span><span style="font-weight:{700 if i == 0 else 400}">{e(v)}</span></div>"""
                         for i, (k, v) in enumerate(campos))
    else:  # two separate columns, labels and values
        cuerpo = f"""<div style="display:grid;grid-template-columns:220px 1fr;row-gap:12px">""" + "".join(
            f"<span style='opacity:.75'>{e(k)}</span><span>{e(v)}</span>" for k, v in campos) + "</div>"
    html = f"""<div data-r="{r()}"><div style="font-size:1.6em;font-weight:700">Comprobante de transferencia</div>
      <div style="color:#2e9d4f;margin:6px 0 14px">La transferencia fue realizada con éxito.</div>{cuerpo}</div>"""
    return html, rut_normal(rut_d), valor


def contrato(r, rng):
    arrendador, arrendatario = rng.sample(NOMBRES, 2)
    r1, r2 = rut(rng), rut(rng)
    renta = monto(rng, 350000, 1200000, 5000)
    d, m, a = fecha(rng)
    comuna = rng.choice(COMUNAS)
    parrafos = [
        f"En {comuna}, a {d} de {MESES[m - 1]} de {a}, comparecen: don(ña) {arrendador}, cédula de identidad "
        f"N° {r1}, domiciliado en {rng.choice(CALLES)}, comuna de {comuna}, en adelante el \"Arrendador\"; y don(ña) "
        f"{arrendatario}, cédula de identidad N° {r2}, en adelante el \"Arrendatario\", quienes exponen que han "
        f"convenido el siguiente contrato de arrendamiento:",
        f"PRIMERO: El Arrendador da en arrendamiento al Arrendatario el inmueble ubicado en {rng.choice(CALLES)}, "
        f"comuna de {rng.choice(COMUNAS)}, que este acepta para destinarlo exclusivamente a vivienda.",
        f"SEGUNDO: La renta mensual de arrendamiento será la suma de {pesos(renta)}, que el Arrendatario pagará por "
        f"anticipado dentro de los primeros cinco días de cada mes, mediante transferencia a la cuenta que indique el "
        f"Arrendador.",
        "TERCERO: El presente contrato rige desde la fecha de su firma y durará un año, renovable tácita y "
        "sucesivamente por períodos iguales si ninguna de las partes manifiesta su voluntad de ponerle término.",
        f"CUARTO: A fin de garantizar la conservación de la propiedad, el Arrendatario entrega en este acto la suma de "
        f"{pesos(renta)} por concepto de garantía, que le será devuelta dentro de los treinta días siguientes a la "
        f"restitución del inmueble.",
        "QUINTO: Queda prohibido al Arrendatario subarrendar o ceder a cualquier título el presente contrato, así "
        "como hacer variaciones en la propiedad sin autorización escrita del Arrendador.",
    ]
    html = f"""<div data-r="{r()}" style="text-align:justify;line-height:1.6">
      <div style="text-align:center;font-weight:700;margin-bottom:14px">CONTRATO DE ARRENDAMIENTO</div>""" + "".join(
        f"<p style='margin:0 0 10px'>{e(p)}</p>" for p in parrafos) + "</div>"
    return html, rut_normal(r1), None


def licitacion_ficha(r, rng, tabla_en_columna=False):
    organismo = rng.choice(["Municipalidad de Providencia", "Hospital Regional de Temuco", "Servicio de Salud Biobío",
                            "Universidad de Valparaíso", "Gobierno Regional de Antofagasta"])
    rut_o = rut(rng, True)
    ident = f"{rng.randint(1000, 5999)}-{rng.randint(10, 99)}-LE{rng.randint(20, 25)}"
    monto_est = monto(rng, 5000000, 90000000, 100000)
    cierre = fecha(rng)
    ficha = [("ID licitación", ident), ("Nombre", rng.choice(["Adquisición de insumos de aseo", "Servicio de mantención de áreas verdes",
                                                              "Compra de equipos computacionales", "Arriendo de vehículos"])),
             ("Organismo", organismo), ("RUT organismo", rut_o), ("Tipo", "Licitación Pública menor a 1.000 UTM (LE)"),
             ("Estado", "Publicada"), ("Fecha de cierre", f"{fecha_texto(cierre)} 15:00"),
             ("Monto estimado", pesos(monto_est)), ("Moneda", "Peso Chileno")]
    filas = "".join(f"<div style='opacity:.7'>{e(k)}</div><div>{e(v)}</div>" for k, v in ficha)
    productos = "".join(f"<tr><td>{i + 1}</td><td>{e(p)}</td><td class='der'>{rng.randint(2, 300)}</td><td>Unidad</td></tr>"
                        for i, (p, _) in enumerate(rng.sample(PRODUCTOS, 4)))
    html = f"""<div data-r="{r()}"><div style="font-size:1.5em;font-weight:700;margin-bottom:10px">Ficha de licitación</div>
      <div style="display:grid;grid-template-columns:170px 1fr;row-gap:8px;column-gap:16px">{filas}</div></div>
      <div data-r="{r()}" style="margin-top:18px"><div style="font-weight:700;margin-bottom:6px">Productos o servicios solicitados</div>
      <table style="border-collapse:collapse;width:100%"><tr style="font-weight:700"><td>N°</td><td>Descripción</td>
      <td class='der'>Cantidad</td><td>Unidad</td></tr>{productos}</table></div>
      <style>td {{ padding:5px 8px; border-bottom:1px solid #8884; }}</style>"""
    return html, rut_normal(rut_o), None


def ticket(r, rng):
    """A thermal point-of-sale ticket: monospace, amounts right-aligned at the edge."""
    tienda = rng.choice(["SUPERMERCADO LA ESTRELLA", "FARMACIA SAN JORGE", "MINIMARKET DOÑA ROSA", "FERRETERIA EL PERNO"])
    rut_e = rut(rng, True)
    articulos = [("PAN MARRAQUETA KG", 2190), ("LECHE ENTERA 1L", 1090), ("ARROZ GRADO 1 1KG", 1590),
                 ("ACEITE MARAVILLA 1L", 2990), ("DETERGENTE 3KG", 8990), ("CAFE INSTANTANEO 170G", 5490),
                 ("AZUCAR 1KG", 1190), ("TALLARINES 400G", 890), ("ATUN LOMITO 160G", 1790), ("QUESO GAUDA 250G", 3490)]
    lineas, total = lineas_de_venta(rng, articulos, (5, 8), 3, lambda c, d, v: (f"{c} {d}", miles(v)))
    neto = round(total / 1.19)
    pago = rng.choice(["EFECTIVO", "DEBITO", "CREDITO"])
    html = f"""<div data-r="{r()}" style="text-align:center;line-height:1.4">{e(tienda)}<br>R.U.T.: {rut_e}<br>
      {e(rng.choice(CALLES).upper())}<br>BOLETA ELECTRONICA<br>N° {rng.randint(1000000, 9999999)}<br>
      FECHA: {fecha_texto(fecha(rng))} HORA: {rng.randint(9, 21)}:{rng.randint(10, 59)}</div>
      <div data-r="{r()}" style="margin-top:10px;border-top:1px dashed #555;padding-top:6px;display:grid;
        grid-template-columns:1fr auto;row-gap:2px">{lineas}
        <div style="margin-top:6px">NETO</div><div class='der' style="margin-top:6px">{miles(neto)}</div>
        <div>IVA</div><div class='der'>{miles(total - neto)}</div>
        <div>TOTAL A PAGAR</div><div class='der'>$ {miles(total)}</div>
        <div>{pago}</div><div class='der'>$ {miles(total)}</div></div>
      <div data-r="{r()}" style="margin-top:10px;text-align:center">GRACIAS POR SU COMPRA<br>TIMBRE ELECTRONICO SII<br>
        RES. 99 DE 2014<br>VERIFIQUE EN WWW.SII.CL</div>"""
    return html, rut_normal(rut_e), total
