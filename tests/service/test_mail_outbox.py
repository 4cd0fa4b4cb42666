"""The outbox of invoice mails through the running service and a real SMTP server (aiosmtpd):
a mail that cannot go waits on disk, survives a restart and a kill -9, and goes when the server
is back; one the server refuses for good is dropped."""
import email
import email.policy
import json
import socket
import threading
import time
from pathlib import Path

from aiosmtpd.controller import Controller

from company import write_company
from tarqtest import Service, free_port, install_folder, write_config
from test_invoice import Inbox, RefusingInbox, post, register

FAKE_ERP = Path(__file__).parent / "fake_erp.py"
CUSTOMER = b'{"Cliente":{"email1":"ana@example.com"}}'


def prepare(tmp_path, smtp_port):
    folder = install_folder(tmp_path / "tarq")
    company = write_company(tmp_path / "empresa")
    registry = tmp_path / "registry"
    register(registry, f"/usr/bin/python3 {FAKE_ERP} {tmp_path / 'args.json'}")
    port = free_port()
    write_config(folder, port=str(port), dirempresa=str(company), usertarq="CAJERO1",
                 smtp={"host": "127.0.0.1", "user": "facturas@tienda.mx", "password": "",
                       "port": smtp_port})
    env = {"ODBCSYSINI": str(folder / "odbc"), "TARQ_REGISTRY_ROOT": str(registry), "TZ": "UTC",
           "TARQ_MAIL_RETRY_SECONDS": "1"}
    return folder, port, env


def run(folder, port, env):
    return Service(folder, port=port, env=env).wait_listening()


def outbox(folder):
    return sorted(p.name for p in (folder / "outbox").glob("*.mail"))


def wait_for(condition, what, timeout=30):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if condition():
            return
        time.sleep(0.1)
    raise TimeoutError(what)


def check_invoice_mail(content):
    msg = email.message_from_bytes(content, policy=email.policy.default)
    assert msg["Subject"] == "Factura: F9 - O'BRIEN & HIJOS"
    parts = list(msg.iter_parts())
    assert [p.get_content_type() for p in parts] == ["text/html", "application/pdf", "text/xml"]
    # The attachments travel in the kept message: the files folder is emptied at every start.
    assert parts[1].get_content() == b"%PDF-1.4 fake"


def test_a_mail_waits_through_a_restart_and_goes_when_the_server_is_back(tmp_path):
    smtp_port = free_port()  # nothing listens there yet
    folder, port, env = prepare(tmp_path, smtp_port)
    with run(folder, port, env) as svc:
        status, answer = post(svc, CUSTOMER)
        assert status == 200, answer
        got = json.loads(answer)
        assert (got["enviado"], got["pendiente"]) == (False, True)
        kept = outbox(folder)
        assert len(kept) == 1 and kept[0].endswith(".mail")
        wait_for(lambda: "otro intento en" in svc.log(), "a retry")
    # Killed while the server is still down; the next run finds the mail and keeps trying.
    with run(folder, port, env) as svc:
        assert outbox(folder) == kept
        wait_for(lambda: svc.log().count("otro intento en") >= 3, "retries after the restart")
        inbox = Inbox()
        controller = Controller(inbox, hostname="127.0.0.1", port=smtp_port)
        controller.start()
        try:
            wait_for(lambda: inbox.messages and not outbox(folder), "the mail to go")
        finally:
            controller.stop()
        log = svc.log()
    assert len(inbox.messages) == 1
    sender, rcpts, content = inbox.messages[0]
    assert (sender, rcpts) == ("facturas@tienda.mx", ["ana@example.com", "sin-correo@tarq.invalid"])
    check_invoice_mail(content)
    assert f"Bandeja de salida: correo {kept[0]} enviado a a***@example.com" in log


def test_kill_9_while_the_server_hangs_loses_nothing(tmp_path):
    """The mail is on disk before its first try: a process killed during that try still has it."""
    silent = socket.socket()
    silent.bind(("127.0.0.1", 0))
    silent.listen()
    smtp_port = silent.getsockname()[1]
    folder, port, env = prepare(tmp_path, smtp_port)
    svc = run(folder, port, env)
    try:
        request = threading.Thread(target=lambda: _post_quietly(svc), daemon=True)
        request.start()
        silent.settimeout(30)
        connection, _ = silent.accept()  # the first try has begun, and hangs on the greeting
        svc.proc.kill()
        svc.stop()
        connection.close()
    finally:
        silent.close()
    kept = outbox(folder)
    assert len(kept) == 1 and kept[0].endswith(".mail")
    # A write that a kill cut short leaves only a temporary file, which the next run removes.
    (folder / "outbox" / "1700000000-00000000000000ff.part").write_bytes(b'{"from":"x@y"')

    inbox = Inbox()
    controller = Controller(inbox, hostname="127.0.0.1", port=smtp_port)
    controller.start()
    try:
        with run(folder, port, env) as svc:
            wait_for(lambda: inbox.messages and not outbox(folder), "the mail to go")
    finally:
        controller.stop()
    assert len(inbox.messages) == 1
    check_invoice_mail(inbox.messages[0][2])


def _post_quietly(svc):
    try:
        post(svc, CUSTOMER)
    except OSError:
        pass  # the service was killed under the request


def test_a_mail_the_server_refuses_for_good_is_dropped(tmp_path):
    smtp_port = free_port()
    folder, port, env = prepare(tmp_path, smtp_port)
    with run(folder, port, env) as svc:
        status, answer = post(svc, CUSTOMER)
        assert status == 200 and json.loads(answer)["pendiente"] is True
        assert len(outbox(folder)) == 1
        inbox = RefusingInbox({"ana@example.com", "sin-correo@tarq.invalid"})
        controller = Controller(inbox, hostname="127.0.0.1", port=smtp_port)
        controller.start()
        try:
            wait_for(lambda: not outbox(folder), "the mail to be dropped")
        finally:
            controller.stop()
        log = svc.log()
    assert inbox.messages == []
    for address in ("ana@example.com", "sin-correo@tarq.invalid"):
        assert f"destinatario rechazado {address[0]}***@{address.split('@')[1]}: 550 5.1.2 domain takes no mail" in log


def test_a_mail_that_cannot_be_kept_is_still_tried_once(tmp_path):
    """No outbox to keep it in (here a file where its folder belongs): the mail gets one try."""
    inbox = Inbox()
    controller = Controller(inbox, hostname="127.0.0.1", port=free_port())
    controller.start()
    try:
        folder, port, env = prepare(tmp_path, controller.port)
        (folder / "outbox").write_text("not a folder")
        with run(folder, port, env) as svc:
            status, answer = post(svc, CUSTOMER)
            assert status == 200, answer
            assert (json.loads(answer)["enviado"], json.loads(answer)["pendiente"]) == (True, False)
            wait_for(lambda: inbox.messages, "the mail")
    finally:
        controller.stop()
    assert len(inbox.messages) == 1
    check_invoice_mail(inbox.messages[0][2])
