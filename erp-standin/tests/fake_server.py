"""A tiny automation server for the COM layer's tests: it speaks the local-server protocol and
misbehaves in the way its first argument names (exception, i4, die-at-start, die-in-call,
unknown-name, orphan-pipe, echo)."""
import json
import subprocess
import sys

mode = sys.argv[1]
if mode == "die-at-start":
    sys.exit(3)


def reply(obj):
    sys.stdout.write(json.dumps(obj) + "\n")
    sys.stdout.flush()


for line in sys.stdin:
    request = json.loads(line)
    if request["op"] == "GetIDsOfNames":
        if mode == "unknown-name":
            reply({"hr": "0x80020006"})
        else:
            reply({"hr": "0x00000000", "dispids": [7 for _ in request["names"]]})
        continue
    if mode == "exception":
        reply({"hr": "0x80020009", "excepinfo": {"source": "tarq.application",
                                                  "description": "Sin timbres disponibles"}})
    elif mode == "i4":
        reply({"hr": "0x00000000", "result": {"vt": "i4", "value": 7}})
    elif mode == "die-in-call":
        sys.exit(4)
    elif mode == "orphan-pipe":
        # A child keeps the output pipe open while this process dies without answering.
        subprocess.Popen(["sleep", "30"], stdout=sys.stdout, stdin=subprocess.DEVNULL)
        sys.exit(5)
    elif mode == "echo":
        values = [a["value"] for a in request["args"]]
        text = "|".join(values + [str(request["dispid"]), str(request["flags"]), sys.argv[-1]])
        reply({"hr": "0x00000000", "result": {"vt": "bstr", "value": text}})
