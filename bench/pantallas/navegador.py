# Headless Chromium driven over its DevTools pipe: renders one HTML page at an exact viewport and
# device scale, gives the visible words with their boxes and regions, and the screenshot.
import base64
import json
import os
import subprocess
import shutil
import tempfile

# Run in the page once it has loaded: every visible word with its box and its region (the
# innermost element carrying data-r), and the words that are clipped or covered, which would
# make the expected text wrong.
PALABRAS_JS = r"""
(() => {
  const W = innerWidth, H = innerHeight, palabras = [], problemas = [];
  const recorrido = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  let nodo, numero = 0;
  while ((nodo = recorrido.nextNode())) {
    const el = nodo.parentElement;
    if (!el || el.closest('script,style')) continue;
    const estilo = getComputedStyle(el);
    if (estilo.visibility !== 'visible' || estilo.textTransform !== 'none') {
      if (estilo.textTransform !== 'none' && nodo.data.trim()) problemas.push('text-transform: ' + nodo.data.trim());
      continue;
    }
    const region = el.closest('[data-r]');
    numero++;
    const patron = /\S+/g;
    let m;
    while ((m = patron.exec(nodo.data))) {
      const r = document.createRange();
      r.setStart(nodo, m.index);
      r.setEnd(nodo, m.index + m[0].length);
      const b = r.getBoundingClientRect();
      if (b.width < 0.5 || b.height < 0.5) continue;
      if (b.right <= 0 || b.bottom <= 0 || b.left >= W || b.top >= H) continue;
      if (r.getClientRects().length > 1) problemas.push('partida: ' + m[0]);
      if (b.left < 0 || b.top < 0 || b.right > W || b.bottom > H) problemas.push('cortada: ' + m[0]);
      for (const [fx, fy] of [[0.5, 0.5], [0.15, 0.5], [0.85, 0.5]]) {
        const punto = document.elementFromPoint(b.left + fx * b.width, b.top + fy * b.height);
        if (!punto || !el.contains(punto)) { problemas.push('tapada: ' + m[0]); break; }
      }
      if (!region) problemas.push('sin región: ' + m[0]);
      palabras.push({t: m[0], nodo: numero, r: region ? Number(region.dataset.r) : -1,
                     x0: b.left, y0: b.top, x1: b.right, y1: b.bottom,
                     alto: parseFloat(estilo.fontSize)});
    }
  }
  const meta = {};
  for (const m of document.querySelectorAll('meta[name]')) meta[m.name] = m.content;
  return JSON.stringify({palabras, problemas, meta, W, H});
})()
"""


class Navegador:
    def __init__(self):
        self.carpeta = tempfile.mkdtemp(prefix="pantallas-")
        a_chromium, self._escribir = os.pipe()
        self._leer, de_chromium = os.pipe()
        args = ["chromium", "--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                "--disable-component-update", "--disable-sync", "--hide-scrollbars", "--remote-debugging-pipe",
                "--font-render-hinting=none", "--user-data-dir=" + self.carpeta]
        if os.geteuid() == 0:
            args.append("--no-sandbox")

        def tuberias():  # chromium reads commands on descriptor 3 and answers on 4
            alto_a, alto_de = os.dup(a_chromium) + 100, os.dup(de_chromium) + 100
            os.dup2(a_chromium, alto_a)
            os.dup2(de_chromium, alto_de)
            os.dup2(alto_a, 3)
            os.dup2(alto_de, 4)

        self.proceso = subprocess.Popen(args, pass_fds=(3, 4), preexec_fn=tuberias,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(a_chromium)
        os.close(de_chromium)
        self._resto = b""
        self._id = 0
        destino = self.pedir("Target.createTarget", {"url": "about:blank"})["targetId"]
        self.sesion = self.pedir("Target.attachToTarget", {"targetId": destino, "flatten": True})["sessionId"]
        self.pedir("Page.enable", sesion=True)

    def _mensaje(self):
        while b"\0" not in self._resto:
            trozo = os.read(self._leer, 1 << 20)
            if not trozo:
                raise RuntimeError("chromium terminó")
            self._resto += trozo
        uno, self._resto = self._resto.split(b"\0", 1)
        return json.loads(uno)

    def pedir(self, metodo, parametros=None, sesion=False, esperar_evento=None):
        self._id += 1
        m = {"id": self._id, "method": metodo, "params": parametros or {}}
        if sesion:
            m["sessionId"] = self.sesion
        os.write(self._escribir, json.dumps(m).encode() + b"\0")
        resultado, visto = None, esperar_evento is None
        while resultado is None or not visto:
            r = self._mensaje()
            if r.get("id") == self._id:
                if "error" in r:
                    raise RuntimeError(f"{metodo}: {r['error']}")
                resultado = r["result"]
            elif esperar_evento and r.get("method") == esperar_evento:
                visto = True
        return resultado

    def pagina(self, html, ancho, alto, escala):
        """Renders html at a viewport of ancho x alto CSS pixels and the given device scale; gives
        (PNG bytes, the page's words and problems)."""
        self.pedir("Emulation.setDeviceMetricsOverride",
                   {"width": ancho, "height": alto, "deviceScaleFactor": escala, "mobile": False}, sesion=True)
        ruta = os.path.join(self.carpeta, "pantalla.html")
        with open(ruta, "w", encoding="utf-8") as f:
            f.write(html)
        self.pedir("Page.navigate", {"url": "file://" + ruta}, sesion=True, esperar_evento="Page.loadEventFired")
        self.pedir("Runtime.evaluate", {"expression": "document.fonts.ready.then(() => 1)", "awaitPromise": True},
                   sesion=True)
        datos = self.pedir("Runtime.evaluate", {"expression": PALABRAS_JS, "returnByValue": True}, sesion=True)
        datos = json.loads(datos["result"]["value"])
        png = self.pedir("Page.captureScreenshot", {"format": "png"}, sesion=True)["data"]
        return base64.b64decode(png), datos

    def cerrar(self):
        self.proceso.terminate()
        self.proceso.wait()
        shutil.rmtree(self.carpeta, ignore_errors=True)
