"""The kiosk's read side through the running service, the real driver manager and our DBF
driver: whole answers compared byte for byte."""
import json
import os
import time
from pathlib import Path

import pytest

from company import write_company
from tarqtest import BUILD, Service, free_port, install_folder, write_config


def gojson(value) -> bytes:
    """The service's JSON: compact, members in order, <>& escaped, invalid bytes as \\ufffd."""
    text = json.dumps(value, ensure_ascii=False, separators=(",", ":"))
    for ch, esc in (("<", "\\u003c"), (">", "\\u003e"), ("&", "\\u0026"), ("\ufffd", "\\ufffd")):
        text = text.replace(ch, esc)
    return text.encode()


@pytest.fixture(scope="module")
def api(tmp_path_factory):
    base = tmp_path_factory.mktemp("read")
    folder = install_folder(base / "tarq")
    company = write_company(base / "empresa")
    port = free_port()
    write_config(folder, port=str(port), dirempresa=str(company))
    env = {"ODBCSYSINI": str(folder / "odbc"), "TZ": "UTC"}
    with Service(folder, port=port, env=env) as svc:
        svc.wait_listening()
        yield svc


def customer(rfc, numcli, nomcli, email1="", numext="123", cp="44100", calle="AV JUAREZ",
             sucursales=None):
    return {"rfc": rfc, "numcli": numcli, "nomcli": nomcli, "nomcomer": "", "email1": email1,
            "email2": "", "telefono": "3312345678", "numext": numext, "numint": "",
            "calle": calle, "colonia": "CENTRO", "cp": cp, "numzona": "1",
            "ciudad": "GUADALAJARA", "estado": "JALISCO", "pais": "MEXICO",
            "sucursales": sucursales}


def branch(numclisuc, numcli, nombre):
    return {"numclisuc": numclisuc, "numcli": numcli, "nombre": nombre, "direccion": "CALLE 1",
            "ciudad": "ZAPOPAN", "telefono": "3300000000", "encargado": "LUIS", "impuesto1": "16",
            "numvend": "1", "estado": "JALISCO", "cp": "45000", "zona": "2", "calle": "CALLE 1",
            "numext": "10", "colonia": "CENTRO", "numcta": "0123"}


JUAN = customer("PEGJ800101XY2", "7", "JUAN PEREZ GOMEZ", email1="juan@example.com")
SIN_CALLE = customer("TAR010101AA1", "8", "TIENDA SIN CALLE", cp="", calle="")
MARIA = customer("ROGM750505AB3", "9", "MARIA RODRIGUEZ", numext="")
JOSE = customer("GOLA900101ZZ9", "10", "JOSÉ Ñ")  # stored in Windows-1252
PINA = {"numart": "1", "codigo": "750100", "desc": "PIÑA - COCO", "marca": "DEL MONTE - CIA",
        "preciopub": "125.50"}
TORNILLO = {"numart": "2", "codigo": "99", "desc": "TORNILLO", "marca": "FIERRO €",
            "preciopub": "3.00"}


def msg(text, key="msg"):
    return gojson({key: text})


DATE = "2026-12-01T00:00:00Z"


def item(numpar, numart, precio, cant, obs, descrip, excento):
    return {"tipodoc": "N", "numdoc": "123", "numpar": numpar, "numart": numart,
            "precio": precio, "costo": "90", "costo2": "0", "costopro": "90", "cant": cant,
            "pjedesc": "0", "impuesto1": "16", "impuesto2": "0", "unidad": "PZA", "obs": obs,
            "pjedesc2": "0", "pjedesc3": "0", "pjedesc4": "0", "descrip": descrip,
            "excento": excento, "nseries": "", "lote": "", "capaskit": ""}


NOTE_123 = {
    "tipodoc": "N", "numdoc": "123", "fecha": DATE, "fechacapt": DATE, "numcli": "7",
    "numalm": "1", "numuser": "ADMIN", "divisa": "P", "formapago": "EFECTIVO", "datosfe": "",
    "tc": "1", "pjedesc": "0", "fechapago": DATE, "importe": "1160", "descuento": "0",
    "descuento1": "0", "descuento2": "0", "descuento3": "0", "descuento4": "0",
    "impuesto1": "160", "impuesto2": "0", "retencion1": "0", "retencion2": "0", "numvend": "3",
    "costo": "900", "costo2": "0", "costopro": "900", "hora": "10:30:15", "factdiaria": "false",
    "fueticket": "true", "cantimpr": "1", "numclisuc": "2", "status": 0,
    "obs": "PAGO EN EFECTIVO".ljust(40),
    "partidas": [item("1", "1", "125.5", "2", "CON DESCUENTO", "PIÑA & COCO", False),
                 item("2", "2", "3", "10", "", "TORNILLO", True)],
}

CASES = [
    # articles: by number, by further code, by own code, code leading to a number that is
    # only an own code, nothing
    ("/tarqapi/v1/articulos/1", 200, gojson(PINA)),
    ("/tarqapi/v1/articulos/ABC", 200, gojson(PINA)),
    ("/tarqapi/v1/articulos/750100", 200, gojson(PINA)),
    ("/tarqapi/v1/articulos/XYZ", 200, gojson(TORNILLO)),
    ("/tarqapi/v1/articulos/ZZZ", 404, msg("No se encontro Art")),
    # customer search: RFC of 13 in lower case, RFC of 13 with a leading blank (12 after
    # trimming), number padded to 5, nothing found, everyone
    ("/tarqapi/v1/clientes?buscar=pegj800101xy2", 200, gojson([JUAN])),
    ("/tarqapi/v1/clientes?buscar=%20tar010101aa1", 200, gojson([SIN_CALLE])),
    ("/tarqapi/v1/clientes?buscar=7", 200, gojson([JUAN])),
    ("/tarqapi/v1/clientes?buscar=99999", 200, b"null"),
    ("/tarqapi/v1/clientes", 200, gojson([JUAN, SIN_CALLE, MARIA, JOSE])),
    # one customer: all branches, one branch, a branch that is not there, an empty branch
    # parameter, the address checks in their order, nobody
    ("/tarqapi/v1/cliente/7", 200,
     gojson(dict(JUAN, sucursales=[branch("1", "7", "MATRIZ"), branch("2", "7", "SUCURSAL NORTE")]))),
    ("/tarqapi/v1/cliente/7?sucursal=2", 200,
     gojson(dict(JUAN, sucursales=[branch("2", "7", "SUCURSAL NORTE")]))),
    ("/tarqapi/v1/cliente/7?sucursal=5", 200, gojson(JUAN)),
    ("/tarqapi/v1/cliente/10?sucursal=", 200, gojson(JOSE)),
    ("/tarqapi/v1/cliente/8", 404, msg("Es necesario configurar [Código Postal] del cliente ")),
    ("/tarqapi/v1/cliente/9", 404, msg("Es necesario configurar [Número Exterior] del cliente ")),
    ("/tarqapi/v1/cliente/77", 404, msg("No se encontro Cliente")),
    # the company: first row, trimmed
    ("/tarqapi/v1/cia", 200, gojson({"rfc": "TAR010101AA1", "nombre": "TIENDA DE PRUEBA SA DE CV",
                                     "ciudad": "GUADALAJARA", "estado": "JALISCO"})),
    # notes: the one that may be invoiced, every status, no items, a gone article, deleted,
    # a folio with a trailing blank, "facturar" read as a folio
    ("/tarqapi/v1/nota/123", 200, gojson(NOTE_123)),
    ("/tarqapi/v1/nota/124", 409, msg("La nota se encuentra CANCELADA")),
    ("/tarqapi/v1/nota/125", 409, msg("La nota se encuentra DEVUELTA")),
    ("/tarqapi/v1/nota/126", 409, msg("La nota se encuentra DEVUELTA")),
    ("/tarqapi/v1/nota/127", 409, msg("La nota se encuentra FACTURADA")),
    ("/tarqapi/v1/nota/128", 409, msg("La nota se encuentra FACTURADA")),
    ("/tarqapi/v1/nota/129", 409, msg("La nota no se puede facturar")),
    ("/tarqapi/v1/nota/130", 409, msg("La nota no se puede facturar")),
    ("/tarqapi/v1/nota/132", 404, msg("No se econtraron partidas de la nota")),
    ("/tarqapi/v1/nota/131", 404, msg("No se econtraron partidas de la nota")),
    ("/tarqapi/v1/nota/133", 404, msg("No se encontro nota")),
    ("/tarqapi/v1/nota/123%20", 404, msg("No se encontro nota")),
    ("/tarqapi/v1/nota/facturar", 404, msg("No se encontro nota")),
]


@pytest.mark.parametrize("path,status,body", CASES)
def test_answers(api, path, status, body):
    got_status, headers, got_body = api.request("GET", path)
    assert (got_status, got_body) == (status, body)
    assert headers["content-type"] == "application/json; charset=utf-8"


def open_files(pid):
    return len(os.listdir(f"/proc/{pid}/fd"))


def test_no_request_leaves_a_connection_open(api):
    for path, _, _ in CASES:  # warm up: the driver manager loads the driver once
        api.request("GET", path)
    before = open_files(api.proc.pid)
    for _ in range(3):
        for path, _, _ in CASES:
            api.request("GET", path)
    # The server closes each client socket when it sees the client go: give it a moment.
    deadline = time.time() + 5
    while open_files(api.proc.pid) > before and time.time() < deadline:
        time.sleep(0.05)
    assert open_files(api.proc.pid) <= before


def test_database_failures_answer_the_drivers_text(tmp_path):
    folder = install_folder(tmp_path / "tarq")
    port = free_port()
    write_config(folder, port=str(port), dirempresa=str(tmp_path / "no-such-company"))
    with Service(folder, port=port, env={"ODBCSYSINI": str(folder / "odbc")}) as svc:
        svc.wait_listening()
        for path, key in [("/tarqapi/v1/cia", "msg"), ("/tarqapi/v1/nota/1", "msg"),
                          ("/tarqapi/v1/clientes", "msg"), ("/tarqapi/v1/cliente/7", "msg"),
                          ("/tarqapi/v1/articulos/1", "msgError")]:
            status, _, body = svc.request("GET", path)
            assert status == 500, path
            text = json.loads(body)[key]
            assert text.startswith("SQL") and "{" in text, text


@pytest.mark.parametrize("table", ["movim", "arts"])
def test_items_that_cannot_be_read_are_a_database_failure(tmp_path, table):
    """A note whose item tables are broken is answered 500 with the driver's text, not as a
    note without items."""
    folder = install_folder(tmp_path / "tarq")
    company = write_company(tmp_path / "empresa")
    (company / f"{table}.dbf").write_bytes(b"")
    port = free_port()
    write_config(folder, port=str(port), dirempresa=str(company))
    with Service(folder, port=port, env={"ODBCSYSINI": str(folder / "odbc")}) as svc:
        svc.wait_listening()
        status, _, body = svc.request("GET", "/tarqapi/v1/nota/123")
    assert status == 500, body
    text = json.loads(body)["msg"]
    assert text.startswith("SQL") and "{" in text, text


# A decoded NUL in the path of any static route: never opened, listed, redirected or echoed.
NUL_PATHS = ["/files/..%00/", "/files/..%00", "/files/x.pdf%00.html", "/tarqapi/v1/promos/..%00/",
             "/tarqapi/v1/promos/x.pdf%00.html", "/css/..%00/", "/js/..%00", "/img/%00"]


@pytest.mark.parametrize("path", NUL_PATHS)
def test_a_nul_in_a_static_path_is_not_found(api, path):
    (api.folder / "promos" / "x.pdf").write_bytes(b"%PDF-1.4\n")
    status, headers, body = api.request("GET", path)
    assert status == 404
    assert "location" not in headers
    assert b"config.json" not in body and b"x.pdf" not in body and b"\0" not in body
