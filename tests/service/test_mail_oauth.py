"""Invoice mail through an account that signs in with OAuth 2.0: the running service, the fake
ERP, the scripted authorization server and an SMTP server that takes XOAUTH2 only with a live
token that server issued. The access token comes from the refresh token, is renewed once it
runs out, the rotated refresh token is kept; a revoked sign-in leaves the mail in the outbox and
the sign-in record for TarqConfig, and a new sign-in in config.json sends it."""
import json
import secrets
import sys
import time
from pathlib import Path

import pytest

from company import write_company
from tarqtest import SOURCE, Service, free_port, install_folder, write_config
from test_invoice import post, register
from test_mail_outbox import wait_for

sys.path.insert(0, str(SOURCE / "tests" / "oauth"))
from oauth_peers import CLIENT_ID, AuthorizationServer, OAuthInbox, make_pki, oauth_smtp  # noqa: E402
from oauth_peers import pki  # noqa: E402,F401 (fixtures)

FAKE_ERP = Path(__file__).parent / "fake_erp.py"
CUSTOMER = b'{"Cliente":{"email1":"ana@example.com"}}'
USER = "facturas@tienda.mx"


def protect(folder: Path, token: str) -> str:
    """What TarqConfig stores on Linux: the token in an owner-only file beside config.json."""
    name = f"smtp-oauth-token-{secrets.token_hex(8)}.secret"
    path = folder / name
    path.touch(mode=0o600)
    path.write_text(token)
    return "file:" + name


class Shop:
    """The service folder, its config.json with the OAuth account, and its peers."""

    def __init__(self, tmp_path, pki, authority, smtp_port):
        self.folder = install_folder(tmp_path / "tarq")
        self.company = write_company(tmp_path / "empresa")
        registry = tmp_path / "registry"
        register(registry, f"/usr/bin/python3 {FAKE_ERP} {tmp_path / 'args.json'}")
        self.port = free_port()
        self.smtp_port = smtp_port
        self.env = {"ODBCSYSINI": str(self.folder / "odbc"), "TARQ_REGISTRY_ROOT": str(registry),
                    "TZ": "UTC", "TARQ_MAIL_RETRY_SECONDS": "1", "SSL_CERT_FILE": str(pki["ca"]),
                    **authority.env()}

    def sign_in(self, refresh_token):
        write_config(self.folder, port=str(self.port), dirempresa=str(self.company),
                     usertarq="CAJERO1",
                     smtp={"host": "localhost", "user": USER, "password": "", "port": self.smtp_port,
                           "oauth": {"provider": "microsoft", "client_id": CLIENT_ID,
                                     "tenant": "organizations",
                                     "token": protect(self.folder, refresh_token)}})

    def run(self):
        return Service(self.folder, port=self.port, env=self.env).wait_listening()

    def outbox(self):
        return sorted((self.folder / "outbox").glob("*.mail"))

    def record(self):
        p = self.folder / "oauth-signin.json"
        return json.loads(p.read_text()) if p.exists() else None


def secrets_in(text, authority):
    with authority.lock:
        issued = list(authority.access) + list(authority.refresh)
    return [t for t in issued if t in text]


@pytest.mark.parametrize("store_writable", [True, False], ids=["stored", "store unwritable"])
def test_invoices_go_with_xoauth2_and_the_token_is_renewed_between_them(tmp_path, pki,
                                                                        store_writable):
    """The rotated refresh token is kept in the service's store; when the store cannot be
    written, in memory, since the server has spent the token it replaced."""
    # Tokens live 4 s: the service renews one that has passed half of so short a life.
    with AuthorizationServer(pki, access_lifetime=4) as authority:
        inbox = OAuthInbox(authority)
        smtp = oauth_smtp(inbox, pki, free_port())
        smtp.start()
        try:
            shop = Shop(tmp_path, pki, authority, smtp.port)
            first = authority.issue_refresh_token()
            shop.sign_in(first)
            if not store_writable:
                (shop.folder / "oauth-token.json.part").mkdir()  # where the store is written
            with shop.run() as svc:
                # OpenSSL comes with the first mail (the TLS module), not with the sign-in code.
                assert "libssl" not in Path(f"/proc/{svc.proc.pid}/maps").read_text()
                status, answer = post(svc, CUSTOMER)
                assert status == 200 and json.loads(answer)["enviado"] is True, answer
                assert "libssl" in Path(f"/proc/{svc.proc.pid}/maps").read_text()
                time.sleep(3)
                status, answer = post(svc, CUSTOMER)
                assert status == 200 and json.loads(answer)["enviado"] is True, answer
                log = svc.log()
        finally:
            smtp.stop()
    assert len(inbox.messages) == 2 and all(m[0] == USER for m in inbox.messages)
    assert [ok for _, ok in inbox.tokens] == [True, True]
    assert inbox.tokens[0][0] != inbox.tokens[1][0]  # a new access token for the second
    # Two refreshes: the second with the refresh token the first rotated in (the first one is
    # spent at the server), kept protected in the service's own store, never in config.json.
    refreshes = [f for p, f in authority.requests if f.get("grant_type") == "refresh_token"]
    assert [f["refresh_token"] == first for f in refreshes] == [True, False]
    rotated = list(shop.folder.glob("smtp-oauth-rotated-*.secret"))
    if store_writable:
        stored = json.loads((shop.folder / "oauth-token.json").read_text())
        assert stored["token"].startswith("file:") and "rt-" not in stored["token"]
        assert len(rotated) == 1  # the older forgotten
    else:
        assert not (shop.folder / "oauth-token.json").exists() and rotated == []
        assert log.count("no se pudo guardar el token renovado de la cuenta") == 2
    assert secrets_in(log, authority) == []
    assert shop.record() is None


def test_a_revoked_sign_in_keeps_the_mail_until_a_new_sign_in(tmp_path, pki):
    with AuthorizationServer(pki) as authority:
        inbox = OAuthInbox(authority)
        smtp = oauth_smtp(inbox, pki, free_port())
        smtp.start()
        try:
            shop = Shop(tmp_path, pki, authority, smtp.port)
            shop.sign_in(authority.issue_refresh_token())
            authority.revoke()  # the password changed at the provider
            with shop.run() as svc:
                status, answer = post(svc, CUSTOMER)
                got = json.loads(answer)
                assert status == 200 and (got["enviado"], got["pendiente"]) == (False, True), got
                assert len(shop.outbox()) == 1
                wait_for(lambda: svc.log().count("otro intento en") >= 3, "retries")
                record = shop.record()
                assert record["provider"] == "microsoft" and "AADSTS50173" in record["reason"]
                log = svc.log()
                # Said once; asked once: the retries wait for a new sign-in without asking again.
                assert log.count("debe iniciar sesión de nuevo con Microsoft en TarqConfig (") == 1
                assert "f***@tienda.mx" in log and USER not in log
                assert authority.grants() == ["refresh_token"]
                failure = next((shop.folder / "outbox").glob("*.error")).read_text()
                assert "iniciar sesión de nuevo" in failure
                assert inbox.messages == []

                shop.sign_in(authority.issue_refresh_token())  # TarqConfig saves a new sign-in
                wait_for(lambda: inbox.messages and not shop.outbox(), "the mail to go")
                wait_for(lambda: shop.record() is None, "the record to be removed")
                log = svc.log()
        finally:
            smtp.stop()
    assert len(inbox.messages) == 1
    assert "volvió a iniciar sesión con Microsoft" in log
    assert secrets_in(log, authority) == []


def test_a_restart_with_the_refused_sign_in_does_not_ask_or_log_again(tmp_path, pki):
    with AuthorizationServer(pki) as authority:
        shop = Shop(tmp_path, pki, authority, free_port())
        shop.sign_in(authority.issue_refresh_token())
        authority.revoke()
        with shop.run() as svc:
            post(svc, CUSTOMER)
            wait_for(lambda: shop.record() is not None, "the record")
        with shop.run() as svc:
            wait_for(lambda: svc.log().count("otro intento en") >= 4, "retries after the restart")
            log = svc.log()
    assert log.count("debe iniciar sesión de nuevo con Microsoft en TarqConfig (") == 1
    assert authority.grants() == ["refresh_token"]


def test_the_smtp_servers_json_reason_for_a_refused_token_is_the_mails_last_failure(tmp_path, pki):
    class Nobody:
        def live_access_token(self, token):
            return False

    with AuthorizationServer(pki) as authority:
        inbox = OAuthInbox(Nobody())
        smtp = oauth_smtp(inbox, pki, free_port())
        smtp.start()
        try:
            shop = Shop(tmp_path, pki, authority, smtp.port)
            shop.sign_in(authority.issue_refresh_token())
            with shop.run() as svc:
                status, answer = post(svc, CUSTOMER)
                assert status == 200 and json.loads(answer)["pendiente"] is True, answer
                wait_for(lambda: list((shop.folder / "outbox").glob("*.error")), "the failure")
                failure = next((shop.folder / "outbox").glob("*.error")).read_text()
                # A refused token is not offered again: the next try gets a new one first.
                wait_for(lambda: len(inbox.tokens) >= 2, "a second try")
                log = svc.log()
        finally:
            smtp.stop()
    assert OAuthInbox.REASON in failure and "535 5.7.3" in failure, failure
    assert inbox.tokens[0][0] != inbox.tokens[1][0]
    assert authority.grants()[:2] == ["refresh_token", "refresh_token"]
    assert secrets_in(failure + log, authority) == []
