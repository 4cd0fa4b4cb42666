"""The service over tables that change under it: the same answers with the ERP's structural
indexes, without them, with damaged ones and with old ones under reordered tables; and a table
that the ERP cuts and rewrites while notes are looked up answers rows or a clear error, and the
service lives on."""
import json
import shutil
import threading
import time

import pytest

from company import INDEXES, write_company
from tarqtest import Service, free_port, install_folder, write_config

# Every read the kiosk makes, over notes of every status, missing keys and further codes.
PATHS = ["/tarqapi/v1/nota/%s" % n for n in
         ("123", "124", "126", "128", "129", "130", "131", "132", "133", "999", " 123")] + \
    ["/tarqapi/v1/articulos/%s" % a for a in ("1", "2", "ABC", "XYZ", "750100", "99", "404")] + \
    ["/tarqapi/v1/cliente/7", "/tarqapi/v1/cliente/7?sucursal=2", "/tarqapi/v1/cliente/9",
     "/tarqapi/v1/cliente/8", "/tarqapi/v1/cliente/77", "/tarqapi/v1/clientes?buscar=7",
     "/tarqapi/v1/clientes?buscar=PEGJ800101XY2", "/tarqapi/v1/clientes?buscar=",
     "/tarqapi/v1/cia"]


@pytest.fixture()
def running(tmp_path):
    folder = install_folder(tmp_path / "tarq")
    company = write_company(tmp_path / "empresa", indexes=True)
    port = free_port()
    write_config(folder, port=str(port), dirempresa=str(company))
    with Service(folder, port=port, env={"ODBCSYSINI": str(folder / "odbc"), "TZ": "UTC"}) as svc:
        svc.wait_listening()
        yield svc, company


def answers(svc):
    out = {}
    for path in PATHS:
        status, _, body = svc.request("GET", path.replace(" ", "%20"))
        out[path] = (status, body)
    return out


def assert_noted_once(svc, note):
    """Stops the service: each index's note was given once, however many statements read it."""
    _, err = svc.stop()
    for name in INDEXES:
        assert err.count(note.format(name=name)) == 1, err


def test_same_answers_with_without_and_with_damaged_indexes(running, tmp_path):
    svc, company = running
    indexed = answers(svc)
    assert indexed["/tarqapi/v1/nota/123"][0] == 200
    assert json.loads(indexed["/tarqapi/v1/nota/123"][1])["partidas"]

    saved = tmp_path / "saved"
    saved.mkdir()
    for name in INDEXES:
        shutil.move(company / f"{name}.cdx", saved / f"{name}.cdx")
    assert answers(svc) == indexed  # the tables say they have indexes that are gone

    for name in INDEXES:  # header and directory intact, every node overwritten
        good = (saved / f"{name}.cdx").read_bytes()
        (company / f"{name}.cdx").write_bytes(good[:1536] + b"\xa5" * (len(good) - 1536))
    assert answers(svc) == indexed
    assert answers(svc) == indexed
    assert svc.proc.poll() is None
    assert_noted_once(svc, "{name}.cdx: cannot be used")


def test_tables_reordered_under_their_old_indexes_answer_as_before(running):
    """The ERP's tables rewritten in another order while their indexes stay as they were:
    every note, customer and article is still found, with its own items."""
    svc, company = running
    old = {name: (company / f"{name}.cdx").read_bytes() for name in INDEXES}
    write_company(company, indexes=True, reversed_records=True)
    reordered = answers(svc)  # through indexes that agree with the tables
    assert reordered["/tarqapi/v1/nota/123"][0] == 200
    for name, data in old.items():
        (company / f"{name}.cdx").write_bytes(data)
    assert answers(svc) == reordered
    assert answers(svc) == reordered
    assert svc.proc.poll() is None
    assert_noted_once(svc, "{name}.cdx: does not agree with {name}.dbf")


def test_a_table_cut_and_rewritten_during_lookups(running):
    svc, company = running
    arts = company / "arts.dbf"
    good = arts.read_bytes()
    first = svc.request("GET", "/tarqapi/v1/nota/123")
    assert first[0] == 200
    stop = threading.Event()

    def rewrite():  # the ERP packing the table, over and over
        while not stop.is_set():
            with open(arts, "r+b") as f:
                for content in (b"", good[: len(good) // 2], b"", good):
                    f.seek(0)
                    f.truncate(0)
                    f.write(content)
                    f.flush()
            stop.wait(0.002)

    writer = threading.Thread(target=rewrite)
    writer.start()
    try:
        deadline = time.time() + 4
        while time.time() < deadline:
            status, _, body = svc.request("GET", "/tarqapi/v1/nota/123")
            assert svc.proc.poll() is None, "the service ended"
            if status == 200:
                assert json.loads(body)["partidas"]
            else:  # a clear failure of this request, not a silent or empty one
                assert status in (404, 500) and json.loads(body)["msg"], (status, body)
    finally:
        stop.set()
        writer.join()
    status, _, body = svc.request("GET", "/tarqapi/v1/nota/123")
    assert (status, body) == (first[0], first[2])
    assert svc.proc.poll() is None
