#!/usr/bin/python3
"""A stand-in of the invoicing service for working on the kiosk's page without the ERP.

Serves public/ the way the service does (the page at "/" with its HTML comments removed, the
six asset folders) and answers the kiosk's API calls with the service's exact shapes, keys,
statuses and messages, from a few notes kept in memory.

    /usr/bin/python3 tools/kiosk-fake-api.py [--port 8099] [--public public] [--promos DIR]

Folios: 1001 (invoiceable), 1002 (cancelled), 1003 (already invoiced), 1004 (customer with
an incomplete address), 1005 (general public: asks for an RFC). RFC GOMA800101AB1 finds a
customer; RFC FAKE9001011Z1 finds nothing. Invoicing a note marks it invoiced.
"""

import argparse
import copy
import http.server
import json
import os
import re
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def cliente(numcli, rfc, nomcli, **campos):
    base = dict(rfc=rfc, numcli=numcli, nomcli=nomcli, nomcomer="", email1="", email2="",
                telefono="", numext="", numint="", calle="", colonia="", cp="", numzona="",
                ciudad="", estado="", pais="")
    base.update(campos)
    base["sucursales"] = None
    return base


CLIENTES = {
    "1": cliente("1", "XAXX010101000", "PUBLICO EN GENERAL", calle="CONOCIDO", numext="S/N",
                 cp="64000", ciudad="MONTERREY", estado="NUEVO LEON", pais="MEXICO"),
    "12": cliente("12", "GOMA800101AB1", "MARIA GONZALEZ MARTINEZ", email1="maria@ejemplo.test",
                  email2="contabilidad@ejemplo.test", calle="AV. JUAREZ", numext="1450",
                  colonia="CENTRO", cp="64000", ciudad="MONTERREY", estado="NUEVO LEON",
                  pais="MEXICO"),
    "15": cliente("15", "CSO050505QX2", "CONSTRUCTORA DEL SOL SA DE CV", calle="", numext="12",
                  ciudad="SALTILLO", estado="COAHUILA", pais="MEXICO"),
}


def partida(numdoc, numpar, numart, descrip, cant, precio):
    return dict(tipodoc="N", numdoc=numdoc, numpar=numpar, numart=numart, precio=precio,
                costo="0", costo2="0", costopro="0", cant=cant, pjedesc="0", impuesto1="16",
                impuesto2="0", unidad="PZA", obs="", pjedesc2="0", pjedesc3="0", pjedesc4="0",
                descrip=descrip, excento=False, nseries="", lote="", capaskit="")


def nota(numdoc, numcli, status, partidas):
    importe = sum(float(p["cant"]) * float(p["precio"]) for p in partidas)
    iva = round(importe * 0.16, 2)
    return dict(tipodoc="N", numdoc=numdoc, fecha="2024-03-05T00:00:00-06:00",
                fechacapt="2024-03-05T00:00:00-06:00", numcli=numcli, numalm="1", numuser="1",
                divisa="P", formapago="EFECTIVO", datosfe="", tc="1", pjedesc="0",
                fechapago="2024-03-05T00:00:00-06:00", importe=repr(importe), descuento="0",
                descuento1="0", descuento2="0", descuento3="0", descuento4="0",
                impuesto1=repr(iva), impuesto2="0", retencion1="0", retencion2="0", numvend="1",
                costo="0", costo2="0", costopro="0", hora="12:30:00", factdiaria="false",
                fueticket="true", cantimpr="1", numclisuc="", status=status, obs="  ",
                partidas=partidas)


NOTAS = {
    "1001": nota("1001", "12", 0, [
        partida("1001", "1", "1001", "MARTILLO DE UÑA 16 OZ", "1", "189.5"),
        partida("1001", "2", "2040", "CLAVO ESTANDAR 2 1/2\" (KG)", "2.5", "42"),
        partida("1001", "3", "3300", "CINTA METRICA 5 M", "1", "95"),
    ]),
    "1002": nota("1002", "12", 1, []),
    "1003": nota("1003", "12", 4, []),
    "1004": nota("1004", "15", 0, [partida("1004", "1", "1001", "MARTILLO DE UÑA 16 OZ", "3", "189.5")]),
    "1005": nota("1005", "1", 0, [partida("1005", "1", "3300", "CINTA METRICA 5 M", "2", "95")]),
}

STATUS_MSG = {1: "La nota se encuentra CANCELADA", 2: "La nota se encuentra DEVUELTA",
              3: "La nota se encuentra DEVUELTA", 4: "La nota se encuentra FACTURADA",
              5: "La nota se encuentra FACTURADA"}

DIRECCION = [("cp", "Código Postal"), ("calle", "Calle"), ("numext", "Número Exterior"),
             ("ciudad", "Ciudad"), ("estado", "Estado"), ("pais", "Pais")]

STATIC = ("css", "fonts", "img", "js", "dist", "views")


def json_bytes(value):
    text = json.dumps(value, ensure_ascii=False, separators=(",", ":"))
    text = text.replace("<", "\\u003c").replace(">", "\\u003e").replace("&", "\\u0026")
    return text.encode("utf-8")


class Handler(http.server.BaseHTTPRequestHandler):
    public = os.path.join(ROOT, "public")
    promos = os.path.join(ROOT, "demo-assets", "promos")
    files = {}

    def answer(self, status, body=b"", ctype="application/json; charset=utf-8"):
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Access-Control-Allow-Origin", "*")
        self.end_headers()
        self.wfile.write(body)

    def json(self, status, value):
        self.answer(status, json_bytes(value))

    def serve_file(self, folder, rel):
        path = os.path.realpath(os.path.join(folder, rel))
        if not path.startswith(os.path.realpath(folder) + os.sep) or not os.path.isfile(path):
            return self.answer(404, b"", "text/plain")
        types = {".css": "text/css; charset=utf-8", ".js": "text/javascript; charset=utf-8",
                 ".svg": "image/svg+xml", ".png": "image/png", ".html": "text/html; charset=utf-8"}
        with open(path, "rb") as f:
            self.answer(200, f.read(), types.get(os.path.splitext(path)[1], "application/octet-stream"))

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        path = urllib.parse.unquote(url.path)
        query = urllib.parse.parse_qs(url.query, keep_blank_values=True)
        if path == "/":
            with open(os.path.join(self.public, "index.html"), encoding="utf-8") as f:
                page = re.sub(r"<!--.*?-->", "", f.read(), flags=re.S)
            return self.answer(200, page.encode("utf-8"), "text/html; charset=utf-8")
        first = path.strip("/").split("/", 1)
        if first[0] in STATIC and len(first) == 2:
            return self.serve_file(os.path.join(self.public, first[0]), first[1])
        if path.startswith("/files/"):
            name = path[len("/files/"):]
            if name in self.files:
                return self.answer(200, self.files[name], "application/octet-stream")
            return self.answer(404, b"", "text/plain")
        api = "/tarqapi/v1"
        if not path.startswith(api + "/"):
            return self.answer(404, b"404 page not found", "text/plain")
        route = path[len(api):]
        if route == "/cia":
            return self.json(200, dict(rfc="FCO990101AB3", nombre="FERRETERIA EL CONSTRUCTOR",
                                       ciudad="MONTERREY", estado="NUEVO LEON"))
        if route == "/list-promos":
            names = sorted(os.listdir(self.promos)) if os.path.isdir(self.promos) else []
            return self.json(200, {"names": names or None})
        if route.startswith("/promos/"):
            return self.serve_file(self.promos, route[len("/promos/"):])
        if route.startswith("/nota/"):
            return self.get_nota(route[len("/nota/"):])
        if route.startswith("/cliente/"):
            return self.get_cliente(route[len("/cliente/"):], query.get("sucursal", [""])[0])
        if route == "/clientes":
            buscar = query.get("buscar", [""])[0]
            if len(buscar) in (12, 13):
                found = [c for c in CLIENTES.values() if c["rfc"] == buscar.upper().strip()]
            else:
                found = [c for c in CLIENTES.values() if c["numcli"] == buscar.strip()]
            return self.json(200, [copy.deepcopy(c) for c in found] or None)
        return self.answer(404, b"404 page not found", "text/plain")

    def get_nota(self, numdoc):
        n = NOTAS.get(numdoc)
        if n is None:
            return self.json(404, {"msg": "No se encontro nota"})
        if n["status"] != 0:
            return self.json(409, {"msg": STATUS_MSG.get(n["status"], "La nota no se puede facturar")})
        if not n["partidas"]:
            return self.json(404, {"msg": "No se econtraron partidas de la nota"})
        return self.json(200, n)

    def get_cliente(self, numcli, sucursal):
        c = CLIENTES.get(numcli.strip())
        if c is None:
            return self.json(404, {"msg": "No se encontro Cliente"})
        for field, label in DIRECCION:
            if not c[field]:
                return self.json(404, {"msg": f"Es necesario configurar [{label}] del cliente "})
        return self.json(200, c)

    def do_POST(self):
        if urllib.parse.urlsplit(self.path).path != "/tarqapi/v1/nota/facturar":
            return self.answer(404, b"404 page not found", "text/plain")
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        try:
            data = json.loads(body)
            numdoc = data["Nota"]["numdoc"]
            c = data["Cliente"]
        except (ValueError, KeyError, TypeError) as e:
            return self.json(500, {"error ali: ": f"Solicitud no valida: {e}"})
        n = NOTAS.get(numdoc)
        if n is None or n["status"] != 0:
            return self.json(500, {"error ali: ": "La nota ya fue facturada"})
        n["status"] = 4
        name = f"FCO990101AB3_F{numdoc}"
        Handler.files[name + ".pdf"] = b"%PDF-1.4\n% factura de prueba\n"
        Handler.files[name + ".xml"] = b"<?xml version=\"1.0\" encoding=\"UTF-8\"?><cfdi/>"
        emails = [c.get("email1") or "sin-correo@tarq.invalid", c.get("email2") or "sin-correo@tarq.invalid"]
        enviado = any(not e.endswith(".invalid") for e in emails)
        return self.json(200, {"email": ", ".join(emails), "pdf": f"\\files\\{name}.pdf",
                               "xml": f"\\files\\{name}.xml", "enviado": enviado,
                               "pendiente": False})


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, default=8099)
    parser.add_argument("--public", default=Handler.public)
    parser.add_argument("--promos", default=Handler.promos)
    args = parser.parse_args()
    Handler.public = os.path.abspath(args.public)
    Handler.promos = os.path.abspath(args.promos)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    print(f"kiosk fake API on http://127.0.0.1:{args.port}/", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
