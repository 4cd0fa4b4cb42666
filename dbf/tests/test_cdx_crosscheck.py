"""Our compound indexes against an independent reader: tables with index tags written by
dbfwrite, read back with Perl's XBase::Index (Debian's libdbd-xbase-perl). It must list every
record under its key in key order and find each key's records by seeking."""
import json
import os
import subprocess

DBFWRITE = os.environ["DBFWRITE"]

# Dumps a tag: every (key, record) in index order, then for each key given on standard input
# the records a seek finds, until the key changes.
PERL = r'''
use strict; use XBase::Index;
my ($file, $tag) = @ARGV;
my $idx = XBase::Index->new($file, tag => $tag, type => "C") or die XBase::Index->errstr;
$idx->prepare_select;
while (my ($k, $v) = $idx->fetch) { print "ALL\t$k\t$v\n"; }
while (my $want = <STDIN>) {
  chomp $want;
  $idx->prepare_select_eq($want);
  while (my ($k, $v) = $idx->fetch) { last if $k ne $want; print "EQ\t$want\t$v\n"; }
}
'''


def write(tmp_path, name, fields, records, indexes):
    desc = tmp_path / (name + ".json")
    desc.write_text(json.dumps({"fields": fields, "records": records, "indexes": indexes}))
    subprocess.run([DBFWRITE, str(desc), str(tmp_path / (name + ".dbf"))], check=True)
    return tmp_path / (name + ".cdx")


def xbase(cdx, tag, wanted):
    out = subprocess.run(["perl", "-e", PERL, str(cdx), tag], input="\n".join(wanted) + "\n",
                         capture_output=True, text=True, check=True).stdout
    every, found = [], {}
    for line in out.splitlines():
        kind, key, record = line.split("\t")
        if kind == "ALL":
            every.append((key, int(record)))
        else:
            found.setdefault(key, []).append(int(record))
    return every, found


def test_xbase_reads_our_tags(tmp_path):
    # Enough records for a tree of several levels; three records per note, some deleted (an
    # index keeps deleted records too), names with trailing blanks and a blank one.
    records = []
    for i in range(6000):
        values = [" N", str(100000 + i // 3).rjust(10), ("CLIENTE %d" % (i % 40)) if i % 9 else ""]
        records.append({"deleted": True, "values": values} if i % 13 == 0 else values)
    fields = [{"name": "TIPODOC", "type": "C", "length": 2},
              {"name": "NUMDOC", "type": "C", "length": 10},
              {"name": "NOMBRE", "type": "C", "length": 16}]
    cdx = write(tmp_path, "docum", fields, records,
                [{"tag": "NOTA", "key": "tipodoc+numdoc"}, {"tag": "NOMBRE", "key": "nombre"}])
    values = [r["values"] if isinstance(r, dict) else r for r in records]

    for tag, key_of in (("NOTA", lambda v: v[0] + v[1]), ("NOMBRE", lambda v: v[2])):
        expected = {}
        for number, v in enumerate(values, start=1):
            expected.setdefault(key_of(v).rstrip(), []).append(number)
        wanted = sorted(expected)[::97] + ["NO EXISTE"]
        every, found = xbase(cdx, tag, [k for k in wanted if k])
        assert every == sorted((k, n) for k, ns in expected.items() for n in ns), tag
        for key in wanted:
            if key:
                assert found.get(key, []) == expected.get(key, []), (tag, key)
