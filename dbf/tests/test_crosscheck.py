"""Our writer against independent readers: tables written by dbfwrite are read back with
python3-dbfread and python3-dbf, so that our reader and writer cannot share one
misunderstanding of the format."""
import datetime
import json
import os
import subprocess

import dbf
import dbfread

DBFWRITE = os.environ["DBFWRITE"]


def write(tmp_path, description, name="t.dbf"):
    desc = tmp_path / "desc.json"
    desc.write_text(json.dumps(description))
    out = tmp_path / name
    subprocess.run([DBFWRITE, str(desc), str(out)], check=True)
    return out


FIELDS = [
    {"name": "NUMART", "type": "C", "length": 20},
    {"name": "DESC", "type": "C", "length": 10},
    {"name": "PRECIO", "type": "N", "length": 12, "decimals": 2},
    {"name": "FECHA", "type": "D"},
    {"name": "EXCENTO", "type": "L"},
    {"name": "OBS", "type": "M"},
]
ROWS = [
    ["                   1", "PIÑA", 125.5, "2024-03-05", True, "nota larga"],
    {"deleted": True, "values": ["                   2", "borrado", 1, "", False, ""]},
    ["                   3", "Ñandú", -3.25, "1999-12-31", False, ""],
]


def test_visual_foxpro_read_by_dbfread(tmp_path):
    path = write(tmp_path, {"format": "vfp", "fields": FIELDS + [
        {"name": "CANT", "type": "I"}, {"name": "TC", "type": "B"},
        {"name": "HORA", "type": "T"}],
        "records": [r + [7, 0.5, "2024-03-05T13:45:07"] if isinstance(r, list)
                    else {"deleted": True, "values": r["values"] + [0, 0, ""]} for r in ROWS]})
    table = dbfread.DBF(str(path), encoding="cp1252", char_decode_errors="strict")
    rows = list(table)
    assert [r["NUMART"] for r in rows] == ["                   1", "                   3"]
    assert rows[0]["DESC"] == "PIÑA"
    assert rows[1]["DESC"] == "Ñandú"
    assert rows[0]["PRECIO"] == 125.5 and rows[1]["PRECIO"] == -3.25
    assert rows[0]["FECHA"] == datetime.date(2024, 3, 5)
    assert rows[0]["EXCENTO"] is True
    assert rows[0]["OBS"] == "nota larga"
    assert rows[0]["CANT"] == 7 and rows[0]["TC"] == 0.5
    assert rows[0]["HORA"] == datetime.datetime(2024, 3, 5, 13, 45, 7)
    assert len(list(table.deleted)) == 1


def test_dbase3_read_by_python_dbf(tmp_path):
    path = write(tmp_path, {"format": "dbase3", "fields": FIELDS, "records": ROWS})
    table = dbf.Table(str(path), codepage="cp1252")
    table.open(dbf.READ_ONLY)
    try:
        records = list(table)
        assert len(records) == 3
        assert dbf.is_deleted(records[1]) and not dbf.is_deleted(records[0])
        assert records[2].desc.rstrip() == "Ñandú"
        assert records[0].obs == "nota larga"
        assert records[0].fecha == datetime.date(2024, 3, 5)
    finally:
        table.close()
