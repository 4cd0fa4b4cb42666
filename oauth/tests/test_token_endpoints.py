"""The sign-in library against the scripted authorization server over HTTPS on loopback, through
oauth-probe: refresh (rotating, revoked), the device flow (pending, slow_down, approved, denied),
the authorization code with PKCE, and a server the client must not trust."""
import json
import os
import subprocess
import sys
import threading
import urllib.parse
import urllib.request
import ssl
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(os.environ.get("TARQ_SOURCE_DIR", Path(__file__).parents[2])) / "tests" / "oauth"))
from oauth_peers import AuthorizationServer, make_pki  # noqa: E402
from oauth_peers import pki, authority  # noqa: E402,F401 (fixtures)

PROBE = os.environ.get("TARQ_OAUTH_PROBE", "oauth-probe")


def probe(authority, *args, env=None, **kw):
    e = {**os.environ, **authority.env(), **(env or {})}
    result = subprocess.run([PROBE, *args], env=e, capture_output=True, text=True, timeout=60, **kw)
    return json.loads(result.stdout.strip().splitlines()[-1])


def test_refresh_gives_an_access_token_and_rotates_the_refresh_token(authority):
    token = authority.issue_refresh_token()
    got = probe(authority, "refresh", "microsoft", env={"TARQ_PROBE_TOKEN": token})
    assert got["outcome"] == "granted", got
    assert authority.live_access_token(got["access_token"])
    assert got["refresh_token"] not in ("", token) and got["expires_in"] == 3600
    (path, form), = authority.requests
    assert path == "/organizations/oauth2/v2.0/token"
    assert form["scope"] == "https://outlook.office.com/SMTP.Send offline_access"
    # The old one is spent: using it again is refused as a grant no longer good.
    again = probe(authority, "refresh", "microsoft", env={"TARQ_PROBE_TOKEN": token})
    assert again["outcome"] == "invalid_grant"
    assert "AADSTS50173" in again["text"] and token not in again["text"]


def test_a_revoked_refresh_token_is_an_invalid_grant(authority):
    token = authority.issue_refresh_token()
    authority.revoke()
    got = probe(authority, "refresh", "google", env={"TARQ_PROBE_TOKEN": token})
    assert (got["outcome"], got["error"]) == ("invalid_grant", "invalid_grant")
    (path, form), = authority.requests
    assert path == "/token" and form["client_secret"] == "tarq-test-google-secret"


@pytest.mark.parametrize("status,ctype,body,says", [
    (502, "text/html", "<html><body>proxy error</body></html>", "HTTP 502 (text/html)"),
    (200, "application/json", '{"access_token": ', "HTTP 200"),
])
def test_an_answer_that_is_not_json_fails_in_plain_words(authority, status, ctype, body, says):
    authority.refresh_script.append((status, ctype, body))
    got = probe(authority, "refresh", "microsoft", env={"TARQ_PROBE_TOKEN": "rt-x"})
    assert got["outcome"] == "failed" and says in got["text"] and "<html>" not in got["text"]


def test_device_flow_waits_slows_down_and_is_granted_once_approved(authority):
    authority.poll_script = ["authorization_pending", "slow_down"]
    proc = subprocess.Popen([PROBE, "device", "microsoft"], env=dict(os.environ, **authority.env()),
                            stdout=subprocess.PIPE, text=True)
    first = json.loads(proc.stdout.readline())
    assert first["verification_uri"] == authority.base + "/device"
    # The user types the code at the verification page, as in a browser.
    ctx = ssl.create_default_context(cafile=str(authority.pki["ca"]))
    data = urllib.parse.urlencode({"user_code": first["user_code"]}).encode()
    urllib.request.urlopen(authority.base + "/device", data=data, context=ctx).read()
    last = json.loads(proc.stdout.readline())
    proc.wait(30)
    assert last["outcome"] == "granted", last
    assert last["polls"][:2] == ["pending", "slow_down"]
    assert authority.live_access_token(last["access_token"]) and last["refresh_token"]


@pytest.mark.parametrize("end,outcome", [("denied", "denied"), ("expired", "expired")])
def test_device_flow_ends_when_the_user_refuses_or_the_code_expires(pki, end, outcome):
    with AuthorizationServer(pki, device_life=2 if end == "expired" else 600) as authority:
        if end == "denied":
            authority.deny()
            threading.Timer(1.5, authority.deny).start()
        got = probe(authority, "device", "microsoft")
    assert got["outcome"] == outcome, got


def _follow_authorize(authority, url):
    """What the browser does: ask for the authorize page and read where it redirects."""
    class NoRedirect(urllib.request.HTTPRedirectHandler):
        def redirect_request(self, *args):
            return None
    ctx = ssl.create_default_context(cafile=str(authority.pki["ca"]))
    opener = urllib.request.build_opener(NoRedirect, urllib.request.HTTPSHandler(context=ctx))
    try:
        opener.open(url)
    except urllib.error.HTTPError as e:
        assert e.code == 302
        return dict(urllib.parse.parse_qsl(urllib.parse.urlsplit(e.headers["Location"]).query))
    raise AssertionError("no redirect")


def test_authorization_code_with_pkce(authority):
    pkce = probe(authority, "pkce")
    redirect = "http://127.0.0.1:53682/"
    url = probe(authority, "authorize", "google", redirect, "st-1", pkce["challenge"])["url"]
    back = _follow_authorize(authority, url)
    assert back["state"] == "st-1"
    got = probe(authority, "exchange", "google", back["code"], pkce["verifier"], redirect)
    assert got["outcome"] == "granted", got
    # A code is good once, and only with its own verifier.
    back = _follow_authorize(authority, url)
    wrong = probe(authority, "exchange", "google", back["code"], probe(authority, "pkce")["verifier"],
                  redirect)
    assert wrong["outcome"] == "invalid_grant" and "code_verifier" in wrong["text"]


def test_a_server_without_a_trusted_certificate_is_not_spoken_to(authority, pki):
    token = authority.issue_refresh_token()
    got = probe(authority, "refresh", "microsoft",
                env={"TARQ_PROBE_TOKEN": token, "TARQ_OAUTH_CA_FILE": ""})
    assert got["outcome"] == "failed" and "TLS" in got["text"], got
    assert authority.requests == []  # the form, with the token, never left the client
    # The right root, but an address the certificate does not name.
    with AuthorizationServer(pki, host="127.0.0.2") as elsewhere:
        got = probe(elsewhere, "refresh", "microsoft", env={"TARQ_PROBE_TOKEN": token})
        assert got["outcome"] == "failed" and "TLS" in got["text"], got
        assert elsewhere.requests == []


def test_a_certificate_meant_for_clients_only_is_not_trusted(tmp_path):
    client_only = make_pki(tmp_path / "pki", usage="clientAuth")
    with AuthorizationServer(client_only) as server:
        got = probe(server, "refresh", "microsoft",
                    env={"TARQ_PROBE_TOKEN": server.issue_refresh_token()})
        assert got["outcome"] == "failed" and "TLS" in got["text"], got
        assert server.requests == []


def test_a_missing_client_id_names_the_setting(authority):
    got = probe(authority, "refresh", "microsoft", env={"TARQ_OAUTH_MICROSOFT_CLIENT_ID": ""})
    assert "TARQ_OAUTH_MICROSOFT_CLIENT_ID" in got["text"]
