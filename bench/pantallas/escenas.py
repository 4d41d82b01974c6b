# The screens: each builder lays out one kind of screen (PDF viewer, tax portal, bank, webmail,
# chat, spreadsheet, ticket viewer, tender portal, editor, two windows, a notification) from its knobs.
import documentos as doc
from comun import (BANCOS, COMUNAS, EMPRESAS, NOMBRES, Orden, barra_windows, e, fecha, fecha_texto, hora, miles,
                   monto, navegador, pagina, panel_gnome, pesos, rut, rut_normal, titulo_ventana)

SANS = {"noto": "'Noto Sans',sans-serif", "liberation": "'Liberation Sans',sans-serif",
        "dejavu": "'DejaVu Sans',sans-serif", "serif": "'Liberation Serif',serif", "mono": "'DejaVu Sans Mono',monospace",
        "nimbus": "'Nimbus Sans',sans-serif"}


class Knobs:
    def __init__(self, rng, ancho, alto, escala, oscuro, tamano, fuente, variante):
        self.rng, self.ancho, self.alto, self.escala = rng, ancho, alto, escala
        self.oscuro, self.tamano, self.fuente, self.variante = oscuro, tamano, SANS[fuente], variante


def _resultado(k, cuerpo, estilo, tipo, rut_emisor, total, fondo="#ffffff", color="#1f1f1f"):
    meta = {"tipo": tipo, "rut": rut_emisor, "total": total}
    return pagina(cuerpo, estilo, k.ancho, k.alto, k.fuente, k.tamano, fondo, color, meta)


def visor_pdf(k, documento, archivo, r=None, ancho=None, alto=None, barra=True, tipo="factura"):
    """A PDF viewer window filling the given box: header bar, thumbnails, the page on grey."""
    r = r or Orden()
    ancho, alto = ancho or k.ancho, alto or k.alto
    oscuro = k.oscuro
    fondo_app = "#2d2d2d" if oscuro else "#f6f5f4"
    gris = "#1e1e1e" if oscuro else "#9a9996"
    color = "#eeeeee" if oscuro else "#2e3436"
    panel = panel_gnome(r, k.rng, "Visor de documentos") if barra else ""
    arriba = 28 if barra else 0
    cabecera = f"""<div data-r="{r()}" style="height:46px;flex:none;background:{fondo_app};color:{color};display:flex;align-items:center;
        padding:0 14px;border-bottom:1px solid #0004;font-size:13px">
        <span style="width:28px;height:28px;border-radius:6px;background:#0003"></span>
        <span style="margin-left:14px">1 de {k.rng.randint(1, 3)}</span><span class="esp"></span>
        <span style="text-align:center;line-height:1.2"><b>{e(archivo)}</b><br><span style="opacity:.7;font-size:11px">~/Descargas</span></span>
        <span class="esp"></span><span>{k.rng.choice(['100%', '125%', '90%'])}</span>
        <span style="width:28px;height:28px;border-radius:6px;background:#0003;margin-left:12px"></span></div>"""
    miniaturas = f"""<div data-r="{r()}" style="width:150px;flex:none;background:{fondo_app};color:{color};padding:16px 0;
        text-align:center;font-size:12px;border-right:1px solid #0004">
        <div style="width:90px;height:120px;margin:0 auto 6px;background:#fff;outline:3px solid #3584e4"></div>1
        <div style="width:90px;height:120px;margin:14px auto 6px;background:#fff"></div>2</div>"""
    html_doc, rut_e, total = documento(r, k.rng)
    hoja = f"""<div style="flex:1;background:{gris};overflow:hidden;padding:24px 0">
        <div style="width:{min(820, ancho - 220)}px;margin:0 auto;background:#fff;color:#111;padding:38px 46px;
        box-shadow:0 2px 8px #0006">{html_doc}</div></div>"""
    cuerpo = f"""{panel}<div style="position:absolute;left:0;top:{arriba}px;width:{ancho}px;height:{alto - arriba}px;
        display:flex;flex-direction:column">{cabecera}<div style="flex:1;display:flex;min-height:0">{miniaturas}{hoja}</div></div>"""
    return cuerpo, rut_e, total


def pdf_factura(k):
    cuerpo, rut_e, total = visor_pdf(k, lambda r, rng: doc.factura(r, rng, k.variante, tamano=max(11, k.tamano - 1)),
                                     f"factura_{k.rng.randint(100, 999)}.pdf")
    return _resultado(k, cuerpo, "", "factura", rut_e, total)


def pdf_contrato(k):
    def documento(r, rng):
        html, rut_e, _ = doc.contrato(r, rng)
        return f"<div style=\"font-family:'Liberation Serif',serif;font-size:{k.tamano + 1}px\">{html}</div>", rut_e, None
    cuerpo, rut_e, total = visor_pdf(k, documento, "contrato_arriendo_firmado.pdf")
    return _resultado(k, cuerpo, "", "contrato", rut_e, None)


def portal_sii(k):
    r = Orden()
    oscuro = k.oscuro
    chrome = navegador(r, ["SII | Boleta de honorarios", "Bandeja de entrada (3)"],
                       "https://loa.sii.cl/cgi_IMT/TMBCOC_MenuConsultasContribRec.cgi", oscuro)
    cabeza = f"""<div data-r="{r()}" style="position:absolute;left:0;right:0;top:76px;height:64px;background:#1b4f9c;color:#fff;
        display:flex;align-items:center;padding:0 40px"><span style="font-size:20px;font-weight:700">SII</span>
        <span style="margin-left:14px;font-size:14px">Servicio de Impuestos Internos</span><span class="esp"></span>
        <span>Mi SII</span><span style="margin-left:24px">Ayuda</span><span style="margin-left:24px">Salir</span></div>"""
    menu = f"""<div data-r="{r()}" style="position:absolute;left:0;top:140px;width:250px;bottom:40px;background:#eef2f7;
        padding:20px 24px;line-height:2.2;color:#1b4f9c">
        <div style="font-weight:700;color:#333">Boletas de honorarios</div><div>Emitir boleta</div><div>Consultar boletas emitidas</div>
        <div>Consultar boletas recibidas</div><div>Anular boleta</div><div>Informe anual</div></div>"""
    html_doc, rut_e, total = doc.boleta_honorarios(r, k.rng)
    hoja = f"""<div style="position:absolute;left:290px;top:170px;width:{min(760, k.ancho - 340)}px;border:1px solid #b9c3d0;
        padding:26px 34px;background:#fff;color:#111">{html_doc}</div>"""
    barra = barra_windows(r, k.rng, ["Google Chrome"], oscuro)
    return _resultado(k, chrome + cabeza + menu + hoja + barra, "", "boleta", rut_e, total)


def banco(k):
    r = Orden()
    oscuro = k.oscuro
    fondo, texto, tarjeta = ("#121417", "#e6e6e6", "#1d2126") if oscuro else ("#f4f6f8", "#1a1a1a", "#ffffff")
    nombre_banco = k.rng.choice(["Banco Austral", "Banco Cordillera", "Banco Pacífico"])
    chrome = navegador(r, [f"{nombre_banco} - Transferencias", "Gmail"],
                       f"https://www.{nombre_banco.split()[1].lower()}.cl/personas/transferencias/comprobante", oscuro)
    cliente = k.rng.choice(NOMBRES)
    cabeza = f"""<div data-r="{r()}" style="position:absolute;left:0;right:0;top:76px;height:56px;background:{'#0b3d2e' if oscuro else '#00695c'};
        color:#fff;display:flex;align-items:center;padding:0 40px"><b style="font-size:20px">{nombre_banco}</b><span class="esp"></span>
        Hola, {e(cliente)} · Cerrar sesión</div>"""
    menu = f"""<div data-r="{r()}" style="position:absolute;left:0;top:132px;width:240px;bottom:0;background:{tarjeta};
        padding:24px 28px;line-height:2.3;border-right:1px solid #8883">
        <b>Mis productos</b><div>Cuenta corriente</div><div>Tarjetas de crédito</div><div style="font-weight:700">Transferencias</div>
        <div>Pagos de cuentas</div><div>Inversiones</div><div>Seguros</div><div>Ayuda</div></div>"""
    html_doc, rut_d, valor = doc.comprobante_transferencia(r, k.rng, "filas" if k.variante == "a" else "columnas")
    ancho_card = min(640, k.ancho - 620)
    card = f"""<div style="position:absolute;left:280px;top:160px;width:{ancho_card}px;background:{tarjeta};border-radius:10px;
        padding:26px 30px;box-shadow:0 1px 4px #0003">{html_doc}</div>"""
    saldo = monto(k.rng, 1000000, 9000000, 1)
    lado = f"""<div data-r="{r()}" style="position:absolute;left:{280 + ancho_card + 30}px;top:160px;width:230px;background:{tarjeta};
        border-radius:10px;padding:20px;box-shadow:0 1px 4px #0003"><div style="opacity:.7">Saldo disponible</div>
        <div style="font-size:22px;font-weight:700;margin:6px 0">{pesos(saldo)}</div>
        <div style="opacity:.7;font-size:12px">Actualizado hoy a las {hora(k.rng)}</div></div>"""
    return _resultado(k, chrome + cabeza + menu + card + lado, "", "transferencia", rut_d, valor, fondo, texto)


def _mensajes_correo(rng, n):
    asuntos = ["Cotización materiales obra Ñuñoa", "Factura 4512 pendiente de pago", "Reunión de coordinación lunes",
               "Re: Contrato de arriendo oficina", "Estado de cuenta marzo", "Confirmación de pedido N° 88231",
               "Invitación: capacitación SII", "Boleta de honorarios febrero", "Rendición de gastos", "Fwd: Bases licitación"]
    return [(rng.choice(NOMBRES), rng.choice(asuntos), hora(rng)) for _ in range(n)]


def correo(k, r=None, ancho=None, alto=None, x=0, y=0, con_navegador=True):
    """Webmail in three panes: folders, the message list, the open message."""
    r = r or Orden()
    ancho, alto = ancho or k.ancho, alto or k.alto
    oscuro = k.oscuro
    fondo, texto, lista, borde = ("#1f1f1f", "#e3e3e3", "#2a2a2a", "#3c3c3c") if oscuro else ("#ffffff", "#1f1f1f", "#f6f8fc", "#e0e0e0")
    html = ""
    arriba = y
    if con_navegador:
        html += navegador(r, ["Bandeja de entrada (3)", "SII"], "https://mail.empresa.cl/#inbox",
                          oscuro, arriba=y, izquierda=x, ancho=ancho)
        arriba += 76
    remitente = k.rng.choice(NOMBRES)
    correo_r = remitente.split()[0].lower().replace("í", "i").replace("é", "e").replace("á", "a") + "@proveedores.cl"
    carpetas = ["Recibidos 3", "Destacados", "Pospuestos", "Enviados", "Borradores 1", "Spam", "Papelera"]
    ancho_carp = 190 if ancho > 1100 else 150
    ancho_lista = 360 if ancho > 1100 else 260
    html += f"""<div data-r="{r()}" style="position:absolute;left:{x}px;top:{arriba}px;width:{ancho_carp}px;height:{alto - arriba + y}px;
        background:{lista};padding:16px 18px;line-height:2.3">
        <div style="background:#c2e7ff;color:#001d35;border-radius:16px;padding:0 14px;margin:0 0 10px -6px;font-weight:700">Redactar</div>
        {''.join(f'<div>{e(c)}</div>' for c in carpetas)}</div>"""
    mensajes = _mensajes_correo(k.rng, max(5, (alto - 150) // 64))
    items = "".join(f"""<div style="padding:8px 14px;border-bottom:1px solid {borde};{'background:#d3e3fd55;' if i == 0 else ''}">
        <div class="fila"><b>{e(n)}</b><span class="esp"></span><span style="font-size:12px">{h}</span></div>
        <div style="white-space:nowrap">{e(a)}</div></div>""" for i, (n, a, h) in enumerate(mensajes))
    html += f"""<div data-r="{r()}" style="position:absolute;left:{x + ancho_carp}px;top:{arriba}px;width:{ancho_lista}px;
        height:{alto - arriba + y}px;border-right:1px solid {borde};overflow:hidden">
        <div style="padding:10px 14px;font-weight:700;border-bottom:1px solid {borde}">Bandeja de entrada</div>{items}</div>"""
    asunto = mensajes[0][1]
    f = fecha(k.rng)
    valor = monto(k.rng, 100000, 3000000, 10)
    cuerpo = [f"Hola Ana:", f"Te adjunto la cotización que conversamos. El valor total es de {pesos(valor)} más IVA, "
              f"con despacho incluido a la comuna de {k.rng.choice(COMUNAS)}.",
              "La oferta es válida por 15 días. Cualquier duda me avisas.", "Saludos cordiales,", remitente,
              f"{k.rng.choice(EMPRESAS)} · +56 9 {k.rng.randint(5000, 9999)} {k.rng.randint(1000, 9999)}"]
    html += f"""<div data-r="{r()}" style="position:absolute;left:{x + ancho_carp + ancho_lista}px;top:{arriba}px;
        width:{ancho - ancho_carp - ancho_lista}px;height:{alto - arriba + y}px;padding:20px 30px;overflow:hidden">
        <div style="font-size:1.45em;margin-bottom:12px">{e(asunto)}</div>
        <div><b>{e(remitente)}</b> &lt;{e(correo_r)}&gt;</div><div>Para: ana.contreras@empresa.cl</div>
        <div>Asunto: {e(asunto)}</div><div style="opacity:.75">{fecha_texto(f)}, {hora(k.rng)}</div>
        <div style="margin-top:16px;line-height:1.6">{''.join(f'<p style="margin:0 0 8px">{e(p)}</p>' for p in cuerpo)}</div>
        <div style="margin-top:16px"><span style="border:1px solid {borde};border-radius:18px;padding:6px 16px">Responder</span>
        <span style="border:1px solid {borde};border-radius:18px;padding:6px 16px;margin-left:8px">Responder a todos</span>
        <span style="border:1px solid {borde};border-radius:18px;padding:6px 16px;margin-left:8px">Reenviar</span></div></div>"""
    return html, fondo, texto


def webmail(k):
    html, fondo, texto = correo(k)
    return _resultado(k, html, "", "correo", None, None, fondo, texto)


def chat(k, r=None, ancho=None, alto=None, x=0, y=0):
    """A desktop chat: conversations on the left, the open one with its bubbles on the right."""
    r = r or Orden()
    ancho, alto = ancho or k.ancho, alto or k.alto
    oscuro = k.oscuro
    fondo, texto, panel, mio, suyo, borde = (("#111b21", "#e9edef", "#202c33", "#005c4b", "#202c33", "#2a3942") if oscuro else
                                             ("#ffffff", "#111b21", "#f0f2f5", "#d9fdd3", "#ffffff", "#e9edef"))
    contacto = k.rng.choice(NOMBRES)
    otros = k.rng.sample(NOMBRES, 7)
    previas = ["Ya te transferí", "Dale, nos vemos mañana", "Foto", "¿Llegó la factura?", "Ok, gracias", "Gracias!",
               "Te llamo en 5", "Perfecto, quedo atento"]
    ancho_lista = 300 if ancho > 1000 else 240
    html = f"""<div data-r="{r()}" style="position:absolute;left:{x}px;top:{y}px;width:{ancho_lista}px;height:{alto}px;background:{fondo};
        border-right:1px solid {borde};overflow:hidden">
        <div style="height:56px;background:{panel};display:flex;align-items:center;padding:0 16px;font-weight:700;font-size:1.1em">Chats</div>
        <div style="margin:8px 12px;padding:6px 12px;border-radius:8px;background:{panel};opacity:.8">Buscar un chat</div>"""
    for i, n in enumerate([contacto] + otros):
        html += f"""<div style="display:flex;padding:9px 14px;border-bottom:1px solid {borde};{'background:' + panel if i == 0 else ''}">
            <span style="width:40px;height:40px;border-radius:20px;background:hsl({(i * 53) % 360},45%,55%);flex:none"></span>
            <div style="margin-left:12px;flex:1;min-width:0"><div class="fila"><span>{e(n)}</span><span class="esp"></span>
            <span style="font-size:11px;opacity:.7">{hora(k.rng)}</span></div>
            <div style="opacity:.7;font-size:.92em;white-space:nowrap">{e(k.rng.choice(previas))}</div></div></div>"""
    html += "</div>"
    valor = monto(k.rng, 15000, 400000, 1000)
    conversacion = [(False, f"Hola! ¿Cómo vas con lo del arriendo?"), (True, "Bien, hoy te transfiero"),
                    (False, f"Son {pesos(valor)} este mes, con los gastos comunes"),
                    (True, "Ok, ¿a la misma cuenta de siempre?"), (False, "Sí, la cuenta vista del Banco Estado"),
                    (True, "Listo, ya está. Te mando el comprobante"), (False, "Recibido, muchas gracias"),
                    (True, "De nada. ¿Nos vemos el sábado?"), (False, "Sí, a las 11 en el café de siempre")]
    burbujas = ""
    for mio_b, t in conversacion:
        burbujas += f"""<div style="display:flex;justify-content:{'flex-end' if mio_b else 'flex-start'};margin:5px 0">
            <div style="max-width:60%;background:{mio if mio_b else suyo};padding:6px 10px 4px;border-radius:8px;
            box-shadow:0 1px 1px #0002">{e(t)} <span style="font-size:11px;opacity:.6;margin-left:6px">{hora(k.rng)}</span></div></div>"""
    w = ancho - ancho_lista
    html += f"""<div style="position:absolute;left:{x + ancho_lista}px;top:{y}px;width:{w}px;height:{alto}px;display:flex;flex-direction:column;
        background:{'#0b141a' if oscuro else '#efeae2'}">
        <div data-r="{r()}" style="height:56px;flex:none;background:{panel};display:flex;align-items:center;padding:0 16px">
        <span style="width:40px;height:40px;border-radius:20px;background:#7a9;flex:none"></span>
        <div style="margin-left:12px"><div>{e(contacto)}</div><div style="font-size:12px;opacity:.7">en línea</div></div></div>
        <div data-r="{r()}" style="flex:1;padding:16px 60px;overflow:hidden;display:flex;flex-direction:column;justify-content:flex-end">
        <div style="text-align:center;margin-bottom:8px"><span style="background:{panel};padding:4px 12px;border-radius:8px;font-size:12px">HOY</span></div>
        {burbujas}</div>
        <div data-r="{r()}" style="height:58px;flex:none;background:{panel};display:flex;align-items:center;padding:0 16px">
        <span style="flex:1;background:{fondo};border-radius:8px;padding:9px 14px;opacity:.85">Escribe un mensaje</span></div></div>"""
    return html, fondo, texto


def mensajeria(k):
    html, fondo, texto = chat(k)
    return _resultado(k, html, "", "conversacion", None, None, fondo, texto)


def planilla(k):
    r = Orden()
    oscuro = k.oscuro
    fondo, texto, rejilla, cabecera = ("#1e1e1e", "#dddddd", "#3a3a3a", "#2b2b2b") if oscuro else ("#ffffff", "#1f1f1f", "#d4d4d4", "#f2f2f2")
    html = panel_gnome(r, k.rng, "LibreOffice Calc", True)
    html += f"""<div data-r="{r()}" style="position:absolute;left:0;right:0;top:28px;height:30px;background:{cabecera};display:flex;align-items:center;
        padding:0 10px;border-bottom:1px solid {rejilla}">{''.join(f'<span style="margin-right:18px">{m}</span>' for m in
        ['Archivo', 'Editar', 'Ver', 'Insertar', 'Formato', 'Estilos', 'Hoja', 'Datos', 'Herramientas', 'Ventana', 'Ayuda'])}</div>"""
    html += f"""<div data-r="{r()}" style="position:absolute;left:0;right:0;top:58px;height:30px;display:flex;align-items:center;padding:0 8px;
        border-bottom:1px solid {rejilla}"><span style="width:90px;border:1px solid {rejilla};padding:2px 6px">E14</span>
        <span style="margin:0 10px">Σ =</span><span style="flex:1;border:1px solid {rejilla};padding:2px 6px">=SUMA(E2:E13)</span></div>"""
    proveedores = ["Comercial Andes SpA", "Servicios Patagonia Ltda.", "Tecnologías Maipo SpA", "Ferretería El Roble Ltda.",
                   "Transportes Biobío SpA", "Imprenta Santa Lucía Ltda."]
    filas_datos, suma = [], 0
    n = max(8, (k.alto - 150) // 22 - 4)
    for i in range(n):
        f = fecha(k.rng)
        v = monto(k.rng, 15000, 900000, 10)
        suma += v
        filas_datos.append([fecha_texto(f), k.rng.choice(proveedores), f"F-{k.rng.randint(1000, 9999)}",
                            k.rng.choice(["Pagada", "Pendiente", "Vencida"]), miles(v)])
    columnas = ["A", "B", "C", "D", "E", "F", "G"]
    anchos = [90, 230, 90, 100, 110, 90, 90]
    celdas = "<tr><td class='c'></td>" + "".join(f"<td class='c' style='width:{w}px;text-align:center'>{c}</td>"
                                                  for c, w in zip(columnas, anchos)) + "</tr>"
    encabezado = ["Fecha", "Proveedor", "Documento", "Estado", "Monto", "", ""]
    celdas += "<tr><td class='c'>1</td>" + "".join(f"<td style='font-weight:700'>{e(c)}</td>" for c in encabezado) + "</tr>"
    for i, fila in enumerate(filas_datos):
        celdas += f"<tr><td class='c'>{i + 2}</td>" + "".join(
            f"<td{' class=der' if j == 4 else ''}>{e(c)}</td>" for j, c in enumerate(fila)) + "<td></td><td></td></tr>"
    celdas += (f"<tr><td class='c'>{n + 2}</td><td></td><td style='font-weight:700'>Total general</td><td></td><td></td>"
               f"<td class=der style='font-weight:700'>{miles(suma)}</td><td></td><td></td></tr>")
    html += f"""<table data-r="{r()}" style="position:absolute;left:0;top:88px;border-collapse:collapse;table-layout:fixed">{celdas}</table>
        <style>td {{ border:1px solid {rejilla}; height:22px; padding:0 4px; white-space:nowrap; overflow:hidden; }}
        td.c {{ background:{cabecera}; text-align:center; width:40px; }}</style>"""
    html += f"""<div data-r="{r()}" style="position:absolute;left:0;right:0;bottom:0;height:26px;background:{cabecera};display:flex;
        align-items:center;border-top:1px solid {rejilla};font-size:12px;padding-left:60px">
        <span style="background:{fondo};padding:3px 14px;border:1px solid {rejilla}">Hoja1</span>
        <span style="padding:3px 14px">Hoja2</span><span class="esp"></span><span style="margin-right:20px">Suma de selección: {miles(suma)}</span></div>"""
    return _resultado(k, html, "", "planilla", None, None, fondo, texto)


def visor_ticket(k):
    """A photo of a thermal ticket opened in an image viewer on a dark background."""
    r = Orden()
    html = panel_gnome(r, k.rng, "Visor de imágenes")
    html += f"""<div style="position:absolute;left:0;right:0;top:28px;bottom:0;background:#242424;display:flex;flex-direction:column">
        <div data-r="{r()}" style="height:44px;flex:none;background:#303030;color:#eee;display:flex;align-items:center;justify-content:center">
        boleta_{k.rng.randint(1000, 9999)}.png</div><div style="flex:1;display:flex;justify-content:center;align-items:flex-start;padding-top:18px">"""
    html_doc, rut_e, total = doc.ticket(r, k.rng)
    html += f"""<div style="width:{k.rng.choice([300, 320, 340])}px;background:#fbfbf6;color:#222;padding:16px 14px;
        font-family:'DejaVu Sans Mono',monospace;font-size:{k.tamano}px">{html_doc}</div></div></div>"""
    return _resultado(k, html, "", "boleta", rut_e, total, "#242424", "#eee")


def mercado_publico(k):
    r = Orden()
    oscuro = k.oscuro
    fondo, texto, tarjeta = ("#15181c", "#e4e4e4", "#1f242a") if oscuro else ("#f3f5f8", "#222", "#ffffff")
    html = navegador(r, ["Ficha licitación | Mercado Público", "Correo"], "https://www.mercadopublico.cl/Procurement/Modules/RFB/DetailsAcquisition.aspx",
                     oscuro)
    html += f"""<div data-r="{r()}" style="position:absolute;left:0;right:0;top:76px;height:60px;background:#0a2e5c;color:#fff;display:flex;
        align-items:center;padding:0 36px"><b style="font-size:20px">Mercado Público</b><span class="esp"></span>
        <span>Buscar licitaciones</span><span style="margin-left:26px">Compra Ágil</span><span style="margin-left:26px">Ingresar</span></div>"""
    html += f"""<div data-r="{r()}" style="position:absolute;left:36px;top:148px;opacity:.8">Inicio › Licitaciones › Ficha de licitación</div>"""
    html_doc, rut_o, _ = doc.licitacion_ficha(r, k.rng)
    ancho = min(860, k.ancho - 380)
    html += f"""<div style="position:absolute;left:36px;top:180px;width:{ancho}px;background:{tarjeta};padding:22px 26px;border-radius:6px">{html_doc}</div>"""
    html += f"""<div data-r="{r()}" style="position:absolute;left:{36 + ancho + 24}px;top:180px;width:260px;background:{tarjeta};padding:18px 20px;
        border-radius:6px;line-height:1.9"><b>Documentos adjuntos</b><div>Bases administrativas.pdf</div><div>Bases técnicas.pdf</div>
        <div>Formulario de oferta.xlsx</div><div style="margin-top:10px"><b>Preguntas</b></div><div>Hasta el {fecha_texto(fecha(k.rng))}</div></div>"""
    return _resultado(k, html, "", "licitacion", rut_o, None, fondo, texto)


CODIGO = """import sqlite3
from datetime import date


def total_del_mes(conexion, mes):
    \"\"\"Suma las facturas pagadas en el mes.\"\"\"
    cursor = conexion.execute(
        "SELECT SUM(monto) FROM factura WHERE estado = 'pagada' AND mes = ?",
        (mes,),
    )
    fila = cursor.fetchone()
    return fila[0] or 0


def main():
    conexion = sqlite3.connect("contabilidad.db")
    hoy = date.today()
    print(f"Total {hoy:%Y-%m}: {total_del_mes(conexion, hoy.month)}")
    conexion.close()


if __name__ == "__main__":
    main()"""


def editor(k):
    r = Orden()
    fondo, texto, lado, barra = ("#1e1e1e", "#d4d4d4", "#252526", "#333333") if k.oscuro else ("#ffffff", "#1f1f1f", "#f3f3f3", "#e8e8e8")
    html = f"""<div data-r="{r()}" style="position:absolute;left:0;right:0;top:0;height:30px;background:{barra};display:flex;align-items:center;
        padding:0 12px;font-size:13px">{''.join(f'<span style="margin-right:14px">{m}</span>' for m in ['Archivo', 'Editar', 'Selección', 'Ver', 'Ir', 'Ejecutar', 'Terminal', 'Ayuda'])}
        <span class="esp"></span><span>informes - Visual Studio Code</span><span class="esp"></span></div>"""
    archivos = ["INFORMES", "  .venv", "  datos", "  informes", "    __init__.py", "    facturas.py", "    exportar.py", "  tests",
                "  README.md", "  requirements.txt"]
    html += f"""<div data-r="{r()}" style="position:absolute;left:48px;top:30px;width:230px;bottom:22px;background:{lado};padding:8px 0;
        font-size:13px;line-height:1.75">{''.join(f'<div style="padding-left:{12 + 10 * (len(a) - len(a.lstrip()))}px">{e(a.strip())}</div>' for a in archivos)}</div>
        <div style="position:absolute;left:0;top:30px;width:48px;bottom:22px;background:{barra}"></div>"""
    html += f"""<div data-r="{r()}" style="position:absolute;left:278px;right:0;top:30px;height:35px;background:{lado};display:flex">
        <span style="background:{fondo};padding:8px 16px">facturas.py</span><span style="padding:8px 16px;opacity:.7">exportar.py</span></div>"""
    lineas = CODIGO.split("\n")
    alto_linea = round(k.tamano * 1.5)
    visibles = lineas[:max(5, (k.alto - 65 - 22 - 170) // alto_linea)]
    codigo = "".join(f"""<div style="display:flex;height:{alto_linea}px;align-items:center"><span style="width:44px;text-align:right;
        opacity:.5;padding-right:18px;flex:none">{i + 1}</span><span style="white-space:pre">{e(l)}</span></div>""" for i, l in enumerate(visibles))
    html += f"""<div data-r="{r()}" style="position:absolute;left:278px;right:0;top:65px;height:{len(visibles) * alto_linea + 8}px;
        font-family:'DejaVu Sans Mono',monospace;font-size:{k.tamano}px;padding-top:4px">{codigo}</div>"""
    html += f"""<div data-r="{r()}" style="position:absolute;left:278px;right:0;bottom:22px;height:160px;border-top:1px solid #8886;padding:6px 16px;
        font-family:'DejaVu Sans Mono',monospace;font-size:{k.tamano}px;line-height:1.5">
        <div style="font-family:'Noto Sans',sans-serif;margin-bottom:4px">TERMINAL</div><div>$ git status</div>
        <div>En la rama main</div><div>Cambios no rastreados para el commit:</div><div>  modificados: informes/facturas.py</div>
        <div>$ python -m informes.facturas</div></div>"""
    html += f"""<div data-r="{r()}" style="position:absolute;left:0;right:0;bottom:0;height:22px;background:#007acc;color:#fff;font-size:12px;
        display:flex;align-items:center;padding:0 12px">main<span class="esp"></span>Lín. 14, col. 22   UTF-8   Python 3.11</div>"""
    return _resultado(k, html, "", "codigo", None, None, fondo, texto)


def dos_ventanas(k):
    """Two windows side by side: webmail or chat on the left, an invoice or a bank voucher on the right."""
    r = Orden()
    mitad = k.ancho // 2
    html = panel_gnome(r, k.rng, "Ventanas")
    alto = k.alto - 28
    izquierda = k.variante in ("a", "c")
    # The left window first, whole; then the right one.
    html += f"""<div style="position:absolute;left:0;top:28px;width:{mitad}px;height:{alto}px;display:flex;flex-direction:column;
        border-right:2px solid #000">"""
    html += titulo_ventana(r, "Correo — Bandeja de entrada" if izquierda else "Chats", k.oscuro)
    if izquierda:
        sub, fondo_i, texto_i = correo(k, r, mitad - 2, alto - 34, 0, 0, con_navegador=False)
    else:
        sub, fondo_i, texto_i = chat(k, r, mitad - 2, alto - 34, 0, 0)
    html += f"""<div style="position:relative;flex:1;background:{fondo_i};color:{texto_i}">{sub}</div></div>"""
    html += f"""<div style="position:absolute;left:{mitad}px;top:28px;width:{k.ancho - mitad}px;height:{alto}px;display:flex;flex-direction:column">"""
    html += titulo_ventana(r, "Visor de documentos", False)
    if k.variante in ("a", "b"):
        html_doc, rut_e, total = doc.factura(r, k.rng, "b", tamano=max(10, k.tamano - 2))
        tipo = "factura"
    else:
        html_doc, rut_e, total = doc.comprobante_transferencia(r, k.rng, "filas")
        tipo = "transferencia"
    html += f"""<div style="flex:1;background:#9a9996;overflow:hidden;padding:18px"><div style="background:#fff;color:#111;padding:26px 30px">
        {html_doc}</div></div></div>"""
    return _resultado(k, html, "", tipo, rut_e, total, "#ffffff", "#1f1f1f")


def notificacion(k):
    """A document with a desktop notification over it, in a corner with no text beneath."""
    r = Orden()
    if k.variante == "a":
        cuerpo, rut_e, total = visor_pdf(k, lambda rr, rng: doc.factura(rr, rng, "a", tamano=max(11, k.tamano - 1)),
                                         "factura_electronica.pdf", r)
        tipo = "factura"
    else:
        html_b = banco(k)
        return _notificar(k, html_b)
    quien = k.rng.choice(NOMBRES)
    nota = f"""<div data-r="{r()}" style="position:absolute;right:16px;top:96px;width:360px;background:#303030;color:#f0f0f0;
        border-radius:12px;padding:14px 16px;box-shadow:0 4px 16px #0008;font:13px 'Noto Sans',sans-serif;line-height:1.5">
        <div style="opacity:.75;font-size:12px">Mensajes · ahora</div><div style="font-weight:700">{e(quien)}</div>
        <div>¿Me confirmas si pagaste la factura? Necesito cerrar la rendición hoy.</div></div>"""
    return _resultado(k, cuerpo + nota, "", tipo, rut_e, total)


def _notificar(k, html_pagina):
    """Adds a notification over the bottom-right corner of an already laid out page."""
    import re
    ultimo = max(int(n) for n in re.findall(r'data-r="(\d+)"', html_pagina))
    quien = k.rng.choice(NOMBRES)
    nota = f"""<div data-r="{ultimo + 1}" style="position:absolute;right:18px;bottom:18px;width:340px;background:#fafafa;color:#202020;
        border:1px solid #ccc;border-radius:8px;padding:12px 16px;box-shadow:0 4px 16px #0006;font:13px 'Noto Sans',sans-serif;line-height:1.5">
        <div style="opacity:.7;font-size:12px">Calendario · en 10 minutos</div><div style="font-weight:700">Reunión con {e(quien)}</div>
        <div>Sala 3 · Revisar pagos pendientes</div></div>"""
    return html_pagina.replace("</body>", nota + "</body>")


def portal_factura(k):
    """A supplier's web portal with an invoice's detail in small type."""
    r = Orden()
    oscuro = k.oscuro
    fondo, texto, tarjeta = ("#16181d", "#e2e2e2", "#20232a") if oscuro else ("#eef1f5", "#1d1d1d", "#ffffff")
    empresa = k.rng.choice(EMPRESAS)
    html = navegador(r, ["Portal proveedores - Factura", "Bandeja de entrada"], "https://proveedores.portal.cl/documentos/factura?id=88412", oscuro)
    html += f"""<div data-r="{r()}" style="position:absolute;left:0;top:76px;width:210px;bottom:0;background:{'#101216' if oscuro else '#1f2d3d'};color:#dfe6ee;
        padding:18px 20px;line-height:2.2"><b style="font-size:1.2em">Portal Proveedores</b><div>Inicio</div><div>Órdenes de compra</div>
        <div style="color:#fff;font-weight:700">Documentos</div><div>Pagos</div><div>Mi empresa</div><div>Soporte</div></div>"""
    html_doc, rut_e, total = doc.factura(r, k.rng, "b", tamano=k.tamano)
    html += f"""<div style="position:absolute;left:236px;top:96px;width:{min(900, k.ancho - 500)}px;background:{tarjeta};padding:22px 26px;border-radius:6px">
        <div style="background:#fff;color:#111;padding:6px">{html_doc}</div></div>"""
    html += f"""<div data-r="{r()}" style="position:absolute;left:{236 + min(900, k.ancho - 500) + 20}px;top:96px;width:220px;background:{tarjeta};
        padding:16px 18px;border-radius:6px;line-height:1.8"><b>Estado del documento</b><div>Recibida</div><div>Aceptada por SII</div>
        <div>Pago programado</div><div>{fecha_texto(fecha(k.rng))}</div></div>"""
    return _resultado(k, html, "", "factura", rut_e, total, fondo, texto)


def tienda(k):
    """An online shop's order confirmation with its electronic receipt."""
    r = Orden()
    oscuro = k.oscuro
    fondo, texto, tarjeta = ("#17191c", "#e6e6e6", "#22262b") if oscuro else ("#ffffff", "#222", "#f7f7f7")
    html = navegador(r, ["Compra confirmada", "WhatsApp"], "https://www.ferreteriaelroble.cl/checkout/confirmacion", oscuro)
    html += f"""<div data-r="{r()}" style="position:absolute;left:0;right:0;top:76px;height:58px;background:#c8102e;color:#fff;display:flex;align-items:center;
        padding:0 40px"><b style="font-size:19px">Ferretería El Roble</b><span class="esp"></span><span>Mis pedidos</span>
        <span style="margin-left:22px">Carro (0)</span></div>"""
    html += f"""<div data-r="{r()}" style="position:absolute;left:40px;top:150px;font-size:1.5em;font-weight:700">¡Gracias por tu compra!</div>"""
    html_doc, rut_e, total = doc.boleta_venta(r, k.rng)
    html += f"""<div style="position:absolute;left:40px;top:200px;width:{min(620, k.ancho - 460)}px;background:{tarjeta};padding:22px 26px;border-radius:8px">{html_doc}</div>"""
    html += f"""<div data-r="{r()}" style="position:absolute;left:{40 + min(620, k.ancho - 460) + 30}px;top:200px;width:300px;background:{tarjeta};
        padding:18px 22px;border-radius:8px;line-height:1.8"><b>Despacho</b><div>{e(k.rng.choice(NOMBRES))}</div>
        <div>{e(k.rng.choice(COMUNAS))}, Región Metropolitana</div><div>Llega el {fecha_texto(fecha(k.rng))}</div></div>"""
    return _resultado(k, html, "", "boleta", rut_e, total, fondo, texto)


def correo_clasico(k):
    """A desktop mail program of the older kind: ribbon, folder tree, the list as a table of columns,
    and the open message under the list. Only in the held-out set."""
    r = Orden()
    fondo, texto, lado, borde = ("#202020", "#e8e8e8", "#2b2b2b", "#444") if k.oscuro else ("#ffffff", "#1b1b1b", "#f3f3f3", "#d0d0d0")
    html = f"""<div data-r="{r()}" style="position:absolute;left:0;right:0;top:0;height:74px;background:{lado};border-bottom:1px solid {borde};
        display:flex;align-items:flex-end;padding:0 16px 10px">{''.join(f'<span style="margin-right:26px">{b}</span>' for b in
        ['Nuevo correo', 'Eliminar', 'Archivar', 'Responder', 'Responder a todos', 'Reenviar', 'Mover a'])}</div>"""
    carpetas = ["Bandeja de entrada 4", "Borradores", "Elementos enviados", "Elementos eliminados", "Archivo", "Facturas", "Proveedores"]
    html += f"""<div data-r="{r()}" style="position:absolute;left:0;top:75px;width:230px;bottom:0;background:{lado};padding:14px 18px;
        line-height:2;border-right:1px solid {borde}">{''.join(f'<div>{e(c)}</div>' for c in carpetas)}</div>"""
    mensajes = _mensajes_correo(k.rng, 7)
    filas = "".join(f"<tr><td>{e(n)}</td><td>{e(a)}</td><td class='der'>{fecha_texto(fecha(k.rng))} {h}</td></tr>" for n, a, h in mensajes)
    html += f"""<table data-r="{r()}" style="position:absolute;left:231px;right:0;top:75px;border-collapse:collapse">
        <tr style="font-weight:700"><td>De</td><td>Asunto</td><td class='der'>Recibido</td></tr>{filas}</table>
        <style>td {{ padding:5px 14px; border-bottom:1px solid {borde}; }}</style>"""
    remitente, asunto = mensajes[0][0], mensajes[0][1]
    valor = monto(k.rng, 100000, 3000000, 10)
    html += f"""<div data-r="{r()}" style="position:absolute;left:231px;right:0;top:{75 + 8 * 31 + 20}px;bottom:0;padding:18px 24px;
        border-top:2px solid {borde};line-height:1.6"><div style="font-size:1.3em">{e(asunto)}</div>
        <div>De: {e(remitente)}</div><div>Para: compras@empresa.cl</div><div>Asunto: {e(asunto)}</div>
        <p>Estimados, adjunto el detalle solicitado. El monto a pagar es {pesos(valor)} con vencimiento el
        {fecha_texto(fecha(k.rng))}.</p><p>Atentamente,<br>{e(remitente)}</p></div>"""
    return _resultado(k, html, "", "correo", None, None, fondo, texto)


ESCENAS = {f.__name__: f for f in [correo_clasico, pdf_factura, pdf_contrato, portal_sii, banco, webmail, mensajeria, planilla, visor_ticket,
                                   mercado_publico, editor, dos_ventanas, notificacion, portal_factura, tienda]}
