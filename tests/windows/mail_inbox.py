"""An SMTP server's inbox for the tests: aiosmtpd's handler that keeps each message with whether
it came over TLS, accepts every login, and the TLS context of a STARTTLS server with a throwaway
certificate (which may ask the client for a certificate of its own)."""
import ssl
import subprocess
from pathlib import Path

from aiosmtpd.smtp import AuthResult


class Inbox:
    def __init__(self):
        self.messages = []  # (recipients, content, over TLS)
        self.logins = []    # (mechanism, login, over TLS)

    def authenticate(self, server, session, envelope, mechanism, auth_data):
        self.logins.append((mechanism, auth_data.login, session.ssl is not None))
        return AuthResult(success=True)

    async def handle_DATA(self, server, session, envelope):
        self.messages.append((list(envelope.rcpt_tos), envelope.content, session.ssl is not None))
        return "250 OK"


def starttls_context(folder: Path, ask_client_certificate=False) -> ssl.SSLContext:
    key, cert = folder / "smtp-key.pem", folder / "smtp-cert.pem"
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                    "-subj", "/CN=127.0.0.1", "-keyout", key, "-out", cert],
                   check=True, capture_output=True)
    ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    ctx.load_cert_chain(cert, key)
    if ask_client_certificate:  # and takes a session without one
        ctx.verify_mode = ssl.CERT_OPTIONAL
        ctx.load_verify_locations(cert)
    return ctx
