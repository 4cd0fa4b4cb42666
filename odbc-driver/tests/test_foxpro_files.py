"""Files that FoxPro writes, through the real unixODBC driver manager: the sample tables
written by Visual FoxPro (structural .CDX and .FPT included) and FoxPro 2.x tables with
10-byte memo fields, every value compared with python3-dbfread (an independent reader)."""
import datetime
import pathlib
import shutil

import dbf
import dbfread
import pyodbc
import pytest

SAMPLES = pathlib.Path(__file__).resolve().parents[2] / "dbf" / "tests" / "foxpro-samples"
CONN = ("Driver={Microsoft Visual FoxPro Driver}; SourceType=DBF; SourceDB=%s; Exclusive=No; "
        "Collate=Machine; NULL=NO; DELETED=YES; BACKGROUNDFETCH=NO;")
# The driver reads an empty date or date-time as the ERP's "no date"; dbfread gives None.
NO_DATE = datetime.date(1899, 12, 30)


def expected(value, field_type):
    if value is None:  # dbfread: an empty date, date-time or memo
        return "" if field_type == "M" else NO_DATE
    if isinstance(value, str):
        return value.rstrip(" ")
    return value


def got(value):
    if isinstance(value, str):
        return value.rstrip(" ")
    if isinstance(value, datetime.datetime) and value == datetime.datetime(1899, 12, 30):
        return NO_DATE
    return value


def read_all(folder, table):
    cnxn = pyodbc.connect(CONN % folder, autocommit=True)
    cnxn.setdecoding(pyodbc.SQL_CHAR, encoding="cp1252")
    try:
        cur = cnxn.cursor().execute("select * from " + table)
        names = [d[0].upper() for d in cur.description]
        return names, [tuple(got(v) for v in row) for row in cur.fetchall()]
    finally:
        cnxn.close()


@pytest.fixture()
def samples(tmp_path):
    for f in SAMPLES.iterdir():
        if f.suffix.lower() in (".dbf", ".cdx", ".fpt"):
            shutil.copy(f, tmp_path / f.name)
    return tmp_path


@pytest.mark.parametrize("table", ["calls", "contacts"])
def test_foxpro_tables_read_value_for_value_as_dbfread(samples, table, capfd):
    names, rows = read_all(samples, table)
    theirs = dbfread.DBF(str(samples / (table + ".dbf")), encoding="cp1252")
    assert names == [f.name for f in theirs.fields]
    types = {f.name: f.type for f in theirs.fields}
    want = [tuple(expected(r[n], types[n]) for n in names) for r in theirs]
    assert len(rows) == len(want) > 0
    for mine, their in zip(rows, want):
        assert mine == their
    # FoxPro's structural index opens without a note: nothing on standard error.
    assert capfd.readouterr().err == ""


def test_lookups_open_foxpros_index_without_a_note(samples, capfd):
    """A lookup opens the table's structural index: FoxPro's opens without complaint. Its tags
    are on integer fields, so a lookup on a character column reads the table and gives the
    rows dbfread gives."""
    cnxn = pyodbc.connect(CONN % samples, autocommit=True)
    cnxn.setdecoding(pyodbc.SQL_CHAR, encoding="cp1252")
    cur = cnxn.cursor()
    calls = list(dbfread.DBF(str(samples / "calls.dbf")))
    for subject in sorted({r["SUBJECT"] for r in calls}):
        ids = [r[0] for r in cur.execute("select call_id from calls where subject == ?",
                                         subject).fetchall()]
        assert ids == [r["CALL_ID"] for r in calls if r["SUBJECT"] == subject]
    cnxn.close()
    assert capfd.readouterr().err == ""


def test_foxpro2_tables_with_ten_byte_memo_fields(tmp_path):
    table = dbf.Table(str(tmp_path / "notas.dbf"), "nombre C(10); obs M; cant N(5,0)",
                      dbf_type="fp", codepage="cp1252")
    table.open(dbf.READ_WRITE)
    for row in (("uno", "texto del memo, con eñe", 5), ("dos", "", 7), ("tres", "x" * 700, 8)):
        table.append(row)
    table.close()
    raw = (tmp_path / "notas.dbf").read_bytes()
    assert raw[0] == 0xF5 and raw[32 + 32 + 16] == 10  # FoxPro 2, a memo field 10 bytes wide
    names, rows = read_all(tmp_path, "notas")
    theirs = dbfread.DBF(str(tmp_path / "notas.dbf"), encoding="cp1252")
    types = {f.name: f.type for f in theirs.fields}
    assert rows == [tuple(expected(r[n], types[n]) for n in names) for r in theirs]
    assert rows[0][1] == "texto del memo, con eñe" and rows[2][1] == "x" * 700


def test_a_collation_other_than_byte_order_is_refused(samples):
    with pytest.raises(pyodbc.Error) as refused:
        pyodbc.connect((CONN % samples).replace("Collate=Machine", "Collate=General"))
    assert "08001" in str(refused.value) and "Collate=GENERAL" in str(refused.value)
