"""tarq_mail signing in with an OAuth 2.0 access token (XOAUTH2, OAUTHBEARER) to a scripted SMTP
server on loopback that accepts only the tokens it issued, through the tarq-sendmail CLI.

The server answers a token it did not issue as the big providers do: a 334 challenge carrying
its JSON reason, then, once the client has answered it, 535.
"""
import base64
import json
import os
import secrets
import subprocess

import pytest
from aiosmtpd.smtp import AuthResult

from test_smtp import USER, Recorder, Server, invoice, pki  # noqa: F401 (fixtures)

SENDMAIL = os.environ.get("TARQ_SENDMAIL", "tarq-sendmail")
REASON = json.dumps({"status": "401", "schemes": "bearer", "scope": "https://mail.google.com/"})
REFUSED = "535 5.7.8 Username and Password not accepted"


class OAuthRecorder(Recorder):
    """Offers XOAUTH2 and OAUTHBEARER beside LOGIN and PLAIN; keeps each initial response and
    the client's answer to a refusal's challenge."""

    def __init__(self, issued):
        super().__init__()
        self.issued = set(issued)
        self.responses = []  # (mechanism, decoded initial response)
        self.answers = []  # the client's answer to the reason's challenge, decoded

    async def _bearer(self, server, args, mechanism, parse):
        if len(args) > 1:
            response = base64.b64decode(args[1])
        else:
            response = await server.challenge_auth("")
        self.responses.append((mechanism, response))
        user, token = parse(response)
        ok = user == USER.encode() and token in self.issued
        self.auth.append((mechanism, ok))
        if ok:
            return AuthResult(success=True, auth_data=user)
        self.answers.append(await server.challenge_auth(REASON))
        return AuthResult(success=False, handled=False, message=REFUSED)

    async def auth_XOAUTH2(self, server, args):
        def parse(response):
            fields = dict(f.split(b"=", 1) for f in response.rstrip(b"\x01").split(b"\x01"))
            return fields.get(b"user"), fields.get(b"auth", b"").removeprefix(b"Bearer ").decode()
        return await self._bearer(server, args, "XOAUTH2", parse)

    async def auth_OAUTHBEARER(self, server, args):
        def parse(response):
            gs2, _, rest = response.partition(b"\x01")
            fields = dict(f.split(b"=", 1) for f in rest.rstrip(b"\x01").split(b"\x01"))
            user = gs2.split(b",")[1].removeprefix(b"a=")
            return user, fields.get(b"auth", b"").removeprefix(b"Bearer ").decode()
        return await self._bearer(server, args, "OAUTHBEARER", parse)


def send(host, port, invoice, pki, token):
    args = [SENDMAIL, "--host", host, "--port", str(port), "--user", USER, "--from", USER,
            "--to", "ana@example.com", "--subject", "Factura: A123", "--html", str(invoice["html"]),
            "--attach", str(invoice["pdf"])]
    env = dict(os.environ, SSL_CERT_FILE=str(pki["ca"]), TARQ_SMTP_ACCESS_TOKEN=token)
    env.pop("TARQ_SMTP_PASSWORD", None)
    return subprocess.run(args, env=env, capture_output=True, text=True, timeout=60)


def starttls(pki, **options):
    return dict(tls_context=pki["server"], require_starttls=True, **options)


@pytest.mark.parametrize("excluded,mechanism", [
    ([], "XOAUTH2"),  # offered beside OAUTHBEARER, LOGIN and PLAIN: the token, not a password
    (["XOAUTH2"], "OAUTHBEARER"),
])
def test_signs_in_with_an_issued_token(excluded, mechanism, pki, invoice):
    token = secrets.token_urlsafe(32)
    recorder = OAuthRecorder({token})
    with Server(recorder, **starttls(pki, auth_exclude_mechanism=excluded)) as server:
        result = send("localhost", server.port, invoice, pki, token)
    assert result.returncode == 0, result.stderr
    (env,) = recorder.envelopes
    assert env["tls"] and env["auth"] and env["rcpt"] == ["ana@example.com"]
    assert recorder.auth == [(mechanism, True)]
    expected = {
        "XOAUTH2": f"user={USER}\x01auth=Bearer {token}\x01\x01",
        "OAUTHBEARER": f"n,a={USER},\x01host=localhost\x01port={server.port}\x01auth=Bearer {token}\x01\x01",
    }[mechanism]
    assert recorder.responses == [(mechanism, expected.encode())]


@pytest.mark.parametrize("excluded,mechanism,answer", [
    ([], "XOAUTH2", b""),
    (["XOAUTH2"], "OAUTHBEARER", b"\x01"),
])
def test_a_token_not_issued_is_refused_in_the_servers_words(excluded, mechanism, answer, pki, invoice):
    stale = secrets.token_urlsafe(32)
    recorder = OAuthRecorder({secrets.token_urlsafe(32)})
    with Server(recorder, **starttls(pki, auth_exclude_mechanism=excluded)) as server:
        result = send("localhost", server.port, invoice, pki, stale)
    assert result.returncode == 1
    assert recorder.auth == [(mechanism, False)]
    assert recorder.answers == [answer]  # the reason's challenge answered, not cancelled
    assert REFUSED in result.stderr and REASON in result.stderr
    assert stale not in result.stderr
    assert recorder.envelopes == []


def test_no_token_on_an_unencrypted_connection(pki, invoice):
    token = secrets.token_urlsafe(32)
    recorder = OAuthRecorder({token})
    with Server(recorder, auth_require_tls=False) as server:
        result = send("127.0.0.1", server.port, invoice, pki, token)
    assert result.returncode == 1
    assert "XOAUTH2 refused on an unencrypted connection" in result.stderr
    assert recorder.responses == [] and recorder.envelopes == []


def test_a_server_without_oauth_gets_no_password_instead(pki, invoice):
    recorder = OAuthRecorder(set())
    with Server(recorder, **starttls(pki, auth_exclude_mechanism=["XOAUTH2", "OAUTHBEARER"])) as server:
        result = send("localhost", server.port, invoice, pki, secrets.token_urlsafe(32))
    assert result.returncode == 1
    assert "offers no OAuth sign-in" in result.stderr
    assert recorder.auth == [] and recorder.envelopes == []
