"""The ODBC clients people already use, reading the sample company (tarq-sample) through the
real unixODBC driver manager: Perl's DBI with DBD::ODBC and PHP's odbc extension bind their
columns (SQLBindCol); every column of the first rows of each table must equal what pyodbc
(which reads with SQLGetData) reads."""
import datetime
import decimal
import json
import os
import subprocess

import pyodbc
import pytest

CONN = ("Driver={Microsoft Visual FoxPro Driver}; SourceType=DBF; SourceDB=%s; Exclusive=No; "
        "Collate=Machine; NULL=NO; DELETED=YES; BACKGROUNDFETCH=NO;")
TABLES = ["cia", "clientes", "succli", "arts", "codigos", "docum", "movim"]
ROWS = 6  # enough to reach texts with accented letters (clientes, arts)

# Each value as hex of its bytes (the tables' code page, whatever the client's view of text).
PERL = r'''
use strict; use DBI; use Encode;
my ($conn, $rows, @tables) = @ARGV;
my $dbh = DBI->connect("dbi:ODBC:$conn", "", "",
                       {RaiseError => 1, PrintError => 0, LongReadLen => 65536});
for my $t (@tables) {
  my $sth = $dbh->prepare("select * from $t");
  $sth->execute;
  my $n = 0;
  while (my $row = $sth->fetchrow_arrayref) {
    last if $n++ >= $rows;
    print join("\t", $t, map { my $v = $_; $v = encode("cp1252", $v) if utf8::is_utf8($v);
                               unpack("H*", $v) } @$row), "\n";
  }
  $sth->finish;
}
$dbh->disconnect;
'''

PHP = r'''
[$conn, $rows] = [$argv[1], (int)$argv[2]];
$db = odbc_connect($conn, "", "");
if (!$db) { fwrite(STDERR, odbc_errormsg()); exit(1); }
foreach (array_slice($argv, 3) as $t) {
  $r = odbc_exec($db, "select * from $t");
  if (!$r) { fwrite(STDERR, odbc_errormsg($db)); exit(1); }
  for ($n = 0; $n < $rows && ($row = odbc_fetch_array($r)); $n++) {
    echo $t, "\t", implode("\t", array_map("bin2hex", array_values($row))), "\n";
  }
  odbc_free_result($r);
}
odbc_close($db);
'''


@pytest.fixture(scope="module")
def company(tmp_path_factory):
    erp = tmp_path_factory.mktemp("erp")
    subprocess.run([os.environ["TARQ_SAMPLE"], str(erp)], check=True, stdout=subprocess.DEVNULL)
    return erp / "FERRECONS"


def as_text(value):
    """pyodbc's value as the text a binding client is given (SQL_C_CHAR)."""
    if isinstance(value, bool):
        return "1" if value else "0"
    if isinstance(value, datetime.datetime):
        text = value.strftime("%Y-%m-%d %H:%M:%S")
        return text + (".%03d" % (value.microsecond // 1000) if value.microsecond else "")
    if isinstance(value, (datetime.date, int, decimal.Decimal)):
        return str(value)
    return value


def pyodbc_rows(folder):
    cnxn = pyodbc.connect(CONN % folder, autocommit=True)
    cnxn.setdecoding(pyodbc.SQL_CHAR, encoding="cp1252")
    out = {}
    for t in TABLES:
        cur = cnxn.cursor().execute("select * from " + t)
        out[t] = [[as_text(v) for v in row] for row in cur.fetchmany(ROWS)]
    cnxn.close()
    return out


def client_rows(out):
    rows = {}
    for line in out.splitlines():
        table, *values = line.split("\t")
        rows.setdefault(table, []).append([bytes.fromhex(v).decode("cp1252") for v in values])
    return rows


def same(theirs, ours):
    for t in TABLES:
        assert len(theirs.get(t, [])) == len(ours[t]) > 0, t
        for their_row, our_row in zip(theirs[t], ours[t]):
            assert len(their_row) == len(our_row), t
            for their, our in zip(their_row, our_row):
                if isinstance(our, float):
                    assert float(their) == pytest.approx(our, rel=1e-12), t
                else:
                    assert their == our, t


# PHP loads its extensions (odbc, opcache) with RTLD_DEEPBIND, which the sanitizer runtime
# refuses; in the sanitizer build, where that runtime is preloaded for the driver, PHP is left to
# the plain build.
PHP_CAN_LOAD = "libasan" not in os.environ.get("LD_PRELOAD", "")


def test_perl_dbi_with_dbd_odbc(company):
    out = subprocess.run(["perl", "-e", PERL, CONN % company, str(ROWS), *TABLES],
                         capture_output=True, text=True)
    assert out.returncode == 0, out.stderr
    same(client_rows(out.stdout), pyodbc_rows(company))


@pytest.mark.skipif(not PHP_CAN_LOAD, reason="PHP's extensions cannot load beside the sanitizer")
def test_php_odbc(company):
    out = subprocess.run(["php", "-d", "odbc.defaultlrl=65536", "-r", PHP, CONN % company,
                          str(ROWS), *TABLES], capture_output=True, text=True)
    assert out.returncode == 0, out.stdout + out.stderr
    same(client_rows(out.stdout), pyodbc_rows(company))


def test_bound_parameters_from_perl_and_php(company):
    """Prepared statements with a placeholder: PHP describes each parameter first
    (SQLDescribeParam), Perl binds it as text."""
    cnxn = pyodbc.connect(CONN % company, autocommit=True)
    cnxn.setdecoding(pyodbc.SQL_CHAR, encoding="cp1252")
    numart, desc = cnxn.cursor().execute("select numart, desc from arts").fetchone()
    cnxn.close()
    perl = r'''
use DBI; my $d = DBI->connect("dbi:ODBC:$ARGV[0]", "", "", {RaiseError => 1});
my $s = $d->prepare("select desc from arts where numart == ?"); $s->execute($ARGV[1]);
print unpack("H*", $s->fetchrow_arrayref->[0]);'''
    php = r'''
$db = odbc_connect($argv[1], "", ""); $s = odbc_prepare($db, "select desc from arts where numart == ?");
if (!$s || !odbc_execute($s, [$argv[2]])) { fwrite(STDERR, odbc_errormsg($db)); exit(1); }
echo bin2hex(odbc_fetch_array($s)["desc"]);'''
    commands = [["perl", "-e", perl]] + ([["php", "-r", php]] if PHP_CAN_LOAD else [])
    for command in commands:
        out = subprocess.run(command + [CONN % company, numart], capture_output=True, text=True)
        assert out.returncode == 0, out.stderr
        assert bytes.fromhex(out.stdout).decode("cp1252") == desc
