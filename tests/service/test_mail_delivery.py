"""Each recipient of an invoice mail gets it once, whatever the SMTP server answers at whichever
step, and the kiosk is answered within its wait: the running service against a scripted server
(scripted_smtp.py)."""
import json

import pytest

from scripted_smtp import ScriptedSmtp
from tarqtest import Service
from test_mail_outbox import prepare, wait_for
from test_invoice import post

ANA, BETO = "ana@example.com", "beto@example.com"
CUSTOMER = json.dumps({"Cliente": {"email1": ANA, "email2": BETO},
                       "Nota": {"numdoc": "123"}}).encode()


def mails(folder):
    return sorted(p.name for p in (folder / "outbox").glob("*.mail"))


def settled(folder):
    """No mail left, and none caught between being marked sent and removed."""
    return not mails(folder) and not list((folder / "outbox").glob("*.sent"))


CASES = {
    # A greylisted customer keeps the mail for that address only; the other has it already.
    "451 then 250 for one": (
        {f"RCPT {ANA}": ["451 4.7.1 greylisted, try later", "250 OK"]},
        [[BETO], [ANA]], {"enviado": True, "pendiente": True}),
    # A refusal for good is final for that address alone: nothing is retried.
    "550 for one": (
        {f"RCPT {ANA}": "550 5.1.1 no such user"},
        [[BETO]], {"enviado": True, "pendiente": False}),
    # A server that scans for a while before its final 250: one delivery, the kiosk not held.
    "slow final answer": (
        {".": {"stall": 8, "reply": "250 OK scanned"}},
        [[ANA, BETO]], {"pendiente": True}),
    # The connection reset after a 550: the write of DATA fails, which is no refusal.
    "write failure after a 550": (
        {f"RCPT {BETO}": [{"reply": "550 5.1.1 no such user", "then": "reset"}]},
        [[ANA]], {"enviado": False, "pendiente": True}),
}


@pytest.mark.parametrize("script,deliveries,answer", CASES.values(), ids=CASES.keys())
def test_every_recipient_gets_the_mail_once(tmp_path, script, deliveries, answer):
    with ScriptedSmtp(script) as smtp:
        folder, port, env = prepare(tmp_path, smtp.port)
        env["TARQ_MAIL_WAIT_SECONDS"] = "3"
        with Service(folder, port=port, env=env).wait_listening() as svc:
            status, body = post(svc, CUSTOMER)
            assert status == 200, body
            got = json.loads(body)
            assert {k: got[k] for k in answer} == answer
            assert got["email"] == f"{ANA}, {BETO}"
            wait_for(lambda: len(smtp.deliveries) == len(deliveries) and settled(folder),
                     "every recipient settled")
            log = svc.log()
        # The mail left the outbox: nothing is left to send again.
        assert [rcpts for _, rcpts, _ in smtp.deliveries] == deliveries
    if "550 5.1.1" in json.dumps(script):
        assert "destinatario rechazado" in log
    assert ANA not in log and BETO not in log  # the log names addresses masked


def test_a_corrupt_mail_is_moved_aside_once(tmp_path):
    with ScriptedSmtp() as smtp:
        folder, port, env = prepare(tmp_path, smtp.port)
        box = folder / "outbox"
        box.mkdir()
        # What a power cut before the flush could leave, and a mail whose envelope is garbage.
        (box / "1700000000-00000000000000aa.mail").write_bytes(b"")
        (box / "1700000001-00000000000000bb.mail").write_bytes(b"{not json\r\nSubject: x\r\n")
        with Service(folder, port=port, env=env).wait_listening() as svc:
            wait_for(lambda: not mails(folder), "the corrupt mails moved aside")
            status, body = post(svc, CUSTOMER)  # the outbox goes on working
            assert status == 200, body
            wait_for(lambda: smtp.deliveries, "the invoice mail")
            log = svc.log()
        aside = sorted(p.name for p in (box / "dañados").iterdir())
        assert aside == ["1700000000-00000000000000aa.mail", "1700000001-00000000000000bb.mail"]
        for name in aside:
            assert log.count(f"correo dañado {name} apartado") == 1
        assert len(smtp.deliveries) == 1
