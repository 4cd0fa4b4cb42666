"""A slow fake ERP automation server for the service tests: each "execute" is held until the gate
file (first argument) exists, as an ERP that takes its time. Entering a call leaves a file
"<gate>.waiting.<pid>"; every call's entry and exit are appended to "<gate>.log" as
"enter <numdoc>" and "leave <numdoc>". It refuses a note it has invoiced before, as the ERP
does, with a COM exception that carries its words."""
import base64
import fcntl
import json
import os
import sys
import time

gate = sys.argv[1]


def note(args):
    try:
        return str(json.loads(args[2]["value"])["Nota"]["numdoc"]).strip()
    except (IndexError, KeyError, TypeError, ValueError):
        return ""


def record(line):
    with open(f"{gate}.log", "a") as f:
        fcntl.flock(f, fcntl.LOCK_EX)
        f.write(line + "\n")


def invoice(numdoc):
    invoiced = f"{gate}.invoiced.{numdoc}"
    if numdoc and os.path.exists(invoiced):
        return {"hr": "0x80020009", "excepinfo": {
            "source": "tarq.application",
            "description": f"La nota {numdoc} se encuentra FACTURADA"}}
    if numdoc:
        open(invoiced, "w").close()
    files = {"Name": f"SLOW-{os.getpid()}", "PDF": base64.b64encode(b"%PDF-1.4").decode(),
             "XML": base64.b64encode(b"<cfdi:Comprobante/>").decode()}
    return {"hr": "0x00000000", "result": {"vt": "bstr", "value": json.dumps(files)}}


for line in sys.stdin:
    request = json.loads(line)
    if request["op"] == "GetIDsOfNames":
        answer = {"hr": "0x00000000", "dispids": [1]}
    else:
        numdoc = note(request["args"])
        record(f"enter {numdoc}")
        open(f"{gate}.waiting.{os.getpid()}", "w").close()
        deadline = time.time() + 60
        while not os.path.exists(gate) and time.time() < deadline:
            time.sleep(0.02)
        answer = invoice(numdoc)
        record(f"leave {numdoc}")
    sys.stdout.write(json.dumps(answer) + "\n")
    sys.stdout.flush()
