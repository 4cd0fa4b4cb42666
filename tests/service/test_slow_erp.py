"""A slow ERP holds up nothing else: while invoices wait inside the ERP, and more wait for their
turn at it, the greeting, the company record and a note lookup are answered; invoicings of one
note take turns at the ERP, which then refuses the second."""
import http.client
import json
import threading
from pathlib import Path

from test_invoice import post, register, start  # noqa: F401
from test_invoice import smtp  # noqa: F401  (a fixture)

GATED_ERP = Path(__file__).parent / "gated_erp.py"


def start_gated(tmp_path, smtp, env=None):
    """The service with the gated ERP; gives it and the gate's path."""
    gate = tmp_path / "gate"

    def setup(registry, company):
        register(registry, f"/usr/bin/python3 {GATED_ERP} {gate}")

    return start(tmp_path, smtp[0], setup, env=env), gate


def inside_the_erp(tmp_path):
    return list(tmp_path.glob("gate.waiting.*"))


def wait_for(condition, what):
    for _ in range(1500):
        if condition():
            return
        threading.Event().wait(0.02)
    raise AssertionError(f"never happened: {what}")


def send_invoicing(svc, body: bytes) -> http.client.HTTPConnection:
    """Sends one invoicing whole and leaves its answer to be read."""
    conn = http.client.HTTPConnection("127.0.0.1", svc.port, timeout=90)
    conn.request("POST", "/tarqapi/v1/nota/facturar", body=body,
                 headers={"Content-Type": "application/json"})
    return conn


def answer(conn):
    r = conn.getresponse()
    body = r.read()
    conn.close()
    return r.status, body


def assert_reads_answer(svc):
    status, _, body = svc.request("GET", "/tarqapi/v1/hello")
    assert (status, body) == (200, b'{"msg":"Hello TARQAPI"}')
    status, _, _ = svc.request("GET", "/tarqapi/v1/cia")
    assert status == 200
    status, _, nota = svc.request("GET", "/tarqapi/v1/nota/123")
    assert status == 200 and json.loads(nota)["numdoc"] == "123"


def test_a_slow_erp_call_holds_up_no_other_connection(tmp_path, smtp):
    with start_gated(tmp_path, smtp)[0] as svc:
        answers = []
        invoices = [threading.Thread(target=lambda: answers.append(post(svc, b"{}")))
                    for _ in range(3)]
        for t in invoices:
            t.start()
        wait_for(lambda: len(inside_the_erp(tmp_path)) == len(invoices),
                 "the invoices all reach the ERP")

        # Every invoice is inside its ERP call now.
        assert_reads_answer(svc)
        assert answers == []

        (tmp_path / "gate").touch()
        for t in invoices:
            t.join(timeout=60)
        assert [status for status, _ in answers] == [200] * len(invoices)


def test_invoicings_beyond_the_erp_limit_wait_without_taking_a_worker(tmp_path, smtp):
    """Two workers, two calls at the ERP at once, eight invoicings: two at the ERP, six waiting
    for their turn; the reads still find a worker."""
    env = {"TARQ_HTTP_WORKERS": "2", "TARQ_ERP_CALLS": "2"}
    with start_gated(tmp_path, smtp, env)[0] as svc:
        invoicings = [send_invoicing(svc, b"{}") for _ in range(8)]
        wait_for(lambda: len(inside_the_erp(tmp_path)) == 2, "two invoicings reach the ERP")

        assert_reads_answer(svc)
        assert len(inside_the_erp(tmp_path)) == 2, "no more calls at the ERP than allowed"

        (tmp_path / "gate").touch()
        assert [answer(c)[0] for c in invoicings] == [200] * len(invoicings)
        assert len(inside_the_erp(tmp_path)) == len(invoicings)


def test_invoicings_of_one_note_take_turns_at_the_erp(tmp_path, smtp):
    svc, gate = start_gated(tmp_path, smtp)
    with svc:
        first = send_invoicing(svc, b'{"Nota":{"numdoc":"123"}}')
        wait_for(lambda: len(inside_the_erp(tmp_path)) == 1, "the first reaches the ERP")
        second = send_invoicing(svc, b'{"Nota":{"numdoc":"123"}}')
        wait_for(lambda: "Nota 123: otra facturación de la misma nota está en curso" in svc.log(),
                 "the second invoicing of the note waits for the first")
        # Another note is not held up by them.
        other = send_invoicing(svc, b'{"Nota":{"numdoc":"124"}}')
        wait_for(lambda: len(inside_the_erp(tmp_path)) == 2, "the other note reaches the ERP")

        gate.touch()
        assert answer(first)[0] == 200
        assert answer(other)[0] == 200
        status, body = answer(second)
        assert status == 500
        assert json.loads(body)["error ali: "].endswith("(La nota 123 se encuentra FACTURADA)")
    calls = [line for line in (tmp_path / "gate.log").read_text().splitlines()
             if line.endswith(" 123")]
    assert calls == ["enter 123", "leave 123", "enter 123", "leave 123"]
