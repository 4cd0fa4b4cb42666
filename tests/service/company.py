"""A small company folder written with our DBF writer (dbfwrite): customers with and without
branches and with incomplete addresses, RFCs of 12 and 13 characters, further codes, articles
with "Ñ" and "&", notes in every status, a note whose item's article is gone, a deleted note and
a second document type with the same number; with or without the ERP's structural indexes."""
import json
import subprocess
from pathlib import Path

from tarqtest import BUILD


def C(name, length):
    return {"name": name, "type": "C", "length": length}


def N(name, length, decimals=0):
    return {"name": name, "type": "N", "length": length, "decimals": decimals}


def D(name):
    return {"name": name, "type": "D"}


def L(name):
    return {"name": name, "type": "L"}


def r(text, width):
    """A key right-aligned in its field, as the ERP stores keys."""
    return text.rjust(width)


CLIENTES = [C("rfc", 13), C("numcli", 5), C("nomcli", 60), C("nomcomer", 60), C("email1", 60),
            C("email2", 60), C("telefono", 20), C("numext", 10), C("numint", 10), C("calle", 60),
            C("colonia", 40), C("cp", 5), C("numzona", 5), C("ciudad", 40), C("estado", 30),
            C("pais", 30)]
SUCCLI = [C("numclisuc", 10), C("numcli", 5), C("nombre", 60), C("direccion", 60),
          C("ciudad", 40), C("telefono", 20), C("encargado", 40), N("impuesto1", 6, 2),
          C("numvend", 5), C("estado", 30), C("cp", 5), C("zona", 5), C("calle", 60),
          C("numext", 10), C("colonia", 40), C("numcta", 20)]
ARTS = [C("numart", 20), C("codigo", 20), C("desc", 60), C("marca", 30), N("preciopub", 12, 2),
        L("excento")]
CODIGOS = [C("codigo", 20), C("numart", 20)]
CIA = [C("rfccia", 13), C("nomcia", 60), C("ciudad", 40), C("estado", 30)]
DOCUM = [C("tipodoc", 2), C("numdoc", 10), C("numalm", 5), D("fecha"), D("fechacapt"),
         C("numcli", 5), C("divisa", 1), C("formapago", 20), N("tc", 10, 4), C("datosfe", 40),
         N("pjedesc", 6, 2), D("fechapago"), C("numvend", 5), N("importe", 14, 2),
         N("descuento", 14, 2), N("descuento1", 6, 2), N("descuento2", 6, 2),
         N("descuento3", 6, 2), N("descuento4", 6, 2), N("impuesto1", 14, 2),
         N("impuesto2", 14, 2), N("retencion1", 14, 2), N("retencion2", 14, 2),
         N("costo", 14, 2), N("costo2", 14, 2), N("costopro", 14, 2), C("numuser", 5),
         C("hora", 8), L("factdiaria"), L("fueticket"), N("cantimpr", 3), C("numclisuc", 10),
         N("status", 2), C("obs", 40)]
MOVIM = [C("tipodoc", 2), C("numdoc", 10), N("numpar", 4), C("numart", 20), N("precio", 14, 4),
         N("costo", 14, 4), N("costo2", 14, 4), N("costopro", 14, 4), N("cant", 12, 3),
         N("pjedesc", 6, 2), N("impuesto1", 6, 2), N("impuesto2", 6, 2), C("unidad", 5),
         C("obs", 40), N("pjedesc2", 6, 2), N("pjedesc3", 6, 2), N("pjedesc4", 6, 2),
         C("nseries", 20), C("lote", 20), C("capaskit", 10)]


def customer(rfc, numcli, nomcli, cp="44100", calle="AV JUAREZ", numext="123", ciudad="GUADALAJARA",
             estado="JALISCO", pais="MEXICO", email1="", email2=""):
    return [rfc, r(numcli, 5), nomcli, "", email1, email2, "3312345678", numext, "", calle,
            "CENTRO", cp, "1", ciudad, estado, pais]


def branch(numclisuc, numcli, nombre):
    return [r(numclisuc, 10), r(numcli, 5), nombre, "CALLE 1", "ZAPOPAN", "3300000000", "LUIS",
            16.0, "1", "JALISCO", "45000", "2", "CALLE 1", "10", "CENTRO", "0123"]


def note(numdoc, status, tipodoc=" N", numcli="7", obs="PAGO EN EFECTIVO   "):
    return [tipodoc, r(numdoc, 10), "1", "2026-12-01", "2026-12-01", r(numcli, 5), "P", "EFECTIVO",
            1.0, "", 0.0, "2026-12-01", "3", 1160.0, 0.0, 0.0, 0.0, 0.0, 0.0, 160.0, 0.0, 0.0,
            0.0, 900.0, 0.0, 900.0, "ADMIN", "10:30:15", False, True, 1, r("2", 10), status, obs]


def item(numdoc, numpar, numart, precio, cant, obs="  "):
    return [" N", r(numdoc, 10), numpar, r(numart, 20), precio, 90.0, 0.0, 90.0, cant, 0.0, 16.0,
            0.0, "PZA", obs, 0.0, 0.0, 0.0, "", "", ""]


TABLES = {
    "clientes": (CLIENTES, [
        customer("PEGJ800101XY2", "7", "JUAN PEREZ GOMEZ", email1="juan@example.com"),
        customer("TAR010101AA1", "8", "TIENDA SIN CALLE", cp="", calle=""),
        customer("ROGM750505AB3", "9", "MARIA RODRIGUEZ", numext=""),
        customer("GOLA900101ZZ9", "10", {"hex": "4A4F53C920D1"}),  # "JOSÉ Ñ" in Windows-1252
    ]),
    "succli": (SUCCLI, [branch("1", "7", "MATRIZ"), branch("2", "7", "SUCURSAL NORTE"),
                        branch("1", "9", "UNICA")]),
    "arts": (ARTS, [
        [r("1", 20), r("750100", 20), "PIÑA & COCO   ", "DEL MONTE & CIA", 125.5, False],
        [r("2", 20), r("99", 20), "TORNILLO", {"hex": "46494552524F2080"}, 3.0, True],  # "FIERRO €"
    ]),
    "codigos": (CODIGOS, [[r("ABC", 20), r("1", 20)], [r("XYZ", 20), r("99", 20)]]),
    "cia": (CIA, [["TAR010101AA1", "TIENDA DE PRUEBA SA DE CV   ", "GUADALAJARA", "JALISCO"],
                  ["XXX010101AA1", "OTRA", "X", "Y"]]),
    "docum": (DOCUM, [
        note("123", 0), note("123", 0, tipodoc=" F", numcli="8"),
        note("124", 1), note("125", 2), note("126", 3), note("127", 4), note("128", 5),
        note("129", 6), note("130", -1), note("131", 0), note("132", 0),
        {"deleted": True, "values": note("133", 0)},
    ]),
    "movim": (MOVIM, [
        item("123", 1, "1", 125.5, 2.0, obs="  CON DESCUENTO  "),
        item("123", 2, "2", 3.0, 10.0),
        item("131", 1, "777", 10.0, 1.0),  # an article that no longer exists
    ]),
}


# The structural index tags the ERP keeps on the keys the kiosk looks records up by.
INDEXES = {
    "clientes": [{"tag": "NUMCLI", "key": "numcli"}, {"tag": "RFC", "key": "rfc"}],
    "succli": [{"tag": "NUMCLI", "key": "numcli"}, {"tag": "NUMCLISUC", "key": "numclisuc"}],
    "arts": [{"tag": "NUMART", "key": "numart"}, {"tag": "CODIGO", "key": "codigo"}],
    "codigos": [{"tag": "CODIGO", "key": "codigo"}],
    "docum": [{"tag": "NOTA", "key": "tipodoc+numdoc"}],
    "movim": [{"tag": "NOTA", "key": "tipodoc+numdoc"}],
}


def write_company(folder: Path, indexes=False, reversed_records=False) -> Path:
    """Writes the tables; with `indexes`, each with its structural index (.cdx); with
    `reversed_records`, each table's records in the opposite order."""
    folder.mkdir(parents=True, exist_ok=True)
    dbfwrite = BUILD / "dbf" / "dbfwrite"
    for name, (fields, records) in TABLES.items():
        desc = folder / f"{name}.json"
        desc.write_text(json.dumps({"format": "vfp", "codepage": 3, "fields": fields,
                                    "records": records[::-1] if reversed_records else records,
                                    "indexes": INDEXES.get(name, []) if indexes else []}))
        subprocess.run([str(dbfwrite), str(desc), str(folder / f"{name}.dbf")], check=True)
        desc.unlink()
    return folder
