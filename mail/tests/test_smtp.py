"""tarq_mail against a real SMTP server (aiosmtpd) on loopback, through the tarq-sendmail CLI.

Each case starts a server in one of the shapes a shop's mail account may have, sends an invoice
mail, and reads what the server received with Python's own e-mail parser. A test CA made with
openssl at test time is handed to the client through SSL_CERT_FILE.
"""
import base64
import email
import email.policy
import hashlib
import hmac
import os
import random
import re
import socket
import ssl
import subprocess
from pathlib import Path

import pytest
from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword

SENDMAIL = os.environ.get("TARQ_SENDMAIL", "tarq-sendmail")
USER, PASSWORD = "facturas@tienda.mx", "s3cr3t-ñ"
# A loopback address of its own, so that port 465 does not meet another run's server.
IMPLICIT_TLS_HOST = f"127.{random.randint(100, 250)}.{os.getpid() % 250 + 1}.{random.randint(1, 250)}"


def _openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, capture_output=True)


def _make_ca(d: Path, name: str, sans: str):
    """A CA and a server certificate that it signed for the given subjectAltNames."""
    _openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", f"/CN={name} CA",
             "-keyout", f"{name}-ca.key", "-out", f"{name}-ca.pem", cwd=d)
    _openssl("req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=localhost",
             "-keyout", f"{name}.key", "-out", f"{name}.csr", cwd=d)
    (d / f"{name}.ext").write_text(f"subjectAltName={sans}\n")
    _openssl("x509", "-req", "-in", f"{name}.csr", "-CA", f"{name}-ca.pem", "-CAkey", f"{name}-ca.key",
             "-CAcreateserial", "-days", "2", "-extfile", f"{name}.ext", "-out", f"{name}.pem", cwd=d)
    ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    ctx.load_cert_chain(d / f"{name}.pem", d / f"{name}.key")
    return d / f"{name}-ca.pem", ctx


@pytest.fixture(scope="session")
def pki(tmp_path_factory):
    d = tmp_path_factory.mktemp("pki")
    sans = f"DNS:localhost,IP:127.0.0.1,IP:127.0.0.2,IP:{IMPLICIT_TLS_HOST}"
    trusted_ca, server_ctx = _make_ca(d, "test", sans)
    _, rogue_ctx = _make_ca(d, "rogue", sans)
    return {"ca": trusted_ca, "server": server_ctx, "rogue": rogue_ctx}


class BaseRecorder:
    """Keeps what the server received and how the client authenticated."""

    def __init__(self):
        self.envelopes = []
        self.auth = []

    async def handle_DATA(self, server, session, envelope):
        self.envelopes.append({
            "from": envelope.mail_from, "rcpt": list(envelope.rcpt_tos),
            "options": list(envelope.mail_options), "content": envelope.content,
            "tls": server.transport.get_extra_info("ssl_object") is not None, "auth": session.authenticated,
        })
        return "250 OK"

    def authenticator(self, server, session, envelope, mechanism, data):
        ok = isinstance(data, LoginPassword) and data.login == USER.encode() and \
            data.password == PASSWORD.encode()
        self.auth.append((mechanism, ok))
        return AuthResult(success=ok)


class Recorder(BaseRecorder):
    """LOGIN as common servers speak it ("Username:", "Password:"); aiosmtpd's own LOGIN asks
    "User Name" and "Password" with a NUL, which the kiosk's client must refuse."""

    async def auth_LOGIN(self, server, args):
        login = await server.challenge_auth("Username:")
        password = await server.challenge_auth("Password:")
        return self.authenticator(server, None, None, "LOGIN", LoginPassword(login, password))


class CramRecorder(Recorder):
    """Also offers CRAM-MD5, which aiosmtpd lacks: the method name gives the mechanism."""

    async def auth_CRAM__MD5(self, server, args):
        challenge = b"<1896.697170952@tienda.mx>"
        answer = await server.challenge_auth(challenge)
        user, _, digest = answer.partition(b" ")
        good = hmac.new(PASSWORD.encode(), challenge, hashlib.md5).hexdigest().encode()
        ok = user == USER.encode() and hmac.compare_digest(digest, good)
        self.auth.append(("CRAM-MD5", ok))
        return AuthResult(success=ok, auth_data=user)


class RefusingRecorder(Recorder):
    """Refuses the given recipients, as a server refuses an address of a domain that takes no
    mail."""

    def __init__(self, refused):
        super().__init__()
        self.refused = set(refused)

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address in self.refused:
            return "550 5.1.2 domain takes no mail"
        envelope.rcpt_tos.append(address)
        return "250 OK"


def _free_port(host):
    with socket.socket() as s:
        s.bind((host, 0))
        return s.getsockname()[1]


class Server:
    def __init__(self, recorder, host="127.0.0.1", port=None, **kwargs):
        self.recorder = recorder
        self.host = host
        self.port = port or _free_port(host)
        self.controller = Controller(recorder, hostname=host, port=self.port,
                                     authenticator=recorder.authenticator, **kwargs)

    def __enter__(self):
        self.controller.start()
        return self

    def __exit__(self, *exc):
        self.controller.stop()


@pytest.fixture
def invoice(tmp_path):
    """An invoice's two files and the mail template, as the service hands them over."""
    pdf = tmp_path / "A123.pdf"
    pdf.write_bytes(b"%PDF-1.4\n" + bytes(range(256)) * 40 + b"\n%%EOF\n")
    xml = tmp_path / "A123.xml"
    xml.write_bytes('<?xml version="1.0" encoding="UTF-8"?>\n<cfdi:Comprobante Serie="A" Folio="123" '
                    'Nombre="PEÑA"/>\n'.encode())
    html = tmp_path / "email.html"
    html.write_bytes(("<html><body>\n<p>Su factura está lista: <b>Emisor:</b> Ferreteria El Sol</p>\n"
                      ".una línea con punto inicial y un = signo\n" + "x" * 200 + " \n"
                      "</body></html>\n").encode())
    return {"pdf": pdf, "xml": xml, "html": html}


def send(host, port, invoice, pki, *, to=("ana@example.com", "ana@example.com"),
         subject="Factura: A123 - FERRETERÍA EL SOL", attach=None, user=USER, env=None):
    args = [SENDMAIL, "--host", host, "--port", str(port), "--user", user, "--from", USER,
            "--subject", subject, "--html", str(invoice["html"])]
    for t in to:
        args += ["--to", t]
    for a in attach if attach is not None else (invoice["pdf"], invoice["xml"]):
        args += ["--attach", str(a)]
    env = dict(os.environ, SSL_CERT_FILE=str(pki["ca"]), TARQ_SMTP_PASSWORD=PASSWORD, **(env or {}))
    return subprocess.run(args, env=env, capture_output=True, text=True, timeout=60)


# (name, recorder class, server options, host to dial, auth expected)
VARIANTS = [
    ("no AUTH offered", Recorder, {}, "127.0.0.1", None),
    ("STARTTLS, LOGIN and PLAIN", Recorder, {"tls": True, "require_starttls": True}, "localhost", "PLAIN"),
    ("STARTTLS, LOGIN only", Recorder,
     {"tls": True, "require_starttls": True, "auth_exclude_mechanism": ["PLAIN"]}, "localhost", "LOGIN"),
    ("CRAM-MD5 before the others, no TLS", CramRecorder, {"auth_require_tls": False}, "127.0.0.1", "CRAM-MD5"),
    ("PLAIN without TLS to this machine", Recorder,
     {"auth_require_tls": False, "auth_exclude_mechanism": ["LOGIN"]}, "localhost", "PLAIN"),
]


@pytest.mark.parametrize("name,recorder_class,options,host,mechanism", VARIANTS, ids=[v[0] for v in VARIANTS])
def test_delivers_in_each_server_shape(name, recorder_class, options, host, mechanism, pki, invoice):
    options = dict(options)
    if options.pop("tls", False):
        options["tls_context"] = pki["server"]
    with Server(recorder_class(), **options) as server:
        result = send(host, server.port, invoice, pki)
    assert result.returncode == 0, result.stderr
    (env,) = server.recorder.envelopes
    assert env["from"] == USER
    assert env["rcpt"] == ["ana@example.com"]  # one RCPT for the address given twice
    assert env["options"] == ["BODY=8BITMIME"]
    assert env["tls"] == ("tls_context" in options)
    if mechanism is None:
        assert server.recorder.auth == [] and not env["auth"]
    else:
        assert server.recorder.auth == [(mechanism, True)] and env["auth"]


def test_implicit_tls_on_port_465(pki, invoice):
    try:
        server = Server(Recorder(), host=IMPLICIT_TLS_HOST, port=465, ssl_context=pki["server"],
                        auth_require_tls=False)  # aiosmtpd hides AUTH on implicit TLS otherwise
        server.__enter__()
    except (PermissionError, OSError) as e:
        pytest.skip(f"cannot listen on port 465 here: {e}")
    try:
        result = send(IMPLICIT_TLS_HOST, 465, invoice, pki)
    finally:
        server.__exit__()
    assert result.returncode == 0, result.stderr
    (env,) = server.recorder.envelopes
    assert env["tls"] and server.recorder.auth == [("PLAIN", True)]


REFUSALS = [
    # PLAIN is the only mechanism and the connection is not encrypted: the password stays home.
    ("PLAIN only, no TLS, not this machine's name", "127.0.0.2",
     {"auth_require_tls": False, "auth_exclude_mechanism": ["LOGIN"]}, {}, "unencrypted"),
    ("LOGIN with another challenge than Username:", "127.0.0.1",
     {"recorder": BaseRecorder, "auth_require_tls": False, "auth_exclude_mechanism": ["PLAIN"]}, {},
     "unexpected server challenge"),
    ("certificate of an unknown CA", "localhost", {"rogue": True}, {}, "certificate verify failed"),
    ("two addresses in one field", "127.0.0.1", {}, {"to": ("ana@example.com;pedro@example.com",)}, "address"),
    ("sender that is no address", "127.0.0.1", {}, {"user": "facturas"}, "sender"),
    ("header injection in the subject", "127.0.0.1", {}, {"subject": "Factura\r\nBcc: x@example.com"}, "line break"),
    ("attachment missing", "127.0.0.1", {}, {"attach": ["/nonexistent/A123.pdf"]}, "/nonexistent/A123.pdf"),
]


@pytest.mark.parametrize("name,host,options,send_args,error", REFUSALS, ids=[r[0] for r in REFUSALS])
def test_refusals_send_nothing(name, host, options, send_args, error, pki, invoice):
    options = dict(options)
    if options.pop("rogue", False):
        options.update(tls_context=pki["rogue"], require_starttls=True)
    recorder = options.pop("recorder", Recorder)()
    with Server(recorder, host=host, **options) as server:
        args = dict(send_args)
        if "user" in args:
            result = _send_as(args.pop("user"), host, server.port, invoice, pki)
        else:
            result = send(host, server.port, invoice, pki, **args)
    assert result.returncode == 1
    assert error in result.stderr
    assert recorder.envelopes == []


def test_a_tls_module_that_cannot_load_fails_the_mail(pki, invoice, tmp_path):
    # The loader searches LD_LIBRARY_PATH before the program's RUNPATH: it finds a broken module.
    (tmp_path / "libtarq_mail_tls.so").write_bytes(b"")
    with Server(Recorder(), tls_context=pki["server"], require_starttls=True) as server:
        result = send("localhost", server.port, invoice, pki, env={"LD_LIBRARY_PATH": str(tmp_path)})
    assert result.returncode == 1
    assert "mail: cannot load the TLS module: " in result.stderr
    assert server.recorder.envelopes == []


PLACEHOLDER = "sin-correo@tarq.invalid"


@pytest.mark.parametrize("to,delivered", [
    (("ana@example.com", PLACEHOLDER), ["ana@example.com"]),
    ((PLACEHOLDER, "ana@example.com"), ["ana@example.com"]),
    ((PLACEHOLDER, PLACEHOLDER), []),
])
def test_a_refused_recipient_does_not_stop_the_others(to, delivered, pki, invoice):
    with Server(RefusingRecorder({PLACEHOLDER})) as server:
        result = send("127.0.0.1", server.port, invoice, pki, to=to)
    if delivered:
        assert result.returncode == 0, result.stderr
        (env,) = server.recorder.envelopes
        assert env["rcpt"] == delivered
        assert f"refused {PLACEHOLDER}: 550 5.1.2 domain takes no mail" in result.stderr
    else:
        assert result.returncode == 1
        assert "every recipient was refused" in result.stderr
        assert server.recorder.envelopes == []


def _send_as(sender, host, port, invoice, pki):
    env = dict(os.environ, SSL_CERT_FILE=str(pki["ca"]), TARQ_SMTP_PASSWORD=PASSWORD)
    return subprocess.run([SENDMAIL, "--host", host, "--port", str(port), "--user", sender, "--from", sender,
                           "--to", "ana@example.com", "--html", str(invoice["html"])],
                          env=env, capture_output=True, text=True, timeout=60)


def test_message_reads_back_as_composed(pki, invoice):
    with Server(Recorder(), tls_context=pki["server"]) as server:
        result = send("localhost", server.port, invoice, pki, to=("ana@example.com", "pedro@example.com"))
    assert result.returncode == 0, result.stderr
    (env,) = server.recorder.envelopes
    raw = env["content"]
    assert env["rcpt"] == ["ana@example.com", "pedro@example.com"]

    # CRLF everywhere; header lines within 76 columns; no Message-ID.
    assert b"\n" not in raw.replace(b"\r\n", b"")
    head, _, _ = raw.partition(b"\r\n\r\n")
    assert all(len(line) <= 76 for line in head.split(b"\r\n"))
    names = [line.split(b":")[0] for line in head.split(b"\r\n") if not line.startswith(b" ")]
    assert names[:2] == [b"Mime-Version", b"Date"]
    assert names[-1] == b"Content-Type"
    assert set(names[2:-1]) == {b"From", b"Reply-To", b"To", b"Subject"}
    assert re.search(rb"Content-Type: multipart/mixed;\r\n boundary=[0-9a-f]{60}\Z", head)
    assert b"=?UTF-8?Q?" in head  # the subject holds an accented letter

    msg = email.message_from_bytes(raw, policy=email.policy.default)
    assert msg["Subject"] == "Factura: A123 - FERRETERÍA EL SOL"
    assert msg["From"] == USER and msg["Reply-To"] == USER
    assert msg["To"] == "ana@example.com, pedro@example.com"
    assert re.fullmatch(r"[A-Z][a-z]{2}, \d\d [A-Z][a-z]{2} \d{4} \d\d:\d\d:\d\d [+-]\d{4}", msg["Date"])
    assert msg.get_content_type() == "multipart/mixed"

    html, pdf, xml = msg.iter_parts()
    assert b"\r\nContent-Type: text/html; charset=UTF-8\r\n" in raw
    assert html["Content-Transfer-Encoding"] == "quoted-printable"
    assert html.get_payload(decode=True) == invoice["html"].read_bytes().replace(b"\n", b"\r\n")
    for part, path, media in ((pdf, invoice["pdf"], "application/pdf"), (xml, invoice["xml"], "text/xml")):
        assert part.get_content_disposition() == "attachment"
        assert part.get_filename() == path.name
        assert part.get_content_type() == media
        assert part["Content-Transfer-Encoding"] == "base64"
        assert part.get_payload(decode=True) == path.read_bytes()
        lines = part.get_payload().rstrip("\r\n").split("\r\n") if "\r\n" in part.get_payload() \
            else part.get_payload().rstrip("\n").split("\n")
        assert all(len(line) == 76 for line in lines[:-1]) and 0 < len(lines[-1]) <= 76
        assert base64.b64decode("".join(lines)) == path.read_bytes()
    # Part fields are written in name order.
    for part in (html, pdf, xml):
        assert list(part.keys()) == sorted(part.keys())
    # Quoted-printable lines stay within 76 columns.
    body_lines = html.get_payload().replace("\r\n", "\n").split("\n")
    assert all(len(line) <= 76 for line in body_lines)


def test_plain_ascii_subject_is_not_encoded(pki, invoice):
    with Server(Recorder()) as server:
        result = send("127.0.0.1", server.port, invoice, pki, subject="Factura: A123 - TIENDA")
    assert result.returncode == 0, result.stderr
    assert b"\r\nSubject: Factura: A123 - TIENDA\r\n" in server.recorder.envelopes[0]["content"]
