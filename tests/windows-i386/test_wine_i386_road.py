"""The programs the shops get, 32-bit as shipped, on their whole road under 32-bit Wine (a win32
prefix) run by qemu-i386: setup.exe installs into C:\\Facturación; the service manager starts
TARQAPI.exe as a service; the read API through Wine's 32-bit odbc32 -> the i386 unixODBC -> the
32-bit DBF driver, byte for byte as the Linux build answers it on the same company; an invoice
through the 32-bit ERP stand-in as a COM LocalServer32, its files written and its mail sent
through STARTTLS (Schannel); TarqConfig.exe's window driven from Linux (the sample ERP listed,
saved, the service stopped and started); an update over the running service; the uninstaller
keeping the shop's files.

Every Windows facility of the shipped programs runs once here in its 32-bit form: the service
control manager and the service's callbacks, the registry, the event log, COM and IDispatch,
odbc32, Winsock, Schannel and CNG, wide file names and hard links, child processes and their
pipes, the NSIS installer. The rest of the suite runs on the 64-bit build.

Run by ctest inside scripts/i386/session (32-bit programs start through qemu-i386). Environment:
TARQ_SETUP_EXE, TARQ_STANDIN_EXE, TARQ_I386_DRIVER (the 32-bit libtarqdbf.so), TARQ_BUILD_DIR
(the Linux build), TARQ_SOURCE_DIR, TARQ_WINE_LOADER, WINEARCH=win32.
"""
import json
import os
import shutil
import subprocess
import sys
import urllib.error
import urllib.request
from pathlib import Path

import pytest
from aiosmtpd.controller import Controller

SOURCE = Path(os.environ["TARQ_SOURCE_DIR"])
sys.path.insert(0, str(SOURCE / "tools"))
sys.path.insert(0, str(SOURCE / "tests" / "service"))
sys.path.insert(0, str(SOURCE / "tests" / "windows-road"))
sys.path.insert(0, str(SOURCE / "tests" / "windows"))

import kiosk_demo  # noqa: E402
from mail_inbox import Inbox, starttls_context  # noqa: E402
from tarqtest import BUILD, Service, install_folder  # noqa: E402
from wine import Wine, answers, wait_for  # noqa: E402

SETUP_EXE = Path(os.environ["TARQ_SETUP_EXE"])
STANDIN_EXE = Path(os.environ["TARQ_STANDIN_EXE"])
DRIVER = Path(os.environ["TARQ_I386_DRIVER"])
LOADER = os.environ.get("TARQ_WINE_LOADER", "/usr/lib/wine/wine")
TIMEOUT = 300  # each step under emulation: a cold start of a Wine program takes seconds


def get(port, path):
    try:
        with urllib.request.urlopen(f"http://127.0.0.1:{port}{path}", timeout=60) as r:
            return r.status, r.headers.get("content-type"), r.read()
    except urllib.error.HTTPError as e:
        return e.code, e.headers.get("content-type"), e.read()


def post(port, path, body):
    req = urllib.request.Request(f"http://127.0.0.1:{port}{path}", data=body, method="POST")
    try:
        with urllib.request.urlopen(req, timeout=TIMEOUT) as r:
            return r.status, r.read()
    except urllib.error.HTTPError as e:
        return e.code, e.read()


def windows_path(p: Path) -> str:
    return "Z:" + str(p).replace("/", "\\")


@pytest.fixture
def machine(tmp_path):
    odbc = tmp_path / "odbc"  # the 32-bit driver for the i386 driver manager
    odbc.mkdir()
    (odbc / "odbcinst.ini").write_text(
        f"[Microsoft Visual FoxPro Driver]\nDriver={DRIVER}\nFileUsage=1\n")
    (odbc / "odbc.ini").write_text("")
    assert os.environ.get("WINEARCH") == "win32"
    wine = Wine(tmp_path / "prefix", LOADER, odbc=odbc)
    try:
        yield tmp_path, wine
    finally:
        folder = wine.prefix / "drive_c" / "Facturación"
        if (folder / "TARQAPI.exe").exists():
            wine.run(folder / "TARQAPI.exe", "stop", check=False, timeout=TIMEOUT)
        wine.close()


def service_state(wine):
    return wine.run("sc", "query", "TARQAPI", check=False).stdout.decode("utf-8", "replace")


def test_the_shipped_programs_on_their_road(machine):
    tmp, wine = machine
    folder = wine.prefix / "drive_c" / "Facturación"

    # setup.exe, silently: the programs laid down, the service installed and stopped.
    wine.run(SETUP_EXE, "/S", r"/D=C:\Facturación", timeout=TIMEOUT)
    for name in ("TARQAPI.exe", "TarqConfig.exe", "uninstall.exe", "public/index.html"):
        assert (folder / name).is_file(), name
    assert "STOPPED" in service_state(wine)

    # The shop's data: the sample ERP, the SMTP server (STARTTLS, AUTH), the ERP's server.
    manifest = kiosk_demo.generate_sample(str(BUILD), str(tmp / "erp"))
    company = manifest["empresas"][0]
    inbox = Inbox()
    smtp_port = kiosk_demo.free_port()
    smtp = Controller(inbox, hostname="127.0.0.1", port=smtp_port,
                      tls_context=starttls_context(tmp), require_starttls=True,
                      authenticator=inbox.authenticate, auth_require_tls=True)
    smtp.start()
    try:
        registered = wine.run(STANDIN_EXE, "--register", timeout=TIMEOUT).stdout.decode()
        assert registered.startswith("tarq.application {")
        port = kiosk_demo.free_port()
        kiosk_demo.write_config(str(folder), port, manifest, smtp_port,
                                kiosk_demo.protect_password(str(BUILD), kiosk_demo.SMTP_PASSWORD))

        # Started by the service manager (service main, control handler).
        started = wine.run(folder / "TARQAPI.exe", "start", timeout=TIMEOUT)
        assert started.stdout == b'Servicio "TARQ api" Iniciado.\n'
        wait_for(lambda: answers(port), timeout=TIMEOUT, what="the service answering")
        assert "RUNNING" in service_state(wine)

        # The read API: the bytes the Linux build answers on the same company (SQLLEN, dates,
        # doubles and text widths through the 32-bit odbc32 and driver).
        folio = company["folios"]["facturable"][0]
        status, _, nota_body = get(port, f"/tarqapi/v1/nota/{folio}")
        assert status == 200, nota_body
        nota = json.loads(nota_body)
        cliente_path = (f"/tarqapi/v1/cliente/{nota['numcli'].strip()}"
                        f"?sucursal={nota['numclisuc'].strip()}")
        paths = ["/tarqapi/v1/hello", "/tarqapi/v1/cia", f"/tarqapi/v1/nota/{folio}", cliente_path]
        linux_folder = install_folder(tmp / "linux")
        linux_port = kiosk_demo.free_port()
        kiosk_demo.write_config(str(linux_folder), linux_port, manifest, smtp_port, "")
        linux_odbc = {"ODBCSYSINI": str(BUILD / "odbc-driver" / "odbc"), "TZ": "UTC"}
        with Service(linux_folder, port=linux_port, env=linux_odbc) as linux:
            linux.wait_listening()
            for path in paths:
                status, headers, body = linux.request("GET", path)
                assert status == 200, path
                assert get(port, path) == (status, headers.get("content-type"), body), path

        # An invoice: the ERP's server through COM, the files in files\, the mail over TLS.
        _, _, cliente = get(port, cliente_path)
        body = b'{"Cliente":' + cliente + b',"Nota":' + nota_body + b',"usertarq":""}'
        status, answer = post(port, "/tarqapi/v1/nota/facturar", body)
        assert status == 200, answer
        answered = json.loads(answer)
        for key in ("pdf", "xml"):
            name = answered[key].rsplit("\\", 1)[-1]
            assert (folder / "files" / name).stat().st_size > 0, name
        wait_for(lambda: inbox.messages, timeout=TIMEOUT, what="the invoice mail")
    finally:
        smtp.stop()
    rcpts, content, over_tls = inbox.messages[0]
    assert over_tls and inbox.logins and all(tls for _, _, tls in inbox.logins)
    assert b"application/pdf" in content and len(inbox.messages) == 1

    # TarqConfig.exe: its window host answers; the sample ERP listed, saved (stop, write,
    # start; the ERP's library linked into the company's folder), "Detener", and a start on a
    # file the service refuses said in the window.
    (folder / "libxslt").mkdir()
    (folder / "libxslt" / "xfrxlib.fll").write_bytes(b"FLL")
    seen = drive_config_window(tmp, wine, folder, manifest)
    assert seen["companyTexts"][1:] == [e["nombre"] for e in manifest["empresas"]]
    assert seen["hello"] == 200
    assert json.loads((folder / "config.json").read_text())["dirempresa"] == company["dir"]
    assert (Path(company["dir"]) / "xfrxlib.fll").read_bytes() == b"FLL"
    assert (Path(company["dir"]) / "temp").is_dir()
    why = seen["refused"]["paragraphs"][-1]
    assert why.startswith("El servicio TARQAPI se detuvo al iniciar: "), why

    # An update over the running service: stopped for it, started again, never installed twice.
    config_port = int(json.loads((folder / "config.json").read_text())["port"])
    wine.run(folder / "TARQAPI.exe", "start", timeout=TIMEOUT)
    wait_for(lambda: answers(config_port), timeout=TIMEOUT, what="the service before the update")
    wine.run(SETUP_EXE, "/S", r"/D=C:\Facturación", timeout=TIMEOUT)
    wait_for(lambda: answers(config_port), timeout=TIMEOUT, what="the service after the update")
    assert "RUNNING" in service_state(wine)
    log = (folder / "TARQapi.log").read_text(errors="replace")
    assert "Error al instalar" not in log and "Error al iniciar" not in log

    # The uninstaller stops and removes the service and keeps the shop's files.
    wine.run(folder / "uninstall.exe", "/S", r"_?=C:\Facturación", timeout=TIMEOUT)
    assert wine.run("sc", "query", "TARQAPI", check=False).returncode != 0
    assert not (folder / "TARQAPI.exe").exists()
    assert json.loads((folder / "config.json").read_text())["dirempresa"] == company["dir"]
    assert (folder / "TARQapi.log").is_file()


def drive_config_window(tmp, wine, folder, manifest):
    """Starts the installed TarqConfig.exe without a browser and drives its window from Linux
    with tests/windows-road/config_window.mjs; answers what the window showed."""
    company = manifest["empresas"][0]
    out_path = tmp / "tarqconfig.out"
    no_tables = tmp / "sin-tablas"
    no_tables.mkdir()
    with open(out_path, "w+b") as out:
        env_before = dict(wine.env)
        wine.env["TARQ_CONFIG_BROWSER"] = "none"
        app = wine.start(folder / "TarqConfig.exe", cwd=tmp, stdout=out)
        wine.env = env_before
        try:
            def address():
                text = out_path.read_bytes().decode("utf-8", "replace")
                found = [w for w in text.split() if w.startswith("http://127.0.0.1:")]
                return found[0] if found else None
            wait_for(lambda: address() or app.poll() is not None, timeout=TIMEOUT,
                     what="the configurator's window")
            assert app.poll() is None, out_path.read_text(errors="replace")
            erp_dir = windows_path(Path(manifest["erp"]))
            env = dict(os.environ, CONFIG_URL=address(), ERP_DIR=erp_dir, EMP=company["dir"],
                       SUC=company["sucursal"], USR=company["usuario"],
                       PORT=str(kiosk_demo.free_port()), NO_TABLES_DIR=windows_path(no_tables),
                       CONFIG_FILE=str(folder / "config.json"))
            script = SOURCE / "tests" / "windows-road" / "config_window.mjs"
            done = subprocess.run(["node", str(script)], env=env, cwd=SOURCE,
                                  capture_output=True, text=True, timeout=2 * TIMEOUT)
            assert done.returncode == 0, done.stderr[-4000:]
            return json.loads(done.stdout.strip().splitlines()[-1])
        finally:
            app.kill()
            app.wait()
