"""A slow call to the ERP's automation server holds up no other connection: while invoices wait
inside the ERP, the greeting and database reads are answered, and then the invoices are."""
import threading

from test_invoice import post, register, smtp, start  # noqa: F401  (smtp is a fixture)

# An automation server that answers each "execute" only once the gate file exists.
SLOW_ERP = r'''
import base64, json, os, sys, time
gate = sys.argv[1]
for line in sys.stdin:
    request = json.loads(line)
    if request["op"] == "GetIDsOfNames":
        answer = {"hr": "0x00000000", "dispids": [1]}
    else:
        open(f"{gate}.waiting.{os.getpid()}", "w").close()
        deadline = time.time() + 60
        while not os.path.exists(gate) and time.time() < deadline:
            time.sleep(0.02)
        files = {"Name": f"SLOW-{os.getpid()}", "PDF": base64.b64encode(b"%PDF-1.4").decode(),
                 "XML": base64.b64encode(b"<cfdi:Comprobante/>").decode()}
        answer = {"hr": "0x00000000", "result": {"vt": "bstr", "value": json.dumps(files)}}
    sys.stdout.write(json.dumps(answer) + "\n")
    sys.stdout.flush()
'''


def test_a_slow_erp_call_holds_up_no_other_connection(tmp_path, smtp):
    smtp_port, _ = smtp
    gate = tmp_path / "gate"
    server = tmp_path / "slow_erp.py"
    server.write_text(SLOW_ERP)

    def setup(registry, company):
        register(registry, f"/usr/bin/python3 {server} {gate}")

    with start(tmp_path, smtp_port, setup) as svc:
        answers = []
        invoices = [threading.Thread(target=lambda: answers.append(post(svc, b"{}")))
                    for _ in range(3)]
        for t in invoices:
            t.start()
        waiting = []
        for _ in range(1500):
            waiting = list(tmp_path.glob("gate.waiting.*"))
            if len(waiting) == len(invoices):
                break
            threading.Event().wait(0.02)
        assert len(waiting) == len(invoices), "the invoices did not all reach the ERP"

        # Every invoice is inside its ERP call now.
        status, _, body = svc.request("GET", "/tarqapi/v1/hello")
        assert (status, body) == (200, b'{"msg":"Hello TARQAPI"}')
        status, _, _ = svc.request("GET", "/tarqapi/v1/cia")
        assert status == 200
        assert answers == []

        gate.touch()
        for t in invoices:
            t.join(timeout=60)
        assert [status for status, _ in answers] == [200] * len(invoices)
