"""TARQAPI.exe as a Windows service under Wine, in a throwaway prefix: install, the service
manager's view, start, the read API answered byte for byte as the Linux build answers it (Wine's
odbc32 -> the host's unixODBC -> our DBF driver), an invoice through a COM LocalServer32 server,
the files written, the mail at an SMTP server through STARTTLS (Schannel) that asks for a client
certificate, stop, uninstall; and a kiosk's enrollment against TARQAPI.exe. The service
folder's name has accented letters, as a shop may choose one ("C:\\Facturación"): every file the
service reads, writes, lists or deletes lies below it."""
import email
import email.policy
import http.client
import json
import os
import pty
import re
import select
import shutil
import socket
import subprocess
import sys
import time
from pathlib import Path

import pytest
from aiosmtpd.controller import Controller

SOURCE = Path(os.environ["TARQ_SOURCE_DIR"])
sys.path.insert(0, str(SOURCE / "tests" / "service"))

from company import write_company  # noqa: E402
from mail_inbox import Inbox, starttls_context  # noqa: E402
from kiosks import new_kiosk, set_kiosks  # noqa: E402
from tarqtest import BUILD, Service, free_port, install_folder, write_config  # noqa: E402
from test_read_api import CASES  # noqa: E402

TARQAPI_EXE = Path(os.environ["TARQAPI_EXE"])
COM_SERVER_EXE = Path(os.environ["TARQ_COM_SERVER_EXE"])
LOADER = os.environ.get("TARQ_WINE_LOADER", "/usr/lib/wine/wine64")
WINESERVER = "/usr/lib/wine/wineserver"
PLACEHOLDER = "sin-correo@tarq.invalid"


class Wine:
    """A prefix of its own with a persistent wineserver; ODBCSYSINI is set before it starts,
    so that the services it starts see the driver too."""

    def __init__(self, prefix: Path, odbc: Path):
        # LC_ALL: Wine reads the Linux file names (and this test's arguments) as UTF-8.
        self.env = dict(os.environ, WINEPREFIX=str(prefix), WINEDEBUG="-all", DISPLAY="",
                        LC_ALL="C.UTF-8",
                        WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d", ODBCSYSINI=str(odbc),
                        TZ="UTC")
        # The prefix is made first and its session left to end; then one persistent server, and
        # one session of Wine's background programs (the service manager among them), which
        # must not hold this process's pipes: they start here, on the null device.
        quiet = dict(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run([LOADER, "wineboot", "-i"], env=self.env, check=True, timeout=300, **quiet)
        subprocess.run([WINESERVER, "-w"], env=self.env, check=True, timeout=60, **quiet)
        subprocess.run([WINESERVER, "-p"], env=self.env, check=True, **quiet)
        subprocess.run([LOADER, "cmd", "/c", "exit"], env=self.env, check=True, timeout=60, **quiet)

    def run(self, *args, check=True):
        r = subprocess.run([LOADER, *map(str, args)], env=self.env, stdin=subprocess.DEVNULL,
                           capture_output=True, timeout=120)
        if check and r.returncode != 0:
            raise AssertionError(f"{args}: exit {r.returncode}\n{r.stdout!r}\n{r.stderr!r}")
        return r

    def close(self):
        subprocess.run([WINESERVER, "-k"], env=self.env)
        subprocess.run([WINESERVER, "-w"], env=self.env, timeout=60)


def service_state(wine: Wine) -> str:
    out = wine.run("sc", "query", "TARQAPI").stdout.decode(errors="replace")
    line = next(l for l in out.splitlines() if "STATE" in l)
    return line.split()[-1]


def wait_for(predicate, timeout=30, what="condition", log=None):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if predicate():
            return
        time.sleep(0.2)
    raise TimeoutError(what + ("\n" + log.read_text() if log and log.exists() else ""))


def request(port, method, path, body=None):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
    try:
        conn.request(method, path, body=body)
        r = conn.getresponse()
        return r.status, {k.lower(): v for k, v in r.getheaders()}, r.read()
    finally:
        conn.close()


def listening(port) -> bool:
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=0.5):
            return True
    except OSError:
        return False


@pytest.fixture
def setup(tmp_path):
    company = write_company(tmp_path / "empresa")
    odbc = tmp_path / "odbc"
    odbc.mkdir()
    driver = BUILD / "odbc-driver" / "libtarqdbf.so"
    (odbc / "odbcinst.ini").write_text(
        f"[Microsoft Visual FoxPro Driver]\nDriver={driver}\nFileUsage=1\n")
    (odbc / "odbc.ini").write_text("")
    wine = Wine(tmp_path / "prefix", odbc)
    try:
        yield tmp_path, company, odbc, wine
    finally:
        wine.close()
        shutil.rmtree(tmp_path / "prefix", ignore_errors=True)  # about 0.7 GB


def test_the_service_under_wine(setup):
    tmp, company, odbc, wine = setup

    # The service folder: the Windows executable beside the front end and templates.
    linux_folder = install_folder(tmp / "linux")
    folder = tmp / "Facturación"
    shutil.copytree(linux_folder, folder, ignore=shutil.ignore_patterns("TARQAPI", "lib", "odbc"))
    shutil.copy(TARQAPI_EXE, folder / "TARQAPI.exe")
    smtp_port = free_port()
    port = free_port()
    config = dict(port=str(port), dirempresa=str(company), usertarq="CAJERO1",
                  smtp={"host": "127.0.0.1", "user": "facturas@tienda.mx", "password": "",
                        "port": smtp_port})
    write_config(folder, **config)
    exe = folder / "TARQAPI.exe"

    # install -> stopped; a second install fails into the log only.
    r = wine.run(exe, "install")
    assert r.stdout == b'Servcio "TARQ api" Instalado.\n'
    assert service_state(wine) == "STOPPED"
    r = wine.run(exe, "install")
    assert r.stdout == b""
    assert "Error al instalar: service TARQAPI already exists" in (folder / "TARQapi.log").read_text()
    key = r"HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application\TARQAPI"
    values = wine.run("reg", "query", key).stdout.decode(errors="replace")
    assert "REG_EXPAND_SZ" in values and "EventCreate.exe" in values
    assert "TypesSupported" in values and "CustomSource" in values

    # start -> running and listening.
    assert wine.run(exe, "start").stdout == b'Servicio "TARQ api" Iniciado.\n'
    wait_for(lambda: service_state(wine) == "RUNNING", what="RUNNING")
    wait_for(lambda: listening(port), what="listening")

    # The read API: the same bytes as the Linux build on the same company.
    linux_port = free_port()
    write_config(linux_folder, **dict(config, port=str(linux_port)))
    env = {"ODBCSYSINI": str(linux_folder / "odbc"), "TZ": "UTC"}
    paths = [p for p, _, _ in CASES] + ["/tarqapi/v1/promos", "/", "/nada"]
    with Service(linux_folder, port=linux_port, env=env) as linux:
        linux.wait_listening()
        for path in paths:
            want = linux.request("GET", path)
            got = request(port, "GET", path)
            assert (got[0], got[1].get("content-type"), got[2]) == \
                   (want[0], want[1].get("content-type"), want[2]), path

    # Static routes never open a DOS device ("nul", "com1.txt" name devices in any folder).
    for path in ("/css/nul", "/css/NUL.css", "/js/con", "/files/com1", "/files/lpt1.txt",
                 "/img/aux.png", "/css/nul.", "/tarqapi/v1/promos/prn"):
        status, _, body = request(port, "GET", path)
        assert (status, body) == (404, b""), path

    # A promotion image with an accented name: listed as UTF-8, and downloadable by that name.
    (folder / "promos" / "promoción.jpg").write_bytes(b"JPEG promo")
    status, _, body = request(port, "GET", "/tarqapi/v1/list-promos")
    assert status == 200 and "promoción.jpg" in json.loads(body)["names"]
    status, _, body = request(port, "GET", "/tarqapi/v1/promos/promoci%C3%B3n.jpg")
    assert (status, body) == (200, b"JPEG promo")

    # An invoice through the COM server, with the mail through STARTTLS.
    record = tmp / "args.json"
    wine.run(COM_SERVER_EXE, "--register", record)
    inbox = Inbox()
    smtp = Controller(inbox, hostname="127.0.0.1", port=smtp_port,
                      tls_context=starttls_context(tmp, ask_client_certificate=True),
                      require_starttls=True,
                      authenticator=inbox.authenticate, auth_require_tls=True)
    smtp.start()
    try:
        _, _, cliente = request(port, "GET", "/tarqapi/v1/cliente/7")
        _, _, nota = request(port, "GET", "/tarqapi/v1/nota/123")
        body = b'{"Cliente":' + cliente + b',"Nota":' + nota + b',"usertarq":"KIOSKO"}'
        status, _, answer = request(port, "POST", "/tarqapi/v1/nota/facturar", body=body)
        assert (status, answer) == (200, (
            f'{{"email":"juan@example.com, {PLACEHOLDER}",'
            '"pdf":"\\\\files\\\\WINE-1.pdf","xml":"\\\\files\\\\WINE-1.xml",'
            '"enviado":true,"pendiente":false}').encode())
        command, directory, data = json.loads(record.read_text())
        assert (command, directory) == ("facturarnota", str(company))
        assert data.endswith('"usertarq":"CAJERO1"}') and '"numdoc":"123"' in data
        assert (folder / "files" / "WINE-1.pdf").read_bytes() == b"%PDF-1.4 wine"
        assert b"TimbreFiscalDigital" in (folder / "files" / "WINE-1.xml").read_bytes()
        wait_for(lambda: inbox.messages, what="the mail", log=folder / "TARQapi.log")
    finally:
        smtp.stop()
    rcpts, content, over_tls = inbox.messages[0]
    assert over_tls
    assert [(login, tls) for _, login, tls in inbox.logins] == [(b"facturas@tienda.mx", True)]
    assert rcpts == ["juan@example.com", PLACEHOLDER]
    msg = email.message_from_bytes(content, policy=email.policy.default)
    parts = list(msg.iter_parts())
    assert [p.get_content_type() for p in parts] == ["text/html", "application/pdf", "text/xml"]
    assert parts[1].get_content() == b"%PDF-1.4 wine"
    assert "<b>Receptor:</b> Juan Perez Gomez" in parts[0].get_content()

    # An exception of the ERP's server reaches the kiosk with its description.
    wine.run(COM_SERVER_EXE, "--register", record, "exception")
    status, _, answer = request(port, "POST", "/tarqapi/v1/nota/facturar", body=b"{}")
    assert status == 500
    assert json.loads(answer)["error ali: "].endswith("(Sin timbres disponibles)")

    # stop -> stopped; uninstall; a second uninstall fails into the log only.
    assert wine.run(exe, "stop").stdout == b'Servicio "TARQ api" detenido.\n'
    assert service_state(wine) == "STOPPED"
    assert not listening(port)

    # A start while the port is still held (on Windows by the connections a former listener
    # accepted): the service waits, says so once in its log, and serves once the port is free.
    log = folder / "TARQapi.log"
    with socket.socket() as held:
        held.bind(("0.0.0.0", port))
        held.listen()
        assert wine.run(exe, "start").stdout == b'Servicio "TARQ api" Iniciado.\n'
        wait_for(lambda: "se reintentará" in log.read_text(encoding="utf-8"), what="the wait")
        time.sleep(2)  # a try or two more while the port is held
        assert service_state(wine) == "RUNNING"
    wait_for(lambda: listening(port), what="listening once the port is free")
    assert request(port, "GET", "/tarqapi/v1/hello")[0] == 200
    assert log.read_text(encoding="utf-8").count("se reintentará cada segundo") == 1
    assert wine.run(exe, "stop").stdout == b'Servicio "TARQ api" detenido.\n'
    wait_for(lambda: not listening(port), what="the port closed")

    # A configuration it cannot listen with: the service stops at once with a service-specific
    # error, and "run" ends with status 1; both say why in the log.
    write_config(folder, **dict(config, port="0"))
    why = 'el puerto ("port") "0" no es un número de 1 a 65535'
    wine.run(exe, "start")
    wait_for(lambda: why in (folder / "TARQapi.log").read_text(encoding="utf-8"), what="refusal")
    wait_for(lambda: service_state(wine) == "STOPPED", what="STOPPED after a refused start")
    query = wine.run("sc", "query", "TARQAPI").stdout.decode(errors="replace")
    assert re.search(r"WIN32_EXIT_CODE\s*:\s*1066", query), query
    assert wine.run(exe, "run", check=False).returncode == 1
    assert (folder / "TARQapi.log").read_text(encoding="utf-8").count(why) == 2
    write_config(folder, **config)

    assert wine.run(exe, "uninstall").stdout == b'Servicio "TARQ api" Removido.\n'
    assert wine.run("sc", "query", "TARQAPI", check=False).returncode != 0
    assert wine.run(exe, "uninstall").stdout == b""
    log = (folder / "TARQapi.log").read_text()
    assert "\t Servicio detenido" in log
    assert "Servicio removido correctamente" in log
    assert "Error al Desinstalar: service TARQAPI is not installed" in log
    assert wine.run("reg", "query", key, check=False).returncode != 0

    # No verb and no console: the reason on standard output and in the log.
    reason = wine.run(exe).stdout.decode().strip()
    assert reason and reason in (folder / "TARQapi.log").read_text()

    # No verb in a console: the service runs in the foreground until Ctrl+C.
    code, output = run_in_console(wine, exe, port)
    assert code == 0
    assert "Serviciodetenido" in output and "Stopping" in output
    # One stop after the invoice, one after the wait for the port, one at Ctrl+C.
    assert (folder / "TARQapi.log").read_text().count("\t Servicio detenido") == 3


def run_in_console(wine: Wine, exe: Path, port: int):
    """Runs `exe` on a terminal, presses Ctrl+C once it listens; its exit code and its text
    without the console's control sequences and blanks (the console draws those by moving the
    cursor)."""
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir("/")
        os.execve(LOADER, [LOADER, str(exe)], wine.env)
    output = b""
    deadline = time.time() + 60
    pressed = False
    code = None
    while time.time() < deadline and code is None:
        if select.select([fd], [], [], 0.2)[0]:
            try:
                output += os.read(fd, 65536)
            except OSError:
                pass
        if not pressed and listening(port):
            os.write(fd, b"\x03")
            pressed = True
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            code = os.waitstatus_to_exitcode(status)
    if code is None:
        os.kill(pid, 9)
        os.waitpid(pid, 0)
    os.close(fd)
    text = re.sub(r"\x1b\[[0-9;?]*[A-Za-z]|\s", "", output.decode(errors="replace"))
    return code, text


def test_kiosk_enrollment_under_wine(setup):
    """TARQAPI.exe in the foreground with the machine itself not counted as a kiosk: the API
    refuses a browser without the kiosk cookie, the enrollment hands the cookie out (the
    kiosks' hashes read from config.json, SHA-256 as the Linux build computes it), wrong
    secrets reach 429, and a kiosk dropped from config.json is refused without a restart."""
    tmp, company, _, wine = setup
    linux_folder = install_folder(tmp / "linux")
    folder = tmp / "Facturación"
    shutil.copytree(linux_folder, folder, ignore=shutil.ignore_patterns("TARQAPI", "lib", "odbc"))
    shutil.copy(TARQAPI_EXE, folder / "TARQAPI.exe")
    port = free_port()
    write_config(folder, port=str(port), dirempresa=str(company))
    caja1, secret1 = new_kiosk("Caja 1")
    caja2, secret2 = new_kiosk("Caja 2")
    set_kiosks(folder, [caja1, caja2])

    def ask(method, path, body=None, headers=None):
        conn = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
        try:
            conn.request(method, path, body=body, headers=headers or {})
            r = conn.getresponse()
            return r.status, {k.lower(): v for k, v in r.getheaders()}, r.read()
        finally:
            conn.close()

    def enroll(secret):
        return ask("POST", "/tarqapi/v1/kiosco", body=json.dumps({"clave": secret}),
                   headers={"Content-Type": "application/json"})

    out = open(tmp / "run.out", "wb")
    proc = subprocess.Popen([LOADER, str(folder / "TARQAPI.exe"), "run"],
                            env=dict(wine.env, TARQ_LOOPBACK_KIOSK="0"), cwd="/",
                            stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT)
    try:
        wait_for(lambda: listening(port), timeout=60, what="listening",
                 log=folder / "TARQapi.log")
        status, _, body = ask("GET", "/tarqapi/v1/cliente/7")
        assert (status, body) == (401, b'{"msg":"Kiosco no autorizado"}')
        assert ask("GET", "/files/")[0] == 401
        assert ask("GET", "/tarqapi/v1/hello")[0] == 200

        status, headers, body = enroll(secret1)
        assert (status, body) == (200, b'{"nombre":"Caja 1"}')
        assert headers["set-cookie"].startswith(f"tarq_kiosco={secret1};")
        assert "HttpOnly" in headers["set-cookie"] and "SameSite=Strict" in headers["set-cookie"]
        cookie = {"Cookie": f"tarq_kiosco={secret1}"}
        assert ask("GET", "/tarqapi/v1/cliente/7", headers=cookie)[0] == 200
        status, _, body = ask("GET", "/files/", headers=cookie)
        assert status == 404 and b"<a " not in body  # no listing

        set_kiosks(folder, [caja2])
        assert ask("GET", "/tarqapi/v1/cliente/7", headers=cookie)[0] == 401
        assert ask("GET", "/tarqapi/v1/cliente/7",
                   headers={"Cookie": f"tarq_kiosco={secret2}"})[0] == 200

        assert [enroll("0" * 32)[0] for _ in range(5)] == [401] * 5
        assert enroll(secret2)[0] == 429
    finally:
        proc.kill()
        proc.wait()
        out.close()
    log = (folder / "TARQapi.log").read_text(errors="replace")
    assert log.count("Alta de kiosco rechazada desde 127.0.0.1") == 5
    for text in (log, (tmp / "run.out").read_text(errors="replace")):
        assert secret1 not in text and secret2 not in text
