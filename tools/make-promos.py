#!/usr/bin/python3
"""Draws the demo shop's three promotion images (our own artwork: shapes and text only).

Writes each image as SVG and, where Chromium is at hand, renders it to PNG beside it:

    /usr/bin/python3 tools/make-promos.py [--out demo-assets/promos] [--png-only]

The PNGs are kept in the repository, so the demo does not need Chromium to show them.
"""

import argparse
import os
import subprocess
import sys
import tempfile

W, H = 1280, 720
FONT = "Lato, 'DejaVu Sans', Arial, sans-serif"


def svg(body, fondo1, fondo2):
    return f"""<svg xmlns="http://www.w3.org/2000/svg" width="{W}" height="{H}" viewBox="0 0 {W} {H}">
  <defs>
    <linearGradient id="fondo" x1="0" y1="0" x2="1" y2="1">
      <stop offset="0" stop-color="{fondo1}"/>
      <stop offset="1" stop-color="{fondo2}"/>
    </linearGradient>
  </defs>
  <rect width="{W}" height="{H}" fill="url(#fondo)"/>
  <g font-family="{FONT}">
{body}
  </g>
</svg>
"""


def herramienta():
    # A hammer and a wrench crossed, with the offer beside them.
    dibujo = """
    <circle cx="980" cy="360" r="260" fill="#ffffff" opacity="0.08"/>
    <g transform="translate(980 360) rotate(-35)">
      <rect x="-22" y="-40" width="44" height="300" rx="18" fill="#8d5a2b"/>
      <rect x="-120" y="-110" width="240" height="80" rx="14" fill="#d9dee8"/>
      <rect x="-120" y="-110" width="60" height="80" rx="14" fill="#b8c0cf"/>
    </g>
    <g transform="translate(980 360) rotate(35)">
      <rect x="-18" y="-200" width="36" height="400" rx="18" fill="#f2f4f8"/>
      <circle cx="0" cy="-200" r="58" fill="#f2f4f8"/>
      <rect x="-20" y="-270" width="40" height="80" fill="#14305a"/>
      <circle cx="0" cy="200" r="40" fill="#f2f4f8"/>
      <circle cx="0" cy="200" r="20" fill="#14305a"/>
    </g>"""
    texto = """
    <text x="80" y="170" font-size="44" font-weight="700" fill="#ffd9b0">SEMANA DE LA HERRAMIENTA</text>
    <text x="80" y="330" font-size="170" font-weight="900" fill="#ffffff">15%</text>
    <text x="80" y="410" font-size="56" font-weight="700" fill="#ffffff">de descuento</text>
    <text x="80" y="475" font-size="38" fill="#ffffff" opacity="0.9">en herramienta manual</text>
    <rect x="80" y="545" width="430" height="74" rx="37" fill="#ffffff"/>
    <text x="295" y="595" font-size="32" font-weight="700" fill="#c2410c" text-anchor="middle">Pregunte en mostrador</text>"""
    return svg(dibujo + texto, "#f28c28", "#b4470c")


def pintura():
    # Three paint cans and a drip of colour.
    latas = []
    for i, (x, color) in enumerate([(780, "#1d8a4e"), (930, "#0f4c81"), (1080, "#d62839")]):
        y = 300 + (i % 2) * 40
        latas.append(f"""
    <g transform="translate({x} {y})">
      <rect x="-65" y="0" width="130" height="170" rx="10" fill="#e9edf3"/>
      <rect x="-65" y="50" width="130" height="80" fill="{color}"/>
      <ellipse cx="0" cy="0" rx="65" ry="16" fill="#c7cdd8"/>
      <path d="M-45 0 Q0 -80 45 0" stroke="#7b8494" stroke-width="6" fill="none"/>
    </g>""")
    texto = """
    <path d="M0 0 H1280 V70 Q1180 130 1080 70 T880 70 T680 90 T480 70 T280 90 T80 70 T0 80 Z" fill="#ffffff" opacity="0.15"/>
    <text x="80" y="200" font-size="44" font-weight="700" fill="#bfe3ff">PINTURA VINÍLICA</text>
    <text x="80" y="330" font-size="120" font-weight="900" fill="#ffffff">4 × 3</text>
    <text x="80" y="410" font-size="48" font-weight="700" fill="#ffffff">Lleve 4 litros, pague 3</text>
    <text x="80" y="470" font-size="34" fill="#ffffff" opacity="0.9">En todos los colores de línea</text>
    <text x="80" y="640" font-size="24" fill="#ffffff" opacity="0.75">Promoción válida hasta agotar existencias.</text>"""
    return svg(texto + "".join(latas), "#1565a6", "#0a365c")


def factura():
    # A receipt turning into an invoice: the kiosk itself.
    dibujo = """
    <g transform="translate(900 110)">
      <path d="M0 0 H260 V470 L228 446 L195 470 L162 446 L130 470 L97 446 L65 470 L32 446 L0 470 Z" fill="#ffffff"/>
      <rect x="30" y="40" width="200" height="20" rx="10" fill="#0f4c81"/>
      <rect x="30" y="90" width="160" height="14" rx="7" fill="#c7cdd8"/>
      <rect x="30" y="125" width="180" height="14" rx="7" fill="#c7cdd8"/>
      <rect x="30" y="160" width="140" height="14" rx="7" fill="#c7cdd8"/>
      <g fill="#14213d">
        <rect x="30" y="230" width="8" height="90"/><rect x="46" y="230" width="4" height="90"/>
        <rect x="58" y="230" width="12" height="90"/><rect x="78" y="230" width="4" height="90"/>
        <rect x="90" y="230" width="8" height="90"/><rect x="106" y="230" width="12" height="90"/>
        <rect x="126" y="230" width="4" height="90"/><rect x="138" y="230" width="8" height="90"/>
        <rect x="154" y="230" width="12" height="90"/><rect x="174" y="230" width="4" height="90"/>
        <rect x="186" y="230" width="8" height="90"/><rect x="202" y="230" width="12" height="90"/>
      </g>
      <circle cx="215" cy="390" r="62" fill="#1d8a4e"/>
      <path d="M185 390 L208 413 L248 368" stroke="#ffffff" stroke-width="14" fill="none" stroke-linecap="round" stroke-linejoin="round"/>
    </g>"""
    texto = """
    <text x="80" y="190" font-size="44" font-weight="700" fill="#9fe0bd">FACTURE USTED MISMO</text>
    <text x="80" y="300" font-size="96" font-weight="900" fill="#ffffff">Su factura</text>
    <text x="80" y="400" font-size="96" font-weight="900" fill="#ffffff">en un minuto</text>
    <text x="80" y="480" font-size="36" fill="#ffffff" opacity="0.92">Escanee su ticket o escriba el folio</text>
    <text x="80" y="530" font-size="36" fill="#ffffff" opacity="0.92">y reciba el PDF y el XML en su correo.</text>"""
    return svg(dibujo + texto, "#14213d", "#1d5a44")


PROMOS = {"1-herramienta": herramienta, "2-pintura": pintura, "3-factura": factura}


def render_png(svg_path, png_path):
    chromium = "/usr/bin/chromium"
    if not os.path.exists(chromium):
        print(f"make-promos: {chromium} not found; {png_path} not rendered", file=sys.stderr)
        return False
    with tempfile.TemporaryDirectory() as profile:
        subprocess.run(
            [chromium, "--headless", "--no-sandbox", "--disable-gpu", "--hide-scrollbars",
             "--no-first-run", "--disable-background-networking", "--disable-component-update",
             "--disable-sync", f"--user-data-dir={profile}", f"--window-size={W},{H}",
             f"--screenshot={png_path}", f"file://{os.path.abspath(svg_path)}"],
            check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
    return True


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser.add_argument("--out", default=os.path.join(root, "demo-assets", "promos"))
    parser.add_argument("--png-only", action="store_true", help="remove the SVG after rendering")
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    for name, draw in PROMOS.items():
        svg_path = os.path.join(args.out, name + ".svg")
        png_path = os.path.join(args.out, name + ".png")
        with open(svg_path, "w", encoding="utf-8") as f:
            f.write(draw())
        if render_png(svg_path, png_path) and args.png_only:
            os.remove(svg_path)
        print(png_path if os.path.exists(png_path) else svg_path)


if __name__ == "__main__":
    main()
