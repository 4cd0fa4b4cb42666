"""The driver through the real unixODBC driver manager, with pyodbc and isql, over tables that
python3-dbf wrote (an implementation independent of ours): every statement the kiosk sends,
deleted records, == padding, str(), the left join's nulls, broken tables and refused names."""
import datetime
import json
import os
import subprocess

import dbf
import pyodbc
import pytest

CONN = ("Driver={Microsoft Visual FoxPro Driver}; SourceType=DBF; SourceDB=%s; Exclusive=No; "
        "Collate=Machine; NULL=NO; DELETED=YES; BACKGROUNDFETCH=NO;")


def make(folder, name, spec, rows, deleted=()):
    table = dbf.Table(str(folder / name), spec, dbf_type="vfp", codepage="cp1252")
    table.open(dbf.READ_WRITE)
    for i, row in enumerate(rows):
        table.append(row)
        if i in deleted:
            dbf.delete(table[-1])
    table.close()


def key(text, width):
    return text.rjust(width)


def k(text, width):
    """A right-aligned key as stored bytes: python3-dbf strips the blanks of text fields, so
    key fields are declared binary (no code-page translation) and given their bytes."""
    return key(text, width).encode("cp1252")


@pytest.fixture(scope="module")
def company(tmp_path_factory):
    d = tmp_path_factory.mktemp("empresa")
    make(d, "CIA.DBF", "rfccia C(13); nomcia C(40); ciudad C(20); estado C(20)",
         [("AAA010101AAA", "Tienda Ñandú", "Monterrey", "Nuevo León")])
    make(d, "arts.dbf", "numart C(20) binary; codigo C(20) binary; desc C(30); marca C(10); preciopub N(12,4); "
         "excento L", [(k("1", 20), k("750100", 20), "PIÑA", "ACME", 125.5, False),
                       (k("2", 20), k("750200", 20), "BORRADO", "", 1.0, False),
                       (k("3", 20), k("750300", 20), "CAFÉ & TÉ", "X", 99.999, True)],
         deleted={1})
    make(d, "codigos.dbf", "codigo C(20) binary; numart C(20) binary", [(k("ABC", 20), k("3", 20))])
    make(d, "clientes.dbf", "rfc C(13); numcli C(5) binary; nomcli C(40); cp C(5); alta D",
         [("XAXX010101000", k("7", 5), "Público", "64000", datetime.date(2024, 3, 5)),
          ("XAXX010101000", k("8", 5), "Borrado", "", None)], deleted={1})
    make(d, "succli.dbf", "numclisuc C(10) binary; numcli C(5) binary; nombre C(20)",
         [(k("1", 10), k("7", 5), "Centro"), (k("2", 10), k("7", 5), "Norte")])
    make(d, "docum.dbf", "tipodoc C(2) binary; numdoc C(10) binary; status N(1,0); importe N(12,2); obs M",
         [(b" N", k("42", 10), 0, 251.0, "nota de prueba"), (b" F", k("42", 10), 0, 1.0, ""),
          (b" N", k("43", 10), 1, 2.0, "")])
    make(d, "movim.dbf", "tipodoc C(2) binary; numdoc C(10) binary; numpar C(4) binary; numart C(20) binary; cant N(10,3)",
         [(b" N", k("42", 10), b"   1", k("1", 20), 2.0),
          (b" N", k("42", 10), b"   2", k("404", 20), 1.0),
          (b" N", k("42", 10), b"   3", k("3", 20), 1.0),
          (b" N", k("43", 10), b"   1", k("1", 20), 5.0)], deleted={3})
    for name, text in (("infinito", "inf"), ("nonum", "nan"), ("menosinf", "-inf"),
                       ("infinity", "infinity")):
        desc = d / (name + ".json")
        desc.write_text(json.dumps({"fields": [{"name": "PRECIO", "type": "N", "length": 10,
                                                "decimals": 2}],
                                    "records": [[{"hex": text.rjust(10).encode().hex()}]]}))
        subprocess.run([os.environ["DBFWRITE"], str(desc), str(d / (name + ".dbf"))], check=True)
    (d / "garbage.dbf").write_bytes(b"\x30" + os.urandom(700))
    good = (d / "docum.dbf").read_bytes()
    (d / "cut.dbf").write_bytes(good[:len(good) - 20])
    return d


@pytest.fixture()
def cur(company):
    cnxn = pyodbc.connect(CONN % company, autocommit=True)
    cnxn.setdecoding(pyodbc.SQL_CHAR, encoding="cp1252")
    cnxn.setencoding(encoding="cp1252")
    yield cnxn.cursor()
    cnxn.close()


def test_company_record(cur):
    rows = cur.execute("select rfccia, nomcia, ciudad, estado from cia").fetchall()
    assert len(rows) == 1
    assert rows[0].nomcia.rstrip() == "Tienda Ñandú"
    assert rows[0].rfccia == "AAA010101AAA "  # blank-padded to the field


def test_articles_and_further_codes(cur):
    sql = ("select numart, codigo, desc, marca, str(preciopub,10,2) as preciopub from arts "
           "where numart == ?")
    row = cur.execute(sql, key("1", 20)).fetchone()
    assert row.preciopub == "    125.50"
    assert row.desc.rstrip() == "PIÑA"
    assert cur.execute(sql, key("3", 20)).fetchone().preciopub == "    100.00"
    assert cur.execute(sql, key("2", 20)).fetchone() is None  # deleted
    by_code = sql.replace("where numart", "where codigo")
    assert cur.execute(by_code, key("750300", 20)).fetchone().numart == key("3", 20)
    assert cur.execute("select numart from codigos where codigo == ?", key("ABC", 20)).fetchone()[0] == key("3", 20)


def test_exact_comparison_pads_the_shorter_side(cur):
    sql = "select numart from arts where numart == ?"
    assert cur.execute(sql, key("1", 20) + "   ").fetchone() is not None
    assert cur.execute(sql, key("1", 19)).fetchone() is None
    assert cur.execute(sql, "1").fetchone() is None
    assert cur.execute("select numart from arts where marca == ?", "ACME").fetchone() is not None
    assert cur.execute("select numart from arts where marca == ?", "acme").fetchone() is None


def test_customers_and_branches(cur):
    cols = "rfc, numcli, nomcli, cp, alta"
    assert len(cur.execute("select %s from clientes" % cols).fetchall()) == 1
    row = cur.execute("select %s from clientes where rfc == ?" % cols, "XAXX010101000").fetchone()
    assert row.numcli == key("7", 5) and row.alta == datetime.date(2024, 3, 5)
    assert cur.execute("select %s from clientes where numcli == ?" % cols, key("8", 5)).fetchone() is None
    branches = cur.execute("select numclisuc, numcli, nombre from succli where numcli == ?",
                           key("7", 5)).fetchall()
    assert [b.nombre.rstrip() for b in branches] == ["Centro", "Norte"]
    one = cur.execute("select nombre from succli where numcli == ? and numclisuc == ?",
                      key("7", 5), key("2", 10)).fetchall()
    assert [b.nombre.rstrip() for b in one] == ["Norte"]


def test_note_and_items_with_left_join(cur):
    note = cur.execute("select tipodoc, numdoc, status, importe, obs from docum where tipodoc+numdoc == ?",
                       " N" + key("42", 10)).fetchone()
    assert note.status == 0 and float(note.importe) == 251.0 and note.obs == "nota de prueba"
    items = cur.execute(
        "select movim.tipodoc, numdoc, numpar, numart, cant, arts.desc, arts.excento from movim "
        "left join arts on movim.numart = arts.numart where movim.tipodoc+movim.numdoc == ?",
        " N" + key("42", 10)).fetchall()
    assert [i.numpar for i in items] == ["   1", "   2", "   3"]
    assert items[0].desc.rstrip() == "PIÑA" and items[0].excento is False
    assert items[1].desc is None and items[1].excento is None  # the article is missing
    assert items[2].excento is True
    assert cur.execute("select numpar from movim where tipodoc+numdoc == ?", " N" + key("43", 10)).fetchall() == []


@pytest.mark.parametrize("sql, state, words", [
    ("select numart from arts order by numart", "42000", '"order"'),
    ("select numart from ../arts", "42000", '"/"'),
    ("select numart from '/etc/passwd'", "42000", "a table name"),
    ("select numart from nothere", "42S02", "nothere.dbf"),
    ("select nope from arts", "42S22", "nope"),
    ("select numart from garbage", "HY000", "garbage.dbf"),
    ("select precio from infinito", "22018", "PRECIO"),
    ("select precio from nonum", "22018", "PRECIO"),
    ("select precio from menosinf", "22018", "PRECIO"),
    ("select precio from infinity", "22018", "PRECIO"),
    ("select str(importe, 99999999999999999999999999999999999999, 2) from docum", "22018", "str"),
])
def test_errors(cur, sql, state, words):
    with pytest.raises(pyodbc.Error) as e:
        cur.execute(sql).fetchall()
    assert e.value.args[0] == state and words in e.value.args[1], e.value.args


def test_truncated_table_gives_what_it_holds(cur):
    rows = cur.execute("select numdoc from cut").fetchall()
    assert len(rows) == 2
    assert cur.execute("select numdoc from docum").fetchall()  # and the process goes on


def test_isql_as_a_new_user_would(company):
    out = subprocess.run(["isql", "-b", "-k", CONN % company], input="select nomcia from cia\n",
                         capture_output=True, text=True, encoding="cp1252", check=True).stdout
    assert "Tienda" in out and "1 rows fetched" in out


def test_memo_file_cut_while_read(company, tmp_path):
    """The ERP rewriting a memo file while notes are read: each statement gives its rows or a
    clear HY000, and the process goes on."""
    import shutil
    import threading
    import time
    for name in ("docum.dbf", "docum.fpt"):
        shutil.copy(company / name, tmp_path / name)
    memo = tmp_path / "docum.fpt"
    good = memo.read_bytes()
    stop = threading.Event()

    def rewrite():
        while not stop.is_set():
            with open(memo, "r+b") as f:
                for content in (b"", good[:600], good):
                    f.seek(0)
                    f.truncate(0)
                    f.write(content)
                    f.flush()

    writer = threading.Thread(target=rewrite)
    writer.start()
    cnxn = pyodbc.connect(CONN % tmp_path, autocommit=True)
    try:
        deadline = time.time() + 2
        while time.time() < deadline:
            try:
                rows = cnxn.cursor().execute("select obs from docum").fetchall()
                assert len(rows) == 3
            except pyodbc.Error as e:
                assert e.args[0] == "HY000" and "memo" in e.args[1], e.args
    finally:
        stop.set()
        writer.join()
    rows = cnxn.cursor().execute("select obs from docum").fetchall()
    assert rows[0].obs == "nota de prueba"
    cnxn.close()


def test_stale_index_gives_the_scans_answers_and_is_noted_once(tmp_path, capfd):
    """The table reordered, then grown, under its old index: every answer is the scan's, and
    the index is noted once on standard error."""
    fields = [{"name": "NUMDOC", "type": "C", "length": 4}, {"name": "N", "type": "C", "length": 2}]
    indexed = [["  42", " 1"], ["  43", " 2"], ["  42", " 3"], ["  44", " 4"]]

    def write(records):
        desc = tmp_path / "docum.json"
        desc.write_text(json.dumps({"fields": fields, "records": records,
                                    "indexes": [{"tag": "NUMDOC", "key": "numdoc"}]}))
        subprocess.run([os.environ["DBFWRITE"], str(desc), str(tmp_path / "docum.dbf")], check=True)

    write(indexed)
    old_index = (tmp_path / "docum.cdx").read_bytes()
    cnxn = pyodbc.connect(CONN % tmp_path, autocommit=True)
    try:
        for table in (list(reversed(indexed)), list(reversed(indexed)) + [["  42", " 5"]]):
            write(table)
            (tmp_path / "docum.cdx").write_bytes(old_index)
            for key in ("  42", "  43", "  44", "  45"):
                for _ in range(2):
                    rows = cnxn.cursor().execute("select n from docum where numdoc == ?", key).fetchall()
                    assert [r.n for r in rows] == [n for k, n in table if k == key], key
    finally:
        cnxn.close()
    notes = [line for line in capfd.readouterr().err.splitlines() if "docum.cdx" in line]
    assert len(notes) == 1 and "does not agree with docum.dbf" in notes[0], notes


def test_kept_listings_and_indexes_follow_the_files(tmp_path):
    """The folder's listing and the index's tag directory are kept while their files' stamps
    stay the same: with every stamp aged (so that each is kept), a table added, a table renamed
    and a table rewritten with its index are each seen by the next statement."""
    fields = [{"name": "NUMDOC", "type": "C", "length": 4}, {"name": "N", "type": "C", "length": 2}]

    def write(name, records):
        desc = tmp_path / (name + ".json")
        desc.write_text(json.dumps({"fields": fields, "records": records,
                                    "indexes": [{"tag": "NUMDOC", "key": "numdoc"}]}))
        subprocess.run([os.environ["DBFWRITE"], str(desc), str(tmp_path / (name + ".dbf"))],
                       check=True)
        desc.unlink()

    def age(seconds):
        for path in [tmp_path] + list(tmp_path.iterdir()):
            os.utime(path, (os.path.getatime(path), os.path.getmtime(path) - seconds))

    def rows(table, key):
        sql = "select n from %s where numdoc == ?" % table
        return [r.n for r in cnxn.cursor().execute(sql, key).fetchall()]

    write("docum", [["  42", " 1"], ["  43", " 2"]])
    age(60)
    cnxn = pyodbc.connect(CONN % tmp_path, autocommit=True)
    try:
        assert rows("docum", "  42") == [" 1"]
        write("nuevo", [["  42", " 9"]])
        age(120)
        assert rows("nuevo", "  42") == [" 9"]
        (tmp_path / "nuevo.dbf").rename(tmp_path / "otro.dbf")
        (tmp_path / "nuevo.cdx").rename(tmp_path / "otro.cdx")
        age(180)
        with pytest.raises(pyodbc.Error, match="42S02"):
            rows("nuevo", "  42")
        assert rows("otro", "  42") == [" 9"]
        write("docum", [["  44", " 3"], ["  42", " 4"], ["  42", " 5"], ["  43", " 6"]])
        age(240)
        assert rows("docum", "  42") == [" 4", " 5"]
        assert rows("docum", "  44") == [" 3"]
    finally:
        cnxn.close()
