"""TarqConfig.exe under Wine, its window driven from Linux in headless Chromium
(config_window.mjs): InstallPath read from the registry, the service's state from "cmd /k sc
query TARQAPI" (the fourth line), a path that is no folder refused by the folder browser, a
folder without Empresas.DBF said so in the window and its save refused, the sample ERP's
companies (their Windows-1252 names decoded), branches and users, the save (stop, config.json
written, start: the service then answers on the port just saved), the company's directory
prepared (xfrxlib.fll, temp), and "Detener".

Environment (set by ctest): TARQ_BUILD_DIR (the Linux build), TARQ_SOURCE_DIR, TARQAPI_EXE,
TARQCONFIG_EXE, TARQ_WINE_LOADER.
"""
import base64
import json
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

SOURCE = Path(os.environ["TARQ_SOURCE_DIR"])
sys.path.insert(0, str(SOURCE / "tools"))
sys.path.insert(0, str(Path(__file__).parent))

import kiosk_demo  # noqa: E402
from wine import Wine, wait_for  # noqa: E402

BUILD = os.environ["TARQ_BUILD_DIR"]
TARQAPI_EXE = Path(os.environ["TARQAPI_EXE"])
TARQCONFIG_EXE = Path(os.environ["TARQCONFIG_EXE"])
LOADER = os.environ.get("TARQ_WINE_LOADER", "/usr/lib/wine/wine64")
PASSWORD_KEY = b"#PlumKQZ842"


def rc4(key: bytes, data: bytes) -> bytes:
    s = list(range(256))
    j = 0
    for i in range(256):
        j = (j + s[i] + key[i % len(key)]) & 255
        s[i], s[j] = s[j], s[i]
    out, i, j = bytearray(), 0, 0
    for byte in data:
        i = (i + 1) & 255
        j = (j + s[i]) & 255
        s[i], s[j] = s[j], s[i]
        out.append(byte ^ s[(s[i] + s[j]) & 255])
    return bytes(out)


def windows_path(p: Path) -> str:
    return "Z:" + str(p).replace("/", "\\")


@pytest.fixture
def machine(tmp_path):
    install = tmp_path / "Facturación"  # a folder name a shop may choose
    (install / "libxslt").mkdir(parents=True)
    (install / "files").mkdir()
    (install / "libxslt" / "xfrxlib.fll").write_bytes(b"FLL")
    shutil.copy2(TARQAPI_EXE, install / "TARQAPI.exe")
    shutil.copy2(TARQCONFIG_EXE, install / "TarqConfig.exe")
    shutil.copytree(TARQCONFIG_EXE.parent / "tarqconfig-web", install / "tarqconfig-web")
    first_port = kiosk_demo.free_port()
    (install / "config.json").write_text(f'{{"port":"{first_port}","smtp":{{"port":25}}}}')
    (tmp_path / "first-config.json").write_bytes((install / "config.json").read_bytes())
    manifest = kiosk_demo.generate_sample(BUILD, str(tmp_path / "erp"))
    wine = Wine(tmp_path / "prefix", LOADER, odbc=Path(BUILD) / "odbc-driver" / "odbc")
    try:
        wine.run("reg", "add", r"HKCU\Software\Tarq\TARQAPI", "/v", "InstallPath", "/d",
                 windows_path(install), "/f")
        assert wine.run(install / "TARQAPI.exe", "install").stdout.startswith(b"Servcio")
        yield tmp_path, install, manifest, wine
    finally:
        wine.run(install / "TARQAPI.exe", "stop", check=False)
        wine.close()


def test_the_installer_configures_the_service(machine):
    root, install, manifest, wine = machine
    company = manifest["empresas"][0]
    query = wine.run("cmd", "/k sc query TARQAPI", check=False).stdout.decode("utf-8", "replace")
    stopped_line = query.split("\n")[3].strip()
    assert "STOPPED" in query and stopped_line
    out = open(root / "tarqconfig.out", "w+b")
    env_before = dict(wine.env)
    wine.env["TARQ_CONFIG_BROWSER"] = "none"
    app = wine.start(install / "TarqConfig.exe", cwd=root, stdout=out)
    wine.env = env_before
    try:
        def address():
            text = (root / "tarqconfig.out").read_bytes().decode("utf-8", "replace")
            found = re.search(r"Ventana de configuración: (\S+)", text)
            return found.group(1) if found else None
        wait_for(lambda: address() or app.poll() is not None, timeout=60, what="the window")
        assert app.poll() is None, (root / "tarqconfig.out").read_text(errors="replace")
        printed = (root / "tarqconfig.out").read_bytes().decode("utf-8", "replace")
        assert printed.startswith(windows_path(install) + "\r\nCambio de directorio\r\n")

        port = str(kiosk_demo.free_port())
        erp_dir = windows_path(Path(manifest["erp"]))
        env = dict(os.environ, CONFIG_URL=address(), ERP_DIR=erp_dir, EMP=company["dir"],
                   SUC=company["sucursal"], USR=company["usuario"], PORT=port,
                   NO_TABLES_DIR=windows_path(install), CONFIG_FILE=str(install / "config.json"))
        done = subprocess.run(["node", str(Path(__file__).parent / "config_window.mjs")],
                              env=env, cwd=SOURCE, capture_output=True, text=True, timeout=300)
        assert done.returncode == 0, done.stderr[-4000:]
        seen = json.loads(done.stdout.strip().splitlines()[-1])
    finally:
        app.kill()
        app.wait()
        out.close()

    # One paragraph each time: the fourth line of "cmd /k sc query TARQAPI" as the test reads it
    # itself (Wine's sc prints no leading blank line, so its fourth line is WIN32_EXIT_CODE where
    # Windows shows STATE), with "Guardado" after it once saved.
    assert seen["before"]["paragraphs"] == [stopped_line]
    assert seen["invalidPath"]["error"].startswith("No es una carpeta: ")
    assert seen["invalidPath"]["chooseDisabled"] is True
    assert seen["noTables"]["notice"] == "No se encontró Empresas.DBF en " + windows_path(install)
    assert seen["noTables"]["configAfterSave"] == (root / "first-config.json").read_text()
    # The companies' names as the ERP stores them, in Windows-1252, shown as the service shows
    # them ("PAPELERÍA LA PLUMA DE ORO SA DE CV"); the notice is gone.
    assert seen["companyTexts"][1:] == [e["nombre"] for e in manifest["empresas"]]
    assert any("Í" in e["nombre"] for e in manifest["empresas"])
    assert seen["noticeLeft"] == 0
    query = wine.run("cmd", "/k sc query TARQAPI", check=False).stdout.decode("utf-8", "replace")
    assert "STOPPED" in query
    # The same line of the query as before the first start (its exit code is now 0).
    assert len(seen["stopped"]["paragraphs"]) == 1
    assert seen["stopped"]["paragraphs"][0].split(":")[0] == stopped_line.split(":")[0]
    # "Iniciar" on a file the service refuses: "start" succeeds, the service ends a moment
    # later, and the window shows the reason from TARQapi.log.
    why = seen["refused"]["paragraphs"][-1]
    assert why.startswith("El servicio TARQAPI se detuvo al iniciar: No se puede iniciar: "), why
    assert why.endswith('config.json: el puerto ("port") "0" no es un número de 1 a 65535'), why
    assert len(seen["after"]["paragraphs"]) == 1
    assert seen["after"]["text"] == seen["after"]["paragraphs"][0] + "\u00a0\u00a0Guardado"

    password = base64.b64encode(rc4(PASSWORD_KEY, "clave ñ".encode())).decode()
    expected = {"port": port, "dirtarq": erp_dir, "dirempresa": company["dir"],
                "numsuc": company["sucursal"], "usertarq": company["usuario"],
                "smtp": {"host": "127.0.0.1", "user": "caja@example.com",
                         "password": password, "port": 2525},
                "kioscos": None}
    assert (install / "config.json").read_bytes() == kiosk_demo.config_text(expected).encode()
    # Stopped, written, started: the service answered on the port just saved.
    assert seen["hello"] == 200
    assert "Servicio detenido" in (install / "TARQapi.log").read_text(errors="replace")
    assert (Path(company["dir"]) / "xfrxlib.fll").read_bytes() == b"FLL"
    assert (Path(company["dir"]) / "temp").is_dir()
