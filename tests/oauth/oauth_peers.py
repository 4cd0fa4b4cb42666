"""Scripted peers of the mail account's OAuth sign-in, on loopback, for the tests of every
program: a test certificate authority, an authorization server and an SMTP server that accepts
XOAUTH2 only with a live access token that authorization server issued.

The authorization server speaks Microsoft's paths ("/<tenant>/oauth2/v2.0/devicecode",
".../authorize", ".../token") and Google's ("/o/oauth2/v2/auth", "/token") over HTTPS:
  - device authorization (RFC 8628): a device code and a user code; the user approves at
    "/device" (a form, as a person would) or the test calls approve()/deny(); polls before that
    get authorization_pending, polls faster than the interval slow_down, a code past its life
    expired_token;
  - authorization code with PKCE (RFC 7636, S256 only) and a loopback redirect: "/authorize"
    redirects at once with a code (or with error=access_denied after deny_authorize());
  - refresh_token: a new access token and, when `rotate`, a new refresh token (the old one stops
    working); revoke() makes every refresh token answer invalid_grant;
  - access tokens live `access_lifetime` seconds; expire_access_tokens() ends them at once.
Point the programs at it with the settings of env(): TARQ_OAUTH_* and TARQ_OAUTH_CA_FILE.
"""
import base64
import hashlib
import http.server
import json
import secrets
import ssl
import subprocess
import threading
import time
import urllib.parse
from pathlib import Path

import pytest

CLIENT_ID = "tarq-test-client"
GOOGLE_SECRET = "tarq-test-google-secret"
MICROSOFT_SCOPE = "https://outlook.office.com/SMTP.Send offline_access"
GOOGLE_SCOPE = "https://mail.google.com/"
TENANT = "organizations"


def _openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, capture_output=True)


def make_pki(d: Path, usage=None):
    """A test CA and a server certificate it signed for localhost and 127.0.0.1: {"ca": path of
    the CA's PEM, "cert", "key", "context": an ssl server context}. `usage`: the certificate's
    extended key usage ("clientAuth"), none by default (any use)."""
    d.mkdir(parents=True, exist_ok=True)
    _openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
             "/CN=Tarq OAuth test CA", "-keyout", "ca.key", "-out", "ca.pem", cwd=d)
    _openssl("req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=localhost",
             "-keyout", "server.key", "-out", "server.csr", cwd=d)
    (d / "server.ext").write_text("subjectAltName=DNS:localhost,IP:127.0.0.1\n"
                                  + (f"extendedKeyUsage={usage}\n" if usage else ""))
    _openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
             "-CAcreateserial", "-days", "2", "-extfile", "server.ext", "-out", "server.pem", cwd=d)
    ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    ctx.load_cert_chain(d / "server.pem", d / "server.key")
    return {"ca": d / "ca.pem", "cert": d / "server.pem", "key": d / "server.key", "context": ctx}


def _b64url(data: bytes) -> str:
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode()


class AuthorizationServer:
    def __init__(self, pki, access_lifetime=3600, rotate=True, interval=1, device_life=600,
                 host="127.0.0.1"):
        self.pki = pki
        self.host = host
        self.access_lifetime = access_lifetime
        self.rotate = rotate
        self.interval = interval
        self.device_life = device_life
        self.lock = threading.Lock()
        self.access = {}  # access token -> expiry (time.time())
        self.refresh = {}  # refresh token -> live
        self.devices = {}  # device code -> {"user_code", "state", "expires", "last_poll"}
        self.codes = {}  # authorization code -> {"challenge", "redirect_uri", "client_id"}
        self.requests = []  # (path, form) of every POST, in order
        self.poll_script = []  # errors answered to the next device polls, first to last
        self.refresh_script = []  # (status, content type, body) answered to the next refreshes
        self.authorize_denied = False
        self.httpd = None
        self.thread = None

    # --- controls -------------------------------------------------------------------------
    def approve(self, user_code=None):
        with self.lock:
            for d in self.devices.values():
                if user_code is None or d["user_code"] == user_code:
                    d["state"] = "approved"

    def deny(self, user_code=None):
        with self.lock:
            for d in self.devices.values():
                if user_code is None or d["user_code"] == user_code:
                    d["state"] = "denied"

    def deny_authorize(self, denied=True):
        self.authorize_denied = denied

    def revoke(self):
        """Every refresh token issued so far answers invalid_grant from now on."""
        with self.lock:
            for t in self.refresh:
                self.refresh[t] = False

    def expire_access_tokens(self):
        with self.lock:
            for t in self.access:
                self.access[t] = 0

    def issue_refresh_token(self):
        """A refresh token as a finished sign-in leaves it (for a config.json written by a test)."""
        token = "rt-" + secrets.token_urlsafe(24)
        with self.lock:
            self.refresh[token] = True
        return token

    def live_access_token(self, token) -> bool:
        with self.lock:
            return self.access.get(token, 0) > time.time()

    def grants(self):
        """The grant_type of every token request, in order."""
        return [f.get("grant_type") for p, f in self.requests if p.endswith("token")]

    # --- addresses ------------------------------------------------------------------------
    @property
    def base(self):
        return f"https://{'localhost' if self.host == '127.0.0.1' else self.host}:{self.port}"

    def env(self):
        return {
            "TARQ_OAUTH_MICROSOFT_CLIENT_ID": CLIENT_ID,
            "TARQ_OAUTH_MICROSOFT_TENANT": TENANT,
            "TARQ_OAUTH_MICROSOFT_AUTHORITY": self.base,
            "TARQ_OAUTH_GOOGLE_CLIENT_ID": CLIENT_ID,
            "TARQ_OAUTH_GOOGLE_CLIENT_SECRET": GOOGLE_SECRET,
            "TARQ_OAUTH_GOOGLE_AUTH_URI": self.base + "/o/oauth2/v2/auth",
            "TARQ_OAUTH_GOOGLE_TOKEN_URI": self.base + "/token",
            "TARQ_OAUTH_CA_FILE": str(self.pki["ca"]),
        }

    def __enter__(self):
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                server._get(self)

            def do_POST(self):
                server._post(self)

        self.httpd = http.server.ThreadingHTTPServer((self.host, 0), Handler)
        self.httpd.socket = self.pki["context"].wrap_socket(self.httpd.socket, server_side=True)
        self.port = self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.httpd.shutdown()
        self.httpd.server_close()

    # --- the endpoints --------------------------------------------------------------------
    @staticmethod
    def _answer(h, status, body, content_type="application/json", headers=()):
        data = body if isinstance(body, bytes) else json.dumps(body).encode()
        h.send_response(status)
        h.send_header("Content-Type", content_type)
        h.send_header("Content-Length", str(len(data)))
        h.send_header("Cache-Control", "no-store")
        for k, v in headers:
            h.send_header(k, v)
        h.end_headers()
        h.wfile.write(data)

    @classmethod
    def _error(cls, h, error, description, status=400):
        cls._answer(h, status, {"error": error, "error_description": description})

    def _get(self, h):
        url = urllib.parse.urlsplit(h.path)
        query = dict(urllib.parse.parse_qsl(url.query))
        if url.path.endswith("/authorize") or url.path.endswith("/auth"):
            return self._authorize(h, query)
        if url.path == "/device":
            page = (b"<!doctype html><title>Device</title><form method=post action=/device>"
                    b"<input name=user_code id=user_code><button id=approve>Approve</button></form>")
            return self._answer(h, 200, page, "text/html; charset=utf-8")
        self._answer(h, 404, b"<html><body>Not found</body></html>", "text/html")

    def _post(self, h):
        length = int(h.headers.get("Content-Length", "0"))
        form = dict(urllib.parse.parse_qsl(h.rfile.read(length).decode()))
        path = urllib.parse.urlsplit(h.path).path
        with self.lock:
            self.requests.append((path, form))
        if path == "/device":
            self.approve(form.get("user_code", "").strip().upper())
            return self._answer(h, 200, b"<html><body>Approved</body></html>", "text/html")
        if path.endswith("/devicecode") or path.endswith("/device/code"):
            return self._device_code(h, form)
        if path.endswith("/token"):
            if path == "/token" and form.get("client_secret") != GOOGLE_SECRET:
                return self._error(h, "invalid_client", "The OAuth client was not found.", 401)
            return self._token(h, form)
        self._answer(h, 404, b"<html><body>Not found</body></html>", "text/html")

    def _client_ok(self, h, form):
        if form.get("client_id") != CLIENT_ID:
            self._error(h, "invalid_client", "AADSTS700016: unknown client", 401)
            return False
        return True

    def _device_code(self, h, form):
        if not self._client_ok(h, form):
            return
        device = "dc-" + secrets.token_urlsafe(16)
        user = secrets.token_hex(4).upper()
        with self.lock:
            self.devices[device] = {"user_code": user, "state": "pending",
                                    "expires": time.time() + self.device_life, "last_poll": 0}
        self._answer(h, 200, {"device_code": device, "user_code": user,
                              "verification_uri": self.base + "/device",
                              "expires_in": self.device_life, "interval": self.interval,
                              "message": f"To sign in, enter the code {user}"})

    def _authorize(self, h, query):
        if query.get("client_id") != CLIENT_ID:
            return self._answer(h, 400, b"<html><body>unknown client</body></html>", "text/html")
        redirect = query.get("redirect_uri", "")
        target = urllib.parse.urlsplit(redirect)
        if target.scheme != "http" or target.hostname not in ("127.0.0.1", "localhost", "::1"):
            return self._answer(h, 400, b"<html><body>bad redirect_uri</body></html>", "text/html")
        if query.get("code_challenge_method") != "S256" or not query.get("code_challenge"):
            return self._answer(h, 400, b"<html><body>PKCE S256 required</body></html>", "text/html")
        params = {"state": query.get("state", "")}
        if self.authorize_denied:
            params["error"] = "access_denied"
        else:
            code = "ac-" + secrets.token_urlsafe(16)
            with self.lock:
                self.codes[code] = {"challenge": query["code_challenge"], "redirect_uri": redirect}
            params["code"] = code
        sep = "&" if target.query else "?"
        self._answer(h, 302, b"", "text/plain",
                     [("Location", redirect + sep + urllib.parse.urlencode(params))])

    def _grant(self, h, refresh=True):
        access = "at-" + secrets.token_urlsafe(24)
        body = {"token_type": "Bearer", "access_token": access, "expires_in": self.access_lifetime,
                "scope": MICROSOFT_SCOPE}
        with self.lock:
            self.access[access] = time.time() + self.access_lifetime
            if refresh:
                token = "rt-" + secrets.token_urlsafe(24)
                self.refresh[token] = True
                body["refresh_token"] = token
        self._answer(h, 200, body)

    def _token(self, h, form):
        if not self._client_ok(h, form):
            return
        grant = form.get("grant_type")
        if grant == "urn:ietf:params:oauth:grant-type:device_code":
            with self.lock:
                if self.poll_script:
                    error = self.poll_script.pop(0)
                    return self._error(h, error, f"scripted {error}")
                d = self.devices.get(form.get("device_code", ""))
                if d is None:
                    return self._error(h, "invalid_grant", "AADSTS70000: unknown device code")
                now = time.time()
                too_soon = now - d["last_poll"] < self.interval * 0.8
                d["last_poll"] = now
                state = d["state"]
                if now > d["expires"]:
                    state = "expired"
            if state == "expired":
                return self._error(h, "expired_token", "AADSTS70020: the code has expired")
            if state == "denied":
                return self._error(h, "access_denied", "AADSTS70016: the user declined")
            if state == "pending":
                if too_soon:
                    return self._error(h, "slow_down", "polling too fast")
                return self._error(h, "authorization_pending", "AADSTS70016: pending")
            with self.lock:
                self.devices.pop(form["device_code"], None)  # a code is good once
            return self._grant(h)
        if grant == "authorization_code":
            with self.lock:
                c = self.codes.pop(form.get("code", ""), None)
            if c is None:
                return self._error(h, "invalid_grant", "unknown or used code")
            verifier = form.get("code_verifier", "")
            if _b64url(hashlib.sha256(verifier.encode()).digest()) != c["challenge"]:
                return self._error(h, "invalid_grant", "code_verifier does not match the challenge")
            if form.get("redirect_uri") != c["redirect_uri"]:
                return self._error(h, "invalid_grant", "redirect_uri does not match")
            return self._grant(h)
        if grant == "refresh_token":
            with self.lock:
                if self.refresh_script:
                    status, ctype, body = self.refresh_script.pop(0)
                    scripted = True
                else:
                    scripted = False
                    token = form.get("refresh_token", "")
                    live = self.refresh.get(token, False)
                    if live and self.rotate:
                        self.refresh[token] = False
            if scripted:
                return self._answer(h, status, body.encode() if isinstance(body, str) else body,
                                    ctype)
            if not live:
                return self._error(h, "invalid_grant",
                                   "AADSTS50173: The provided grant has expired due to it being "
                                   "revoked, a fresh auth token is needed.")
            return self._grant(h, refresh=self.rotate)
        self._error(h, "unsupported_grant_type", f"grant_type {grant!r} is not supported")


class OAuthInbox:
    """An aiosmtpd handler that offers XOAUTH2 (and nothing else) and accepts a token only while
    `authority` says it is a live one it issued; a refused token gets the providers' 334
    challenge with the JSON reason, then 535. Keeps each message and the tokens it saw."""

    REASON = json.dumps({"status": "400", "schemes": "Bearer", "scope": GOOGLE_SCOPE})
    REFUSED = "535 5.7.3 Authentication unsuccessful"

    def __init__(self, authority, user="facturas@tienda.mx"):
        self.authority = authority
        self.user = user
        self.messages = []
        self.tokens = []  # (token, accepted)

    async def handle_DATA(self, server, session, envelope):
        self.messages.append((envelope.mail_from, list(envelope.rcpt_tos), envelope.content))
        return "250 OK"

    async def auth_XOAUTH2(self, server, args):
        from aiosmtpd.smtp import AuthResult
        if len(args) > 1:
            response = base64.b64decode(args[1])
        else:
            response = await server.challenge_auth("")
        fields = dict(f.split(b"=", 1) for f in response.rstrip(b"\x01").split(b"\x01") if b"=" in f)
        user = fields.get(b"user", b"").decode()
        token = fields.get(b"auth", b"").removeprefix(b"Bearer ").decode()
        ok = user == self.user and self.authority.live_access_token(token)
        self.tokens.append((token, ok))
        if ok:
            return AuthResult(success=True, auth_data=user)
        await server.challenge_auth(self.REASON)
        return AuthResult(success=False, handled=False, message=self.REFUSED)


def oauth_smtp(inbox, pki, port):
    """An aiosmtpd Controller for `inbox` on 127.0.0.1:`port`, STARTTLS required, XOAUTH2 only."""
    from aiosmtpd.controller import Controller

    def refuse_passwords(server, session, envelope, mechanism, data):
        from aiosmtpd.smtp import AuthResult
        return AuthResult(success=False)

    return Controller(inbox, hostname="127.0.0.1", port=port, tls_context=pki["context"],
                      require_starttls=True, authenticator=refuse_passwords,
                      auth_exclude_mechanism=["LOGIN", "PLAIN"])


@pytest.fixture(scope="module")
def pki(tmp_path_factory):
    """The test certificate authority and the servers' certificate, once per test file."""
    return make_pki(tmp_path_factory.mktemp("pki"))


@pytest.fixture
def authority(pki):
    """The scripted authorization server, fresh for each test."""
    with AuthorizationServer(pki) as server:
        yield server
