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


@pytest.fixture(scope="module")
def pki(tmp_path_factory):
    return make_pki(tmp_path_factory.mktemp("pki"))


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


def test_device_flow_over_winhttp(pki):
    with AuthorizationServer(pki) as authority:
        timer = threading.Timer(2, authority.approve)
        timer.start()
        got = probe("device", "microsoft", env=wine_env(authority))
        timer.cancel()
    assert got["outcome"] == "granted", got
