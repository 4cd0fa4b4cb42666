"""The mail account's sign-in from TarqConfig end to end: the real TarqConfig with a fake service
manager, its window in headless Chromium (signin-road.mjs), the scripted authorization server of
tests/oauth over HTTPS with a test certificate authority. With Microsoft (device code): the code
shown, typed at the server's verification page, the window says the account is signed in, and
"Guardar" keeps the refresh token protected; "Probar correo" then mails through an SMTP server
that takes only the authorization server's live tokens (XOAUTH2), and the refresh token the
provider rotated on the way is the one saved next. With Google (authorization code, PKCE, the browser
sent back to the window's own address). The service's word that the account must sign in again,
shown until a new sign-in.

Environment (set by ctest): TARQCONFIG, DBFWRITE, TARQ_SOURCE_DIR, NODE_PATH.
"""
import http.server
import json
import os
import re
import stat
import subprocess
import sys
import threading
from pathlib import Path

import pytest

SOURCE = Path(os.environ.get("TARQ_SOURCE_DIR", Path(__file__).parents[2]))
sys.path.insert(0, str(SOURCE / "tests" / "oauth"))
from oauth_peers import AuthorizationServer, OAuthInbox, make_pki, oauth_smtp  # noqa: E402
from oauth_peers import pki, authority  # noqa: E402,F401 (fixtures)

TARQCONFIG = os.environ.get("TARQCONFIG", "")
DBFWRITE = os.environ.get("DBFWRITE", "")
ROAD = Path(__file__).with_name("signin-road.mjs")
USER = "facturas@tienda.mx"


def table(dbfwrite, path, fields, records):
    description = path.with_name(path.name + ".json")
    description.write_text(json.dumps({"format": "vfp", "codepage": 3, "fields": fields,
                                       "records": records}))
    subprocess.run([dbfwrite, str(description), str(path)], check=True)
    description.unlink()


class Hello(http.server.BaseHTTPRequestHandler):
    """The started service's hello, which a start waits for."""

    def do_GET(self):
        body = b'{"msg":"Hello TARQAPI"}'
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


@pytest.fixture
def machine(tmp_path):
    """A scratch machine: registry, install folder with config.json, fake service manager, an
    ERP directory with one company, and the service's hello."""
    if not (TARQCONFIG and DBFWRITE and os.path.exists(TARQCONFIG)):
        pytest.skip("signin e2e: TarqConfig or dbfwrite not built")
    hello = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Hello)
    threading.Thread(target=hello.serve_forever, daemon=True).start()
    root = tmp_path
    install, erp = root / "inst", root / "erp"
    emp = erp / "emp1"
    emp.mkdir(parents=True)
    install.mkdir()
    key = root / "registry" / "HKEY_CURRENT_USER" / "Software" / "Tarq" / "TARQAPI"
    key.mkdir(parents=True)
    (key / "InstallPath").write_text(str(install))
    import socket
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        smtp_port = s.getsockname()[1]
    config = {"port": str(hello.server_address[1]), "dirtarq": str(erp), "dirempresa": str(emp),
              "numsuc": "1", "usertarq": "ANA",
              "smtp": {"host": "127.0.0.1", "user": USER, "password": "", "port": smtp_port}}
    (install / "config.json").write_text(json.dumps(config, separators=(",", ":")))
    table(DBFWRITE, erp / "Empresas.DBF",
          [{"name": "NOMBRE", "type": "C", "length": 30},
           {"name": "DIRECTORIO", "type": "C", "length": 100}], [["Abarrotes Norte", str(emp)]])
    table(DBFWRITE, emp / "Almacen.DBF",
          [{"name": "NUMSUC", "type": "C", "length": 4}, {"name": "NOMBRE", "type": "C", "length": 30}],
          [["   1", "Matriz"]])
    table(DBFWRITE, emp / "Usuarios.DBF",
          [{"name": "USUARIO", "type": "C", "length": 10},
           {"name": "NOMBRE", "type": "C", "length": 30}], [["ANA", "Ana"]])
    state = root / "state"
    state.write_text("inactive\n")
    systemctl = root / "systemctl"
    systemctl.write_text(f"""#!/bin/sh
echo '● TARQAPI.service - TARQ api'
echo '     Loaded: loaded (/etc/systemd/system/TARQAPI.service; enabled)'
if [ "$(cat '{state}')" = active ]; then echo '     Active: active (running)'; exit 0; fi
echo '     Active: inactive (dead)'
exit 3
""")
    service = install / "TARQAPI"
    service.write_text(f"""#!/bin/sh
case "$1" in start) echo active > '{state}' ;; stop) echo inactive > '{state}' ;; esac
""")
    for script in (systemctl, service):
        script.chmod(0o755)
    yield {"root": root, "install": install, "smtp_port": smtp_port,
           "env": {"HOME": str(root), "TARQ_REGISTRY_ROOT": str(root / "registry"),
                   "TARQ_SYSTEMCTL": str(systemctl), "TARQ_CONFIG_BROWSER": "none"}}
    hello.shutdown()


def run_road(machine, authority, step, extra_env=None, mail=None):
    """Starts TarqConfig, runs one step of the road in Chromium against its window, and gives
    TarqConfig's output once the closed window has ended it."""
    env = {**os.environ, **authority.env(), **machine["env"], **(extra_env or {}),
           "SSL_CERT_FILE": str(authority.pki["ca"])}  # the SMTP server's authority too
    config = subprocess.Popen([TARQCONFIG], cwd=machine["root"], env=env, text=True,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        url = None
        output = []
        for line in config.stdout:
            output.append(line)
            m = re.search(r"Ventana de configuración: (\S+)", line)
            if m:
                url = m.group(1)
                break
        assert url, "TarqConfig gave no window address:\n" + "".join(output)
        road = subprocess.run(["node", str(ROAD)], cwd=SOURCE, capture_output=True, text=True,
                              timeout=240,
                              env={**os.environ, "WINDOW_URL": url, "ROAD_STEP": step,
                                   "ROAD_USER": USER, **({"ROAD_MAIL": mail} if mail else {})})
        print(road.stdout)
        assert road.returncode == 0, f"the browser road failed:\n{road.stderr[-4000:]}"
        out, err = config.communicate(timeout=60)
        assert config.returncode == 0, err
        return "".join(output) + out + err
    finally:
        if config.poll() is None:
            config.kill()
            config.wait()


def stored_account(machine):
    config = json.loads((machine["install"] / "config.json").read_text())
    return config, config["smtp"].get("oauth")


def secret_of(machine, stored):
    """The clear secret of a protected text of config.json: on Linux, the owner-only file it
    names beside config.json."""
    assert stored.startswith("file:"), stored
    path = machine["install"] / stored[len("file:"):]
    assert stat.S_IMODE(path.stat().st_mode) == 0o600, oct(path.stat().st_mode)
    return path.read_text()


def test_sign_in_with_microsoft_keeps_the_refresh_token_protected(machine, authority, pki):
    inbox = OAuthInbox(authority, user=USER)
    smtp = oauth_smtp(inbox, pki, machine["smtp_port"])
    smtp.start()
    try:
        output = run_road(machine, authority, "microsoft", mail="yo@tienda.mx")
    finally:
        smtp.stop()
    # "Probar correo" signed in with an access token the authorization server issued.
    assert [ok for _, ok in inbox.tokens] == [True]
    (sender, recipients, _), = inbox.messages
    assert sender == USER and recipients == ["yo@tienda.mx"]
    config, account = stored_account(machine)
    assert account["provider"] == "microsoft"
    assert account["client_id"] == "tarq-test-client" and account["tenant"] == "organizations"
    token = secret_of(machine, account["token"])
    assert token.startswith("rt-") and authority.refresh.get(token) is True
    # Nowhere in the clear: not in config.json, not in what TarqConfig printed.
    text = (machine["install"] / "config.json").read_text()
    assert token not in text and token not in output
    assert config["smtp"]["password"] == "" and config["smtp"]["user"] == USER
    # The device code's grant, then the test mail's refresh, whose rotated token was saved.
    assert authority.grants()[-2:] == ["urn:ietf:params:oauth:grant-type:device_code",
                                       "refresh_token"]


def test_sign_in_again_is_shown_until_google_signs_in(machine, authority):
    # An account signed in earlier whose refresh token the provider refused: the service wrote
    # its record beside config.json.
    token = authority.issue_refresh_token()
    secret = machine["install"] / "smtp-oauth-token-0123456789abcdef.secret"
    secret.write_text(token)
    secret.chmod(0o600)
    path = machine["install"] / "config.json"
    config = json.loads(path.read_text())
    config["smtp"]["oauth"] = {"provider": "microsoft", "client_id": "tarq-test-client",
                               "tenant": "organizations", "token": "file:" + secret.name}
    path.write_text(json.dumps(config, separators=(",", ":")))
    import hashlib
    digest = hashlib.sha256(("file:" + secret.name).encode()).hexdigest()[:16]
    (machine["install"] / "oauth-signin.json").write_text(json.dumps(
        {"provider": "microsoft", "reason": "AADSTS50173: The provided grant has expired",
         "since": "2026-12-18 10:00:00", "token": digest}))

    # The browser: a program that notes each address it is asked to open (the window's first).
    opened = machine["root"] / "opened.txt"
    browser = machine["root"] / "browser"
    browser.write_text(f"#!/bin/sh\necho \"$1\" >> '{opened}'\n")
    browser.chmod(0o755)
    # Microsoft's client left unset: its button says which setting to fill.
    output = run_road(machine, authority, "google",
                      {"TARQ_OAUTH_MICROSOFT_CLIENT_ID": "", "TARQ_CONFIG_BROWSER": str(browser)})
    window, google = opened.read_text().splitlines()
    assert google.startswith(authority.base + "/o/oauth2/v2/auth?") and "S256" in google
    config, account = stored_account(machine)
    assert account["provider"] == "google" and "tenant" not in account
    fresh = secret_of(machine, account["token"])
    assert authority.refresh.get(fresh) is True
    assert secret_of(machine, account["client_secret"]) == "tarq-test-google-secret"
    # The refused sign-in's file is gone with it; nothing secret in the clear.
    assert not secret.exists()
    text = path.read_text()
    for clear in (fresh, "tarq-test-google-secret"):
        assert clear not in text and clear not in output
    assert authority.grants()[-1] == "authorization_code"
