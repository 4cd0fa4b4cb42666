"""A lost invoice sent again from the kiosk: the service's journal of issued invoices, the
resend route and the kiosk's 409 screen in headless Chromium (resend_kiosk.mjs). The mail goes
to the invoice's own addresses only, and the files download."""
import base64
import json
import os
import subprocess

from test_invoice import PLACEHOLDER, post, smtp, start  # noqa: F401 (smtp: a fixture)
from tarqtest import BUILD, SOURCE
from test_mail_outbox import wait_for

RFC = "PEGJ800101XY2"  # the receiver of note 123's invoice (customer 7)


def standin(registry, company):
    subprocess.run([str(BUILD / "erp-standin" / "tarq-erp-standin"), "--register"], check=True,
                   env={"TARQ_REGISTRY_ROOT": str(registry), "PATH": "/usr/bin:/bin"})


def resend(svc, rfc, folio="123"):
    status, _, body = svc.request("POST", f"/tarqapi/v1/nota/{folio}/reenviar",
                                  body=json.dumps({"rfc": rfc}).encode(),
                                  headers={"Content-Type": "application/json"})
    return status, json.loads(body)


def test_a_lost_invoice_is_sent_again_to_its_own_addresses(tmp_path, smtp):
    smtp_port, inbox = smtp
    with start(tmp_path, smtp_port, standin) as svc:
        # Not invoiced here yet: nothing to send again.
        status, _, body = svc.request("GET", "/tarqapi/v1/nota/123/factura")
        assert status == 404, body
        _, _, nota = svc.request("GET", "/tarqapi/v1/nota/123")
        _, _, cliente = svc.request("GET", "/tarqapi/v1/cliente/7?sucursal=2")
        status, answer = post(svc, b'{"Cliente":' + cliente + b',"Nota":' + nota + b'}')
        assert status == 200, answer
        name = json.loads(answer)["pdf"][len("\\files\\"):-len(".pdf")]
        wait_for(lambda: len(inbox.messages) == 1, "the invoice mail")
        # The journal beside the outbox: the invoice, its addresses and that the mail went.
        (entry,) = [json.loads(p.read_text()) for p in (svc.folder / "emitidas").glob("*.json")]
        assert (entry["nota"], entry["factura"], entry["rfc"]) == ("123", name, RFC)
        assert entry["para"] == ["juan@example.com", PLACEHOLDER]
        wait_for(lambda: json.loads(next((svc.folder / "emitidas").glob("*.json")).read_text())
                 ["enviada"], "the journal to note the mail went")
        status, _, body = svc.request("GET", "/tarqapi/v1/nota/123/factura")
        assert (status, json.loads(body)) == (200, {"correo": True})

        done = subprocess.run(
            ["node", str(SOURCE / "tests" / "service" / "resend_kiosk.mjs")],
            env=dict(os.environ, KIOSK_URL=f"http://127.0.0.1:{svc.port}/", KIOSK_FOLIO="123",
                     KIOSK_WRONG_RFC="XAXX010101000", KIOSK_RFC=RFC,
                     NODE_PATH=str(SOURCE / "node_modules")),
            cwd=SOURCE, capture_output=True, text=True, timeout=180)
        assert done.returncode == 0, done.stderr[-4000:]
        seen = json.loads(done.stdout.strip().splitlines()[-1])
        assert seen["refusal"] == "La nota se encuentra FACTURADA"
        assert seen["wrong"] == "El RFC no coincide"
        assert "j***@example.com" in seen["told"] and "juan@example.com" not in seen["told"]
        for kind in ("pdf", "xml"):
            assert seen[kind]["name"] == f"{name}.{kind}"
            kept = (svc.folder / "files" / f"{name}.{kind}").read_bytes()
            assert base64.b64decode(seen[kind]["base64"]) == kept
        wait_for(lambda: len(inbox.messages) == 2, "the mail sent again")

        # A few wrong RFCs, and the note is refused for a while, even with the right one.
        assert resend(svc, "XAXX010101000") == (403, {"msg": "El RFC no coincide"})
        assert resend(svc, "XAXX010101000")[0] == 403
        assert resend(svc, "XAXX010101000")[0] == 403
        assert resend(svc, RFC)[0] == 429
        log = svc.log()
    assert inbox.messages[0][1] == ["juan@example.com", PLACEHOLDER]
    # Sent again to the invoice's own address only, the same invoice attached.
    assert inbox.messages[1][1] == ["juan@example.com"]
    assert f"{name}.pdf".encode() in inbox.messages[1][2]
    assert RFC not in log and "XAXX010101000" not in log


def test_a_resend_while_the_invoice_mail_waits_sends_it_once(tmp_path):
    """The customer asks again while the first mail still waits for the server: the waiting mail
    is the one that goes, and only once."""
    from aiosmtpd.controller import Controller
    from test_invoice import Inbox
    from test_mail_outbox import outbox
    from tarqtest import free_port

    smtp_port = free_port()  # nothing listens there yet
    env = {"TARQ_MAIL_RETRY_SECONDS": "1", "TARQ_MAIL_WAIT_SECONDS": "2"}
    with start(tmp_path, smtp_port, standin, env) as svc:
        _, _, nota = svc.request("GET", "/tarqapi/v1/nota/123")
        _, _, cliente = svc.request("GET", "/tarqapi/v1/cliente/7?sucursal=2")
        status, answer = post(svc, b'{"Cliente":' + cliente + b',"Nota":' + nota + b'}')
        assert status == 200 and json.loads(answer)["pendiente"] is True, answer
        kept = outbox(svc.folder)
        assert len(kept) == 1
        for _ in range(2):
            status, got = resend(svc, RFC)
            assert status == 200 and (got["enviado"], got["pendiente"]) == (False, True), got
            assert outbox(svc.folder) == kept
        inbox = Inbox()
        controller = Controller(inbox, hostname="127.0.0.1", port=smtp_port)
        controller.start()
        try:
            wait_for(lambda: inbox.messages and not outbox(svc.folder), "the mail to go")
            # Sent once, the resend asked again now that nothing waits.
            status, got = resend(svc, RFC)
            assert status == 200 and got["enviado"] is True, got
        finally:
            controller.stop()
    assert [rcpts for _, rcpts, _ in inbox.messages] == [["juan@example.com", PLACEHOLDER],
                                                          ["juan@example.com"]]
