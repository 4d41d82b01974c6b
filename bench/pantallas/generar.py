#!/usr/bin/python3
# Renders the OCR development screens with headless Chromium: desarrollo/ to tune on and reserva/,
# built from other templates and knobs, only to measure. Usage: bench/pantallas/generar.py [NAME...]
import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from comun import nuevo_rng  # noqa: E402
from escenas import ESCENAS, Knobs  # noqa: E402
from navegador import Navegador  # noqa: E402

AQUI = os.path.dirname(os.path.abspath(__file__))

# name, builder, physical width and height, device scale, dark, type size, font, variant, format, hard
DESARROLLO = [
    ("factura_visor", "pdf_factura", 1920, 1080, 1.0, False, 13, "noto", "a", "png", False),
    ("factura_visor_125", "pdf_factura", 1920, 1080, 1.25, False, 13, "liberation", "b", "png", False),
    ("factura_visor_jpg", "pdf_factura", 1366, 768, 1.0, False, 13, "dejavu", "a", "jpg", True),
    ("honorarios_sii", "portal_sii", 1366, 768, 1.0, False, 13, "liberation", "a", "png", False),
    ("honorarios_sii_150", "portal_sii", 1920, 1080, 1.5, False, 13, "noto", "a", "png", False),
    ("banco_filas", "banco", 1920, 1080, 1.0, False, 14, "noto", "a", "png", False),
    ("banco_oscuro", "banco", 1920, 1080, 1.25, True, 14, "liberation", "b", "png", True),
    ("correo_tres_paneles", "webmail", 1920, 1080, 1.0, False, 14, "noto", "a", "png", False),
    ("correo_oscuro_jpg", "webmail", 1920, 1080, 1.25, True, 13, "dejavu", "a", "jpg", True),
    ("chat_claro", "mensajeria", 1366, 768, 1.0, False, 14, "noto", "a", "png", False),
    ("chat_oscuro", "mensajeria", 1920, 1080, 1.0, True, 14, "noto", "a", "png", True),
    ("planilla_11px", "planilla", 1920, 1080, 1.0, False, 11, "liberation", "a", "png", True),
    ("ticket_150", "visor_ticket", 1920, 1080, 1.5, False, 12, "mono", "a", "png", True),
    ("licitacion", "mercado_publico", 1920, 1080, 1.0, False, 14, "noto", "a", "png", False),
    ("contrato_visor", "pdf_contrato", 1920, 1080, 1.0, False, 14, "noto", "a", "png", False),
    ("codigo_oscuro_12px", "editor", 1920, 1080, 1.0, True, 12, "noto", "a", "png", True),
    ("dos_ventanas_correo_factura", "dos_ventanas", 1920, 1080, 1.0, False, 13, "noto", "a", "png", True),
    ("notificacion_factura", "notificacion", 1920, 1080, 1.0, False, 13, "noto", "a", "png", True),
    ("portal_factura_11px", "portal_factura", 1920, 1080, 1.0, False, 11, "liberation", "a", "png", True),
    ("tienda_boleta", "tienda", 1366, 768, 1.0, False, 14, "noto", "a", "png", False),
    ("dos_ventanas_chat_factura", "dos_ventanas", 1920, 1080, 1.25, False, 13, "dejavu", "b", "png", True),
    ("dos_ventanas_correo_transferencia", "dos_ventanas", 1366, 768, 1.0, False, 13, "noto", "c", "png", True),
    ("dos_ventanas_chat_transferencia_jpg", "dos_ventanas", 1920, 1080, 1.0, False, 14, "liberation", "d", "jpg", True),
    ("chat_oscuro_150_jpg", "mensajeria", 1920, 1080, 1.5, True, 13, "dejavu", "a", "jpg", True),
]

RESERVA = [
    ("r_factura_visor_oscuro", "pdf_factura", 1920, 1080, 1.0, True, 12, "liberation", "b", "png", True),
    ("r_factura_portal", "portal_factura", 1366, 768, 1.0, False, 13, "noto", "a", "png", False),
    ("r_honorarios_125", "portal_sii", 1920, 1080, 1.25, False, 12, "dejavu", "a", "jpg", True),
    ("r_banco_columnas", "banco", 1366, 768, 1.0, False, 13, "liberation", "b", "png", False),
    ("r_banco_notificacion", "notificacion", 1920, 1080, 1.25, False, 14, "noto", "b", "png", True),
    ("r_correo_150", "webmail", 1920, 1080, 1.5, False, 13, "liberation", "a", "png", False),
    ("r_chat_oscuro_125", "mensajeria", 1920, 1080, 1.25, True, 13, "liberation", "a", "jpg", True),
    ("r_planilla_150", "planilla", 1920, 1080, 1.5, False, 12, "noto", "a", "png", False),
    ("r_ticket_125", "visor_ticket", 1920, 1080, 1.25, False, 13, "mono", "a", "png", True),
    ("r_licitacion_oscura", "mercado_publico", 1920, 1080, 1.25, True, 13, "liberation", "a", "png", True),
    ("r_contrato_125", "pdf_contrato", 1920, 1080, 1.25, False, 13, "liberation", "a", "png", False),
    ("r_codigo_claro", "editor", 1366, 768, 1.0, False, 13, "dejavu", "a", "png", False),
    ("r_dos_ventanas_chat_banco", "dos_ventanas", 1920, 1080, 1.0, False, 13, "liberation", "d", "png", True),
    ("r_dos_ventanas_correo_banco", "dos_ventanas", 1920, 1080, 1.0, False, 13, "dejavu", "c", "jpg", True),
    ("r_tienda_oscura", "tienda", 1920, 1080, 1.0, True, 13, "liberation", "a", "png", True),
    ("r_correo_clasico", "correo_clasico", 1920, 1080, 1.0, False, 13, "liberation", "a", "png", False),
    ("r_correo_clasico_oscuro_jpg", "correo_clasico", 1366, 768, 1.0, True, 12, "dejavu", "a", "jpg", True),
]

CONJUNTOS = {"desarrollo": DESARROLLO, "reserva": RESERVA}


def filas(palabras):
    """The words of one region as a person reads them: visual rows top to bottom, each left to right."""
    filas = []
    for p in sorted(palabras, key=lambda p: (p["y0"] + p["y1"]) / 2):
        for f in filas:
            comun = min(f["y1"], p["y1"]) - max(f["y0"], p["y0"])
            if comun >= 0.5 * min(f["y1"] - f["y0"], p["y1"] - p["y0"]):
                f["palabras"].append(p)
                break
        else:
            filas.append({"y0": p["y0"], "y1": p["y1"], "palabras": [p]})
    texto = []
    for f in sorted(filas, key=lambda f: f["y0"]):
        linea, antes = "", None
        for p in sorted(f["palabras"], key=lambda p: p["x0"]):
            if antes is not None:
                junto = p["nodo"] != antes["nodo"] and p["x0"] - antes["x1"] < 0.12 * p["alto"]
                linea += "" if junto else " "
            linea += p["t"]
            antes = p
        texto.append(linea)
    return texto


def texto_esperado(palabras):
    regiones = sorted({p["r"] for p in palabras})
    return "\n".join("\n".join(filas([p for p in palabras if p["r"] == r])) for r in regiones) + "\n"


def regiones(palabras, escala):
    """Each region's box on the image (the union of its words), in reading order, for diagnosis."""
    cajas = {}
    for p in palabras:
        c = cajas.setdefault(p["r"], [p["x0"], p["y0"], p["x1"], p["y1"]])
        c[:] = [min(c[0], p["x0"]), min(c[1], p["y0"]), max(c[2], p["x1"]), max(c[3], p["y1"])]
    return [[round(v * escala) for v in cajas[r]] for r in sorted(cajas)]


def generar(conjunto, fila, nav):
    nombre, escena, ancho, alto, escala, oscuro, tamano, fuente, variante, formato, dificil = fila
    rng = nuevo_rng(nombre, conjunto)
    k = Knobs(rng, round(ancho / escala), round(alto / escala), escala, oscuro, tamano, fuente, variante)
    html = ESCENAS[escena](k)
    png, datos = nav.pagina(html, k.ancho, k.alto, escala)
    if datos["problemas"]:
        raise SystemExit(f"{nombre}: {'; '.join(datos['problemas'][:8])}")
    carpeta = os.path.join(AQUI, conjunto)
    os.makedirs(carpeta, exist_ok=True)
    imagen = os.path.join(carpeta, f"{nombre}.{formato}")
    calidad = ["-quality", "80"] if formato == "jpg" else ["-define", "png:compression-level=9"]
    subprocess.run(["convert", "png:-", "-strip", *calidad, imagen], input=png, check=True)
    meta = datos["meta"]
    verdad = {"imagen": os.path.basename(imagen), "escena": escena, "clase": "dificil" if dificil else "ordinaria",
              "tipo": meta["tipo"], "rut": meta.get("rut") or None,
              "total": int(meta["total"]) if meta.get("total") not in (None, "", "None") else None,
              "texto": texto_esperado(datos["palabras"]), "regiones": regiones(datos["palabras"], escala)}
    with open(os.path.join(carpeta, f"{nombre}.json"), "w", encoding="utf-8") as f:
        json.dump(verdad, f, ensure_ascii=False, indent=1)
        f.write("\n")
    print(f"{conjunto}/{os.path.basename(imagen)}: {os.path.getsize(imagen) // 1024} KB, "
          f"{len(verdad['texto'])} caracteres")


def main():
    pedidos = set(sys.argv[1:])
    nav = Navegador()
    try:
        for conjunto, filas_c in CONJUNTOS.items():
            for fila in filas_c:
                if not pedidos or fila[0] in pedidos:
                    generar(conjunto, fila, nav)
    finally:
        nav.cerrar()


if __name__ == "__main__":
    main()
