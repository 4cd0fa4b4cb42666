"""A fake ERP automation server for the invoicing tests: it records the arguments of its
"execute" call in the file named by its first argument and answers a small invoice whose
name key is in lower case."""
import base64
import json
import sys

CFDI = ('<?xml version="1.0" encoding="UTF-8"?><cfdi:Comprobante xmlns:cfdi="x" Version="4.0" '
        'Serie="F" Folio="9"><cfdi:Emisor Rfc="TAR010101AA1" Nombre="O\'BRIEN &amp; HIJOS"/>'
        '<cfdi:Receptor Rfc="XAXX010101000" Nombre="PUBLICO"/><cfdi:Complemento>'
        '<tfd:TimbreFiscalDigital xmlns:tfd="y" UUID="U-1"/></cfdi:Complemento>'
        '</cfdi:Comprobante>')

record = sys.argv[1]
for line in sys.stdin:
    request = json.loads(line)
    if request["op"] == "GetIDsOfNames":
        answer = {"hr": "0x00000000", "dispids": [1]}
    else:
        with open(record, "w") as f:
            json.dump([a["value"] for a in request["args"]], f)
        files = {"name": "FAKE-1", "PDF": base64.b64encode(b"%PDF-1.4 fake").decode(),
                 "XML": base64.b64encode(CFDI.encode()).decode()}
        answer = {"hr": "0x00000000", "result": {"vt": "bstr", "value": json.dumps(files)}}
    sys.stdout.write(json.dumps(answer) + "\n")
    sys.stdout.flush()
