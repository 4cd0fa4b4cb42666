#!/usr/bin/python3
"""note_lookup_bench: the kiosk's note lookup on a large company, through its indexes.

On a company made by `tarq-sample --scale NOTES` (about five items a note), times the
service's two statements (the note from docum, its items from movim left-joined with arts)
through unixODBC with our DBF driver, next to the same statements in SQLite through its ODBC
driver (libsqliteodbc) on the same data with indexes on the same keys, in turns folio by folio,
and prints the ratio;
then GET /tarqapi/v1/nota/:numdoc against a running TARQAPI, median and 99th percentile; and,
for reference, the driver's lookup with the .cdx files moved away.

    bench/note_lookup_bench.py BUILD_DIR [--notes 1000000] [--work /tmp/tarq-note-bench]
                               [--lookups 2000] [--keep]

Everything is generated under --work (never in the repository) and removed at the end unless
--keep is given. The page cache is warmed before each measurement.
"""
import argparse
import http.client
import json
import os
import random
import shutil
import socket
import sqlite3
import statistics
import subprocess
import sys
import time
from pathlib import Path

import pyodbc

DBF_CONN = ("Driver={Microsoft Visual FoxPro Driver}; SourceType=DBF; SourceDB=%s; Exclusive=No; "
            "Collate=Machine; NULL=NO; DELETED=YES; BACKGROUNDFETCH=NO;")
SQLITE_DRIVER = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so"

NOTE_COLUMNS = ("tipodoc, numdoc, numalm, fecha, fechacapt, numcli, divisa, formapago, tc, "
                "datosfe, pjedesc, fechapago, numvend, importe, descuento, descuento1, descuento2, "
                "descuento3, descuento4, impuesto1, impuesto2, retencion1, retencion2, costo, "
                "costo2, costopro, numuser, hora, factdiaria, fueticket, cantimpr, numclisuc, "
                "status, obs")
ITEM_COLUMNS = ("movim.tipodoc, movim.numdoc, movim.numpar, movim.numart, movim.precio, "
                "movim.costo, movim.costo2, movim.costopro, movim.cant, movim.pjedesc, "
                "movim.impuesto1, movim.impuesto2, movim.unidad, movim.obs, movim.pjedesc2, "
                "movim.pjedesc3, movim.pjedesc4, arts.desc, arts.excento, movim.nseries, "
                "movim.lote, movim.capaskit")
# The service's statements, and the same in SQLite's dialect ("||" joins texts).
DBF_NOTE = "select %s from docum where tipodoc+numdoc == ?" % NOTE_COLUMNS
DBF_ITEMS = ("select %s from movim left join arts on movim.numart = arts.numart "
             "where movim.tipodoc+movim.numdoc == ?" % ITEM_COLUMNS)
SQL_NOTE = "select %s from docum where tipodoc||numdoc = ?" % NOTE_COLUMNS
SQL_ITEMS = ("select %s from movim left join arts on movim.numart = arts.numart "
             "where movim.tipodoc||movim.numdoc = ?" % ITEM_COLUMNS)


def say(text):
    print(text, flush=True)


def key(folio):
    return " N" + str(folio).rjust(10)


def lookups(cursor, note_sql, items_sql, folios):
    """Seconds per lookup (both statements, all rows fetched) for each folio."""
    times = []
    for folio in folios:
        start = time.perf_counter()
        cursor.execute(note_sql, key(folio)).fetchall()
        cursor.execute(items_sql, key(folio)).fetchall()
        times.append(time.perf_counter() - start)
    return times


def ms(seconds):
    return "%.3f ms" % (seconds * 1000)


def dbf_rows(path):
    """The live records of a DBF table as tuples of texts, read straight from the file (one
    pass of fixed-width slices: far faster than fetching millions of rows through ODBC)."""
    with open(path, "rb") as f:
        head = f.read(32)
        count = int.from_bytes(head[4:8], "little")
        header_length = int.from_bytes(head[8:10], "little")
        record_length = int.from_bytes(head[10:12], "little")
        f.seek(32)
        fields, offset = [], 1
        while True:
            d = f.read(32)
            if d[0] == 0x0D:
                break
            name = d[:11].split(b"\0")[0].decode().lower()
            length = d[16]
            if d[11:12] != b"0":
                fields.append((name, d[11:12].decode(), offset, length))
            offset += length
        f.seek(header_length)
        names = [x[0] for x in fields]
        rows, batch = [], 20000
        for first in range(0, count, batch):
            chunk = f.read(record_length * min(batch, count - first))
            for at in range(0, len(chunk) - record_length + 1, record_length):
                if chunk[at] == 0x2A:  # deleted
                    continue
                rows.append(tuple(
                    chunk[at + o:at + o + n].decode("latin-1") if t == "C"
                    else chunk[at + o:at + o + n].decode("latin-1").strip()
                    for _, t, o, n in fields))
            yield names, rows
            rows = []


def load_sqlite(company, db):
    """Copies docum, movim and arts into SQLite, with indexes on the keys the lookup uses."""
    out = sqlite3.connect(db)
    for table in ("docum", "movim", "arts"):
        created = False
        for names, rows in dbf_rows(company / (table + ".dbf")):
            if not created:
                out.execute("create table %s (%s)" % (table, ", ".join(names)))
                insert = "insert into %s values (%s)" % (table, ", ".join("?" * len(names)))
                created = True
            out.executemany(insert, rows)
        say("  sqlite: %s copied" % table)
    out.execute("create index docum_nota on docum (tipodoc||numdoc)")
    out.execute("create index movim_nota on movim (tipodoc||numdoc)")
    out.execute("create index arts_numart on arts (numart)")
    out.commit()
    out.close()


def warm(path):
    for f in Path(path).iterdir():
        if f.is_file():
            with open(f, "rb") as fh:
                while fh.read(1 << 24):
                    pass


def service_figures(build, work, company, folios):
    install = work / "tarq"
    subprocess.run(["cmake", "--install", str(build), "--prefix", str(install)], check=True,
                   stdout=subprocess.DEVNULL)
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
    (install / "config.json").write_text(json.dumps({"port": str(port),
                                                     "dirempresa": str(company)}))
    env = dict(os.environ, ODBCSYSINI=str(install / "odbc"))
    env.pop("NOTIFY_SOCKET", None)
    proc = subprocess.Popen([str(install / "TARQAPI"), "run"], cwd="/", env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            stdin=subprocess.DEVNULL)
    try:
        for _ in range(200):
            try:
                socket.create_connection(("127.0.0.1", port), timeout=0.5).close()
                break
            except OSError:
                time.sleep(0.05)
        times, statuses = [], {}
        for folio in folios:
            conn = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
            start = time.perf_counter()
            conn.request("GET", "/tarqapi/v1/nota/%d" % folio)
            r = conn.getresponse()
            r.read()
            times.append(time.perf_counter() - start)
            statuses[r.status] = statuses.get(r.status, 0) + 1
            conn.close()
        return times, statuses
    finally:
        proc.kill()
        proc.wait()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--notes", type=int, default=1000000)
    ap.add_argument("--work", default="/tmp/tarq-note-bench")
    ap.add_argument("--lookups", type=int, default=2000)
    ap.add_argument("--keep", action="store_true")
    args = ap.parse_args()
    build = Path(args.build).resolve()
    work = Path(args.work)
    erp = work / "erp"
    company = erp / "FERRECONS"
    os.environ["ODBCSYSINI"] = str(build / "odbc-driver" / "odbc")
    try:
        if not (company / "docum.cdx").exists():
            say("generating %d notes in %s" % (args.notes, erp))
            subprocess.run([str(build / "tools" / "tarq-sample"), str(erp), "--scale",
                            str(args.notes)], check=True, stdout=subprocess.DEVNULL)
        db = work / "company.sqlite"
        if not db.exists():
            say("copying the company into SQLite")
            load_sqlite(company, db)
        rng = random.Random(7)
        folios = [100001 + rng.randrange(args.notes) for _ in range(args.lookups)]

        warm(company)
        warm(work)
        dbf = pyodbc.connect(DBF_CONN % company, autocommit=True).cursor()
        lite = pyodbc.connect("Driver=%s;Database=%s" % (SQLITE_DRIVER, db),
                              autocommit=True).cursor()
        lookups(dbf, DBF_NOTE, DBF_ITEMS, folios[:50])
        lookups(lite, SQL_NOTE, SQL_ITEMS, folios[:50])
        # In turns, folio by folio: a drift of the machine (its clock, what the page cache still
        # holds) weighs on both drivers alike.
        ours, theirs = [], []
        for folio in folios:
            ours += lookups(dbf, DBF_NOTE, DBF_ITEMS, [folio])
            theirs += lookups(lite, SQL_NOTE, SQL_ITEMS, [folio])
        m_ours, m_theirs = statistics.median(ours), statistics.median(theirs)
        say("note and items, %d lookups (median):" % len(folios))
        say("  DBF driver with .cdx  %s" % ms(m_ours))
        say("  SQLite ODBC, indexed  %s" % ms(m_theirs))
        say("  ratio                 %.2f (goal: at most 1.2)" % (m_ours / m_theirs))

        times, statuses = service_figures(build, work, company, folios)
        q = statistics.quantiles(times, n=100)
        say("GET /tarqapi/v1/nota/:numdoc, %d folios %s:" % (len(times), statuses))
        say("  median %s, p99 %s (goal: median under 10 ms)"
            % (ms(statistics.median(times)), ms(q[98])))

        moved = work / "cdx-aside"
        moved.mkdir(exist_ok=True)
        for f in company.glob("*.cdx"):
            shutil.move(str(f), moved / f.name)
        try:
            slow = lookups(dbf, DBF_NOTE, DBF_ITEMS, folios[:5])
            say("  DBF driver without .cdx (5 lookups, median) %s" % ms(statistics.median(slow)))
        finally:
            for f in moved.glob("*.cdx"):
                shutil.move(str(f), company / f.name)
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
