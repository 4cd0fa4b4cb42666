"""Invoicing a note through the running service: the ERP automation stand-in (or a fake
server), the invoice files, and the mail at a real SMTP server."""
import email
import email.policy
import json
import subprocess
from pathlib import Path

import pytest
from aiosmtpd.controller import Controller

from company import write_company
from tarqtest import BUILD, SOURCE, Service, free_port, install_folder, write_config

PLACEHOLDER = "sin-correo@tarq.invalid"


class Inbox:
    def __init__(self):
        self.messages = []

    async def handle_DATA(self, server, session, envelope):
        self.messages.append((envelope.mail_from, list(envelope.rcpt_tos), envelope.content))
        return "250 OK"


@pytest.fixture
def smtp():
    inbox = Inbox()
    controller = Controller(inbox, hostname="127.0.0.1", port=free_port())
    controller.start()
    yield controller.port, inbox
    controller.stop()


def register(registry: Path, command_line: str):
    clsid = "{6B1C2D3E-0000-4000-8000-00000000AB01}"
    for key, value in [(f"HKEY_CLASSES_ROOT/tarq.application/CLSID", clsid),
                       (f"HKEY_CLASSES_ROOT/CLSID/{clsid}/LocalServer32", command_line)]:
        (registry / key).mkdir(parents=True, exist_ok=True)
        (registry / key / "@").write_text(command_line if "LocalServer32" in key else value)


def start(tmp_path, smtp_port, registry_setup, env=None):
    folder = install_folder(tmp_path / "tarq")
    company = write_company(tmp_path / "empresa")
    registry = tmp_path / "registry"
    registry_setup(registry, company)
    port = free_port()
    write_config(folder, port=str(port), dirempresa=str(company), usertarq="CAJERO1",
                 smtp={"host": "127.0.0.1", "user": "facturas@tienda.mx", "password": "",
                       "port": smtp_port})
    env = {"ODBCSYSINI": str(folder / "odbc"), "TARQ_REGISTRY_ROOT": str(registry), "TZ": "UTC",
           **(env or {})}
    svc = Service(folder, port=port, env=env)
    svc.wait_listening()
    return svc


def post(svc, body: bytes):
    status, _, answer = svc.request("POST", "/tarqapi/v1/nota/facturar", body=body,
                                    headers={"Content-Type": "application/json"})
    return status, answer


def test_invoice_of_a_note_with_the_stand_in(tmp_path, smtp):
    smtp_port, inbox = smtp

    def setup(registry, company):
        subprocess.run([str(BUILD / "erp-standin" / "tarq-erp-standin"), "--register"], check=True,
                       env={"TARQ_REGISTRY_ROOT": str(registry), "PATH": "/usr/bin:/bin"})

    with start(tmp_path, smtp_port, setup) as svc:
        _, _, nota = svc.request("GET", "/tarqapi/v1/nota/123")
        _, _, cliente = svc.request("GET", "/tarqapi/v1/cliente/7?sucursal=2")
        body = b'{"Cliente":' + cliente + b',"Nota":' + nota + b',"usertarq":"kiosco"}'
        status, answer = post(svc, body)
        assert status == 200, answer
        got = json.loads(answer)
        assert list(got) == ["email", "pdf", "xml", "enviado", "pendiente"]
        assert got["email"] == f"juan@example.com, {PLACEHOLDER}"
        assert (got["enviado"], got["pendiente"]) == (True, False)
        name = got["pdf"][len("\\files\\"):-len(".pdf")]
        assert got["pdf"] == f"\\files\\{name}.pdf" and got["xml"] == f"\\files\\{name}.xml"
        pdf = svc.folder / "files" / f"{name}.pdf"
        xml = svc.folder / "files" / f"{name}.xml"
        subprocess.run(["pdftoppm", "-png", "-r", "20", str(pdf), str(tmp_path / "page")],
                       check=True)
        assert b"cfdi:Comprobante" in xml.read_bytes()

        # The download route serves what was written.
        status, _, served = svc.request("GET", f"/files/{name}.xml")
        assert status == 200 and served == xml.read_bytes()

        # The note is invoiced now: a second attempt is refused by the note lookup.
        status, _, again = svc.request("GET", "/tarqapi/v1/nota/123")
        assert (status, json.loads(again)) == (409, {"msg": "La nota se encuentra FACTURADA"})

    assert len(inbox.messages) == 1
    sender, rcpts, content = inbox.messages[0]
    assert sender == "facturas@tienda.mx"
    assert rcpts == ["juan@example.com", PLACEHOLDER]
    msg = email.message_from_bytes(content, policy=email.policy.default)
    assert msg["To"] == f"juan@example.com, {PLACEHOLDER}"
    assert msg["Subject"].startswith("Factura: ")
    assert msg["Subject"].endswith(" - TIENDA DE PRUEBA SA DE CV")
    parts = list(msg.iter_parts())
    assert [p.get_content_type() for p in parts] == ["text/html", "application/pdf", "text/xml"]
    html = parts[0].get_content()
    assert "<b>Emisor:</b> Tienda De Prueba Sa De Cv, <b>RFC</b>: TAR010101AA1" in html
    assert "<b>Receptor:</b> Juan Perez Gomez, <b>RFC</b>: PEGJ800101XY2" in html
    assert parts[1].get_content() == pdf.read_bytes()
    assert parts[2].get_payload(decode=True) == xml.read_bytes()
    assert parts[1].get_filename() == f"{name}.pdf"


def test_request_handed_to_the_erp_and_a_lower_case_name(tmp_path, smtp):
    smtp_port, inbox = smtp
    record = tmp_path / "args.json"

    def setup(registry, company):
        register(registry, f"/usr/bin/python3 {Path(__file__).parent / 'fake_erp.py'} {record}")

    with start(tmp_path, smtp_port, setup) as svc:
        status, answer = post(svc, b"not json at all")
        assert (status, answer) == (200, (
            f'{{"email":"{PLACEHOLDER}, {PLACEHOLDER}",'
            '"pdf":"\\\\files\\\\FAKE-1.pdf","xml":"\\\\files\\\\FAKE-1.xml",'
            '"enviado":false,"pendiente":false}').encode())  # only the placeholder got the mail
        command, directory, data = json.loads(record.read_text())
        assert command == "facturarnota"
        assert directory == str(tmp_path / "empresa")
        empty_customer = ('{"rfc":"","numcli":"","nomcli":"","nomcomer":"","email1":"","email2":"",'
                          '"telefono":"","numext":"","numint":"","calle":"","colonia":"","cp":"",'
                          '"numzona":"","ciudad":"","estado":"","pais":"","sucursales":null}')
        assert data.startswith('{"Cliente":' + empty_customer + ',"Nota":{"tipodoc":""')
        assert data.endswith('"status":0,"obs":"","partidas":null},"usertarq":"CAJERO1"}')
        assert (svc.folder / "files" / "FAKE-1.pdf").read_bytes() == b"%PDF-1.4 fake"
    assert len(inbox.messages) == 1
    msg = email.message_from_bytes(inbox.messages[0][2], policy=email.policy.default)
    assert "O'Brien &amp; Hijos" not in msg.get_body().get_content()
    assert "<b>Emisor:</b> O'Brien & Hijos" in msg.get_body().get_content()
    assert msg["Subject"] == "Factura: F9 - O'BRIEN & HIJOS"


class RefusingInbox(Inbox):
    def __init__(self, refused):
        super().__init__()
        self.refused = refused

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address in self.refused:
            return "550 5.1.2 domain takes no mail"
        envelope.rcpt_tos.append(address)
        return "250 OK"


@pytest.mark.parametrize("refused,server_up,delivered,enviado,pendiente", [
    ({PLACEHOLDER}, True, ["ana@example.com"], True, False),
    ({"ana@example.com"}, True, [PLACEHOLDER], False, False),
    ({"ana@example.com", PLACEHOLDER}, True, None, False, False),
    (set(), False, None, False, True),
], ids=["placeholder refused", "customer refused", "all refused", "server down"])
def test_the_answer_tells_whether_the_mail_went(tmp_path, refused, server_up, delivered, enviado,
                                                pendiente):
    """A refused recipient does not stop the mail to the others; the kiosk learns whether the
    customer's own address got it, or whether the mail waits in the outbox to follow."""
    inbox = RefusingInbox(refused)
    controller = Controller(inbox, hostname="127.0.0.1", port=free_port())
    if server_up:
        controller.start()
    record = tmp_path / "args.json"

    def setup(registry, company):
        register(registry, f"/usr/bin/python3 {Path(__file__).parent / 'fake_erp.py'} {record}")

    try:
        with start(tmp_path, controller.port, setup) as svc:
            status, answer = post(svc, b'{"Cliente":{"email1":"ana@example.com"}}')
            log = svc.log()
    finally:
        if server_up:
            controller.stop()
    assert status == 200, answer
    got = json.loads(answer)
    assert got["email"] == f"ana@example.com, {PLACEHOLDER}"
    assert (got["enviado"], got["pendiente"]) == (enviado, pendiente)
    assert len(list((svc.folder / "outbox").glob("*.mail"))) == (1 if pendiente else 0)
    assert [m[1] for m in inbox.messages] == ([delivered] if delivered else [])
    if delivered:
        for address in refused:
            assert f"destinatario rechazado {address[0]}***@{address.split('@')[1]}: 550 5.1.2 domain takes no mail" in log


FAKE = SOURCE / "erp-standin" / "tests" / "fake_server.py"


@pytest.mark.parametrize("command_line,text", [
    (f"/usr/bin/python3 {FAKE} exception", "Exception occurred. (Sin timbres disponibles)"),
    (f"/usr/bin/python3 {FAKE} unknown-name", "Unknown name."),
    (f"/usr/bin/python3 {FAKE} die-in-call",
     "The object invoked has disconnected from its clients."),
    ("/no/such/server", "Server execution failed"),
    (None, "Invalid class string"),
])
def test_automation_failures_answer_500_and_write_nothing(tmp_path, smtp, command_line, text):
    smtp_port, inbox = smtp

    def setup(registry, company):
        registry.mkdir(parents=True, exist_ok=True)
        if command_line:
            register(registry, command_line)

    with start(tmp_path, smtp_port, setup) as svc:
        status, answer = post(svc, b"{}")
        assert (status, json.loads(answer)) == (500, {"error ali: ": text})
        assert list((svc.folder / "files").iterdir()) == []
        assert text in svc.log()
    assert inbox.messages == []


def test_a_result_that_is_not_text_is_a_failure(tmp_path, smtp):
    smtp_port, _ = smtp

    def setup(registry, company):
        register(registry, f"/usr/bin/python3 {FAKE} i4")

    with start(tmp_path, smtp_port, setup) as svc:
        status, answer = post(svc, b"{}")
        assert status == 500
        assert "no respondió con texto" in json.loads(answer)["error ali: "]
