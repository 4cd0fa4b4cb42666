"""The mail account's OAuth sign-in in the Windows build under Wine, through oauth-probe.exe:
a secret sealed by DPAPI at machine scope in one process is opened by another (as TarqConfig
seals the refresh token and the service opens it), and the token requests go over WinHTTP to the
scripted authorization server, trusted through the test CA of TARQ_OAUTH_CA_FILE, judged by the
Windows chain API before the form leaves."""
import json
import os
import subprocess
import sys
import threading
from pathlib import Path

import pytest

SOURCE = Path(os.environ["TARQ_SOURCE_DIR"])
sys.path.insert(0, str(SOURCE / "tests" / "oauth"))
from oauth_peers import AuthorizationServer, make_pki  # noqa: E402
from oauth_peers import pki  # noqa: E402,F401 (fixtures)

PROBE = os.environ["TARQ_OAUTH_PROBE_EXE"]
WINE_RUN = [str(SOURCE / "cmake" / "windows" / "wine-run"), os.environ["TARQ_WINEPREFIX"],
            os.environ["TARQ_WINE_LOADER"]]


def windows_path(path: Path) -> str:
    return "Z:" + str(path).replace("/", "\\")


def probe(*args, env=None):
    e = {**os.environ, "LC_ALL": "C.UTF-8", **(env or {})}
    result = subprocess.run(WINE_RUN + [PROBE, *args], env=e, capture_output=True, text=True,
                            timeout=120)
    lines = [l for l in result.stdout.splitlines() if l.startswith("{")]
    assert lines, result.stdout + result.stderr
    return json.loads(lines[-1])


def wine_env(authority):
    e = authority.env()
    e["TARQ_OAUTH_CA_FILE"] = windows_path(authority.pki["ca"])
    return e


def test_a_secret_sealed_by_one_process_is_opened_by_another(tmp_path):
    secret = "rt-0.AXEA_refresh-token"  # ASCII: the environment reaches the probe in the ANSI code page
    sealed = probe("protect", windows_path(tmp_path), "smtp-oauth-token",
                   env={"TARQ_PROBE_SECRET": secret})
    stored = sealed["stored"]
    assert stored.startswith("dpapi:") and "refresh" not in stored
    assert list(tmp_path.iterdir()) == []  # nothing beside the configuration on Windows
    assert probe("unprotect", windows_path(tmp_path), stored)["secret"] == secret
    tampered = stored[:-8] + ("A" if stored[-8] != "A" else "B") + stored[-7:]
    assert probe("unprotect", windows_path(tmp_path), tampered)["outcome"] == "failed"
    # A Linux stored text is refused in plain words, never read as a path.
    got = probe("unprotect", windows_path(tmp_path), "file:smtp-oauth-token-0123456789abcdef.secret")
    assert "Linux" in got["text"]


def test_refresh_over_winhttp_with_the_roots_of_the_ca_file(pki):
    with AuthorizationServer(pki) as authority:
        token = authority.issue_refresh_token()
        got = probe("refresh", "microsoft", env={**wine_env(authority), "TARQ_PROBE_TOKEN": token})
        assert got["outcome"] == "granted", got
        assert authority.live_access_token(got["access_token"]) and got["refresh_token"]
        authority.revoke()
        got = probe("refresh", "microsoft",
                    env={**wine_env(authority), "TARQ_PROBE_TOKEN": got["refresh_token"]})
        assert got["outcome"] == "invalid_grant", got


def test_winhttp_sends_nothing_to_a_server_it_cannot_trust(pki, tmp_path_factory):
    other = make_pki(tmp_path_factory.mktemp("other"))
    with AuthorizationServer(pki) as authority:
        token = authority.issue_refresh_token()
        for ca in ("", windows_path(other["ca"])):  # the system's roots only; a foreign root
            got = probe("refresh", "microsoft", env={**wine_env(authority),
                                                     "TARQ_OAUTH_CA_FILE": ca,
                                                     "TARQ_PROBE_TOKEN": token})
            assert got["outcome"] == "failed", got
        # With a root of its own the headers may reach the server before the chain is judged;
        # the form, with the token, never does.
        assert all(form == {} for _, form in authority.requests), authority.requests
    # A certificate of the trusted root that is meant for clients only.
    client_only = make_pki(tmp_path_factory.mktemp("client-only"), usage="clientAuth")
    with AuthorizationServer(client_only) as authority:
        got = probe("refresh", "microsoft", env={**wine_env(authority),
                                                 "TARQ_PROBE_TOKEN": authority.issue_refresh_token()})
        assert got["outcome"] == "failed", got
        assert all(form == {} for _, form in authority.requests), authority.requests


def test_device_flow_over_winhttp(pki):
    with AuthorizationServer(pki) as authority:
        timer = threading.Timer(2, authority.approve)
        timer.start()
        got = probe("device", "microsoft", env=wine_env(authority))
        timer.cancel()
    assert got["outcome"] == "granted", got


def test_the_service_opens_the_sealed_token_refreshes_over_winhttp_and_mails(tmp_path, pki):
    """TARQAPI.exe in the foreground (the service manager would not pass it the test's
    settings): the refresh token sealed by another process (as TarqConfig
    seals it), opened by the service, refreshed over WinHTTP, the invoice mailed with XOAUTH2
    through Schannel's STARTTLS, the rotated token sealed into the service's own store."""
    sys.path.insert(0, str(SOURCE / "tests" / "service"))
    sys.path.insert(0, str(Path(__file__).parent))
    import shutil

    from company import write_company
    from oauth_peers import CLIENT_ID, OAuthInbox, oauth_smtp
    from tarqtest import free_port, install_folder, write_config
    from test_wine_service import (COM_SERVER_EXE, LOADER, TARQAPI_EXE, Wine, listening,
                                   request, wait_for)

    with AuthorizationServer(pki) as authority:
        company = write_company(tmp_path / "empresa")
        odbc = tmp_path / "odbc"
        odbc.mkdir()
        (odbc / "odbcinst.ini").write_text(
            "[Microsoft Visual FoxPro Driver]\nDriver="
            f"{Path(os.environ['TARQ_BUILD_DIR']) / 'odbc-driver' / 'libtarqdbf.so'}\nFileUsage=1\n")
        (odbc / "odbc.ini").write_text("")
        wine = Wine(tmp_path / "prefix", odbc)
        service = None
        inbox = OAuthInbox(authority)
        smtp = oauth_smtp(inbox, pki, free_port())
        smtp.start()
        try:
            linux_folder = install_folder(tmp_path / "linux")
            folder = tmp_path / "Facturación"
            shutil.copytree(linux_folder, folder,
                            ignore=shutil.ignore_patterns("TARQAPI", "lib", "odbc"))
            shutil.copy(TARQAPI_EXE, folder / "TARQAPI.exe")
            exe = folder / "TARQAPI.exe"

            refresh_token = authority.issue_refresh_token()
            wine.env["TARQ_PROBE_SECRET"] = refresh_token
            sealed = wine.run(PROBE, "protect", windows_path(folder), "smtp-oauth-token")
            del wine.env["TARQ_PROBE_SECRET"]
            stored = json.loads(sealed.stdout.decode().strip().splitlines()[-1])["stored"]
            assert stored.startswith("dpapi:")
            port = free_port()
            write_config(folder, port=str(port), dirempresa=str(company), usertarq="CAJERO1",
                         smtp={"host": "localhost", "user": "facturas@tienda.mx", "password": "",
                               "port": smtp.port,
                               "oauth": {"provider": "microsoft", "client_id": CLIENT_ID,
                                         "tenant": "organizations", "token": stored}})
            record = tmp_path / "args.json"
            wine.run(COM_SERVER_EXE, "--register", record)
            service = subprocess.Popen(
                [LOADER, str(exe), "run"], cwd="/", stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL,
                env={**wine.env, **wine_env(authority), "TARQ_MAIL_RETRY_SECONDS": "1"})
            wait_for(lambda: listening(port), what="listening", log=folder / "TARQapi.log")

            _, _, cliente = request(port, "GET", "/tarqapi/v1/cliente/7")
            _, _, nota = request(port, "GET", "/tarqapi/v1/nota/123")
            body = b'{"Cliente":' + cliente + b',"Nota":' + nota + b',"usertarq":"KIOSKO"}'
            status, _, answer = request(port, "POST", "/tarqapi/v1/nota/facturar", body=body)
            assert status == 200, answer
            wait_for(lambda: inbox.messages, what="the mail", log=folder / "TARQapi.log")
            log = (folder / "TARQapi.log").read_text(encoding="utf-8")
        finally:
            if service is not None:
                service.kill()
                service.wait(30)
            smtp.stop()
            wine.close()
            shutil.rmtree(tmp_path / "prefix", ignore_errors=True)
    assert json.loads(answer)["enviado"] is True, answer
    assert [ok for _, ok in inbox.tokens] == [True]
    assert authority.grants() == ["refresh_token"]
    rotated = json.loads((folder / "oauth-token.json").read_text())
    assert rotated["token"].startswith("dpapi:")
    with authority.lock:
        issued = list(authority.access) + list(authority.refresh)
    assert [t for t in issued if t in log] == []
