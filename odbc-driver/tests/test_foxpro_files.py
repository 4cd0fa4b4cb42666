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


def rows_of(cur, sql, *params):
    return [tuple(got(v) for v in row) for row in cur.execute(sql, *params).fetchall()]


def dbfread_rows(folder, table):
    theirs = dbfread.DBF(str(folder / (table + ".dbf")), encoding="cp1252")
    types = {f.name: f.type for f in theirs.fields}
    return [{n: expected(r[n], types[n]) for n in r} for r in theirs]


def test_integer_seeks_give_dbfreads_rows(samples, capfd):
    """"integer field = integer parameter" (pyodbc binds a Python int as an integer) on the fields
    of FoxPro's integer tags, every key of the table and keys it lacks: dbfread's rows."""
    cnxn = pyodbc.connect(CONN % samples, autocommit=True)
    cnxn.setdecoding(pyodbc.SQL_CHAR, encoding="cp1252")
    cur = cnxn.cursor()
    for table, column in (("calls", "call_id"), ("calls", "contact_id"),
                          ("contacts", "contact_id")):
        theirs = dbfread_rows(samples, table)
        keys = sorted({r[column.upper()] for r in theirs})
        for k in keys + [0, -1, max(keys) + 1, 2**31, -2**40]:
            want = [tuple(r.values()) for r in theirs if r[column.upper()] == k]
            for op in ("=", "=="):
                assert rows_of(cur, "select * from %s where %s %s ?" % (table, column, op),
                               k) == want, (table, column, k)
        # A whole number written in the statement is sought the same way.
        assert rows_of(cur, "select * from %s where %s = %d" % (table, column, keys[0])) == \
            [tuple(r.values()) for r in theirs if r[column.upper()] == keys[0]]
    # The joined table sought by the FROM record's integer.
    contacts = {r["CONTACT_ID"]: r["FIRST_NAME"] for r in dbfread_rows(samples, "contacts")}
    joined = rows_of(cur, "select calls.call_id, contacts.first_name from calls left join "
                          "contacts on calls.contact_id = contacts.contact_id")
    assert joined == [(r["CALL_ID"], contacts.get(r["CONTACT_ID"], ""))
                      for r in dbfread_rows(samples, "calls")]
    # A text parameter against an integer field stays a type mismatch.
    with pytest.raises(pyodbc.Error, match="22018"):
        cur.execute("select * from calls where call_id = ?", "7").fetchall()
    cnxn.close()
    assert capfd.readouterr().err == ""


def test_integer_seek_reads_only_the_records_its_tag_names(samples):
    """Every record but contact 3's calls points past the end of the memo file: a scan that
    reads the memo of each record fails, the seek on FoxPro's CONTACT_ID tag reads only the
    records under the key and gives their rows."""
    theirs = dbfread.DBF(str(samples / "calls.dbf"), encoding="cp1252")
    records = list(theirs)  # read before the damage
    offsets, at = {}, 1
    for f in theirs.fields:
        offsets[f.name], at = at, at + f.length
    raw = bytearray((samples / "calls.dbf").read_bytes())
    header = int.from_bytes(raw[8:10], "little")
    for i, r in enumerate(records):
        if r["CONTACT_ID"] != 3:
            pointer = header + i * theirs.header.recordlen + offsets["NOTES"]
            raw[pointer:pointer + 4] = (0x7FFFFFFF).to_bytes(4, "little")
    (samples / "calls.dbf").write_bytes(bytes(raw))
    cnxn = pyodbc.connect(CONN % samples, autocommit=True)
    cnxn.setdecoding(pyodbc.SQL_CHAR, encoding="cp1252")
    cur = cnxn.cursor()
    sought = rows_of(cur, "select call_id, notes from calls where notes = notes and "
                          "contact_id = ?", 3)
    assert sought == [(r["CALL_ID"], r["NOTES"]) for r in records if r["CONTACT_ID"] == 3]
    assert len(sought) == 3
    with pytest.raises(pyodbc.Error, match="HY000"):  # no tag for the sum: the scan fails
        cur.execute("select call_id from calls where notes = notes and contact_id + 0 = ?",
                    3).fetchall()
    cnxn.close()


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
