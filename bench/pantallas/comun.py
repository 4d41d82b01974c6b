# Pieces shared by the screens of both sets: Chilean data (RUTs valid modulo 11, peso amounts,
# dates, names), the desktop's chrome (top bar, taskbar, browser, window frame) and the page shell.
import html as _html
import random

NOMBRES = ["Ana Contreras", "Pedro Soto Muñoz", "Carla Muñoz Reyes", "José Tapia", "María José Fuentes",
           "Rodrigo Díaz Vera", "Camila Rojas", "Felipe Araya Núñez", "Valentina Pérez", "Ignacio Silva",
           "Francisca Morales", "Tomás Herrera", "Javiera Castro Lagos", "Matías Vergara", "Daniela Gómez",
           "Sebastián Bravo", "Constanza Ortiz", "Cristóbal Sepúlveda", "Catalina Espinoza", "Benjamín Toro"]
EMPRESAS = ["Comercial Andes SpA", "Servicios Patagonia Ltda.", "Inversiones Costanera S.A.",
            "Distribuidora Norte Grande SpA", "Constructora Los Robles Ltda.", "Tecnologías Maipo SpA",
            "Ferretería El Roble Ltda.", "Agrícola Valle Central S.A.", "Transportes Biobío SpA",
            "Imprenta Santa Lucía Ltda.", "Consultora Aconcagua SpA", "Alimentos del Sur S.A."]
GIROS = ["Venta al por mayor de artículos de ferretería", "Servicios de consultoría informática",
         "Transporte de carga por carretera", "Actividades de impresión", "Construcción de edificios",
         "Venta al por menor de alimentos", "Asesoría contable y tributaria"]
CALLES = ["Av. Providencia 1234, of. 501", "Los Carrera 455", "Av. Libertador B. O'Higgins 3210",
          "Huérfanos 1160, piso 8", "Av. Apoquindo 4499", "Colón 2789", "Baquedano 615", "Av. Alemania 0671"]
COMUNAS = ["Santiago", "Providencia", "Las Condes", "Ñuñoa", "Concepción", "Temuco", "Valparaíso", "Antofagasta"]
BANCOS = ["Banco del Estado de Chile", "Banco de Chile", "Banco Santander", "Banco BCI", "Scotiabank",
          "Banco Itaú", "Banco Security", "Banco Falabella"]
MESES = ["enero", "febrero", "marzo", "abril", "mayo", "junio", "julio", "agosto", "septiembre", "octubre",
         "noviembre", "diciembre"]
DIAS = ["lun", "mar", "mié", "jue", "vie", "sáb", "dom"]


def digito_verificador(cuerpo):
    suma, factor = 0, 2
    for d in reversed(str(cuerpo)):
        suma += int(d) * factor
        factor = 2 if factor == 7 else factor + 1
    r = 11 - suma % 11
    return "0" if r == 11 else "K" if r == 10 else str(r)


def rut(rng, empresa=False):
    """A valid RUT written with dots and dash: 76.123.456-0."""
    cuerpo = rng.randint(76000000, 77999999) if empresa else rng.randint(5000000, 24999999)
    return f"{miles(cuerpo)}-{digito_verificador(cuerpo)}"


def rut_normal(texto):
    """The form the rules give: digits, dash, check character."""
    return texto.replace(".", "")


def miles(n):
    return f"{n:,}".replace(",", ".")


def pesos(n, espacio=True):
    return ("$ " if espacio else "$") + miles(n)


def monto(rng, bajo, alto, paso=10):
    return rng.randrange(bajo // paso, alto // paso) * paso


def fecha(rng):
    return rng.randint(1, 28), rng.randint(1, 12), rng.choice([2024, 2025])


def fecha_texto(f):
    d, m, a = f
    return f"{d:02d}/{m:02d}/{a}"


def hora(rng):
    return f"{rng.randint(8, 19):02d}:{rng.randint(0, 59):02d}"


def e(texto):
    return _html.escape(str(texto), quote=True)


def pagina(cuerpo, estilo, ancho, alto, fuente, tamano, fondo="#ffffff", color="#1f1f1f", meta=None):
    """The page shell: a fixed-size body so the layout is the same at every device scale."""
    metas = "".join(f'<meta name="{k}" content="{e(v)}">' for k, v in (meta or {}).items() if v is not None)
    return f"""<!doctype html><html lang="es"><head><meta charset="utf-8">{metas}<style>
* {{ box-sizing: border-box; }}
html, body {{ margin: 0; padding: 0; }}
body {{ width: {ancho}px; height: {alto}px; overflow: hidden; position: relative; background: {fondo};
       color: {color}; font-family: {fuente}; font-size: {tamano}px; line-height: 1.35; }}
.fila {{ display: flex; align-items: center; }}
.der {{ text-align: right; }}
.esp {{ flex: 1; }}
{estilo}
</style></head><body>{cuerpo}</body></html>"""


class Orden:
    """Hands out the region numbers in the order a person reads the screen."""

    def __init__(self):
        self.n = 0

    def __call__(self):
        self.n += 1
        return self.n


def panel_gnome(r, rng, app, oscuro=True):
    d, m, _ = fecha(rng)
    reloj = f"{rng.choice(DIAS)} {d} de {MESES[m - 1][:3]} {hora(rng)}"
    fondo = "#1b1b1b" if oscuro else "#f0f0f0"
    color = "#f2f2f2" if oscuro else "#222"
    return f"""<div data-r="{r()}" style="position:absolute;left:0;top:0;right:0;height:28px;background:{fondo};
    color:{color};font:600 13px 'Noto Sans',sans-serif;display:flex;align-items:center;padding:0 12px">
    <span>Actividades</span><span style="margin-left:28px;font-weight:400">{e(app)}</span><span class="esp"></span>
    <span style="position:absolute;left:50%;transform:translateX(-50%)">{e(reloj)}</span>
    <span style="width:12px;height:12px;border-radius:6px;background:{color};opacity:.7;margin-left:8px"></span>
    <span style="width:14px;height:10px;border:2px solid {color};opacity:.7;margin-left:10px"></span></div>"""


def barra_windows(r, rng, apps, oscuro=False, alto=40):
    d, m, a = fecha(rng)
    fondo = "#202020" if oscuro else "#e8ecf2"
    color = "#ffffff" if oscuro else "#1b1b1b"
    iconos = "".join(f'<span style="width:24px;height:24px;margin:0 8px;border-radius:4px;background:{c}"></span>'
                     for c in ["#0f6cbd", "#e3a21a", "#107c10", "#c50f1f"][:len(apps) + 1])
    titulos = "".join(f'<span style="margin:0 10px;padding:4px 10px;border-bottom:2px solid #6aa8ff">{e(t)}</span>'
                      for t in apps)
    return f"""<div data-r="{r()}" style="position:absolute;left:0;right:0;bottom:0;height:{alto}px;background:{fondo};
    color:{color};display:flex;align-items:center;font:12px 'Noto Sans',sans-serif;border-top:1px solid #8884">
    <span style="width:26px;height:26px;margin:0 10px;background:linear-gradient(135deg,#3a96dd,#0f6cbd)"></span>
    <span style="width:220px;height:28px;border-radius:14px;background:{'#2e2e2e' if oscuro else '#ffffff'};
      display:flex;align-items:center;padding-left:14px;color:{'#bbb' if oscuro else '#555'}">Buscar</span>
    {iconos}{titulos}<span class="esp"></span>
    <span style="text-align:right;margin-right:14px;line-height:1.3">{hora(rng)}<br>{d:02d}-{m:02d}-{a}</span></div>"""


def navegador(r, pestanas, url, oscuro=False, arriba=0, izquierda=0, ancho=None):
    """The browser's tab strip and address bar: two regions, 76 px tall in all."""
    fondo = "#202124" if oscuro else "#dee1e6"
    barra = "#35363a" if oscuro else "#ffffff"
    caja = "#202124" if oscuro else "#f1f3f4"
    color = "#e8eaed" if oscuro else "#202124"
    w = f"width:{ancho}px" if ancho else "right:0"
    tabs = ""
    for i, t in enumerate(pestanas):
        activo = i == 0
        tabs += f"""<span style="height:30px;margin-top:6px;padding:0 14px;width:220px;display:flex;align-items:center;
          border-radius:8px 8px 0 0;background:{barra if activo else 'transparent'};color:{color};
          font:12px 'Noto Sans',sans-serif;white-space:nowrap;overflow:hidden">
          <span style="width:14px;height:14px;border-radius:3px;background:#4285f4;margin-right:8px;flex:none"></span>{e(t)}</span>"""
    return f"""<div data-r="{r()}" style="position:absolute;left:{izquierda}px;top:{arriba}px;{w};height:36px;background:{fondo};
      display:flex;padding-left:8px">{tabs}</div>
    <div data-r="{r()}" style="position:absolute;left:{izquierda}px;top:{arriba + 36}px;{w};height:40px;background:{barra};
      display:flex;align-items:center;border-bottom:1px solid {'#000' if oscuro else '#dadce0'}">
      <span style="width:16px;height:16px;margin-left:14px;border:2px solid {color};border-radius:50%;opacity:.6"></span>
      <span style="width:16px;height:16px;margin-left:14px;border:2px solid {color};opacity:.6"></span>
      <span style="flex:1;margin:0 16px 0 20px;height:28px;border-radius:14px;background:{caja};color:{color};
        display:flex;align-items:center;padding-left:16px;font:13px 'Noto Sans',sans-serif">{e(url)}</span></div>"""


def titulo_ventana(r, titulo, oscuro=False, alto=34):
    fondo = "#2b2b2b" if oscuro else "#ebebeb"
    color = "#eeeeee" if oscuro else "#2e2e2e"
    return f"""<div data-r="{r()}" style="height:{alto}px;flex:none;background:{fondo};color:{color};display:flex;align-items:center;
      justify-content:center;font:700 13px 'Noto Sans',sans-serif;position:relative;border-bottom:1px solid #0003">
      {e(titulo)}<span style="position:absolute;right:12px;width:14px;height:14px;border-radius:7px;background:#e0443e"></span>
      <span style="position:absolute;right:34px;width:14px;height:14px;border-radius:7px;background:#8a8a8a"></span></div>"""


def nuevo_rng(nombre, semilla):
    return random.Random(f"{nombre}:{semilla}")
