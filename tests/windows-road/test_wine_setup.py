"""setup.exe under Wine in a throwaway prefix, silently (/S /D=): the install folder's layout
with an empty config.json, "InstallPath" in the registry, the service installed (stopped), the
start-menu shortcut; setup again over it keeps the shop's config.json and the service as it
found it (stopped stays stopped, running stays running and answering), never installing the
service twice; then the uninstaller, silently: the service and the programs gone, config.json,
TARQapi.log and the promotion images kept; and setup once more, which starts the service on the
kept configuration.

Environment (set by ctest): TARQ_SETUP_EXE, TARQ_WINE_LOADER.
"""
import json
import os
import socket
from pathlib import Path

import pytest

from wine import Wine, answers, wait_for

SETUP_EXE = Path(os.environ["TARQ_SETUP_EXE"])
LOADER = os.environ.get("TARQ_WINE_LOADER", "/usr/lib/wine/wine64")


@pytest.fixture
def wine(tmp_path):
    w = Wine(tmp_path / "prefix", LOADER)
    try:
        yield w
    finally:
        w.close()


def reg_value(wine, key, name):
    r = wine.run("reg", "query", key, "/v", name, check=False)
    if r.returncode != 0:
        return None
    # reg.exe writes to a file in the OEM code page: 437 in the prefix's locale (en-US).
    for line in r.stdout.decode("cp437").splitlines():
        parts = line.split(None, 2)
        if parts and parts[0] == name:
            return parts[2].strip() if len(parts) == 3 else ""
    return None


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def service_state(wine):
    return wine.run("sc", "query", "TARQAPI").stdout.decode("utf-8", "replace")


def test_setup_installs_and_the_uninstaller_keeps_the_shops_files(wine):
    drive = wine.prefix / "drive_c"
    folder = drive / "Facturación"  # a folder name a shop may choose
    wine.run(SETUP_EXE, "/S", r"/D=C:\Facturación", timeout=300)

    for name in ("TARQAPI.exe", "TarqConfig.exe", "uninstall.exe",
                 "tarqconfig-web/page.html", "public/index.html", "templates/email.html"):
        assert (folder / name).is_file(), name
    for name in ("files", "promos"):
        assert (folder / name).is_dir(), name
    assert (folder / "config.json").read_text() == "{}"  # for TarqConfig to start from
    assert reg_value(wine, r"HKCU\Software\Tarq\TARQAPI", "InstallPath") == r"C:\Facturación"
    query = wine.run("sc", "query", "TARQAPI").stdout.decode("utf-8", "replace")
    assert "STOPPED" in query
    shortcut = drive / "ProgramData/Microsoft/Windows/Start Menu/Programs/Tarq/TarqConfig.lnk"
    assert shortcut.is_file()

    # What the shop makes: the configuration, the service log (opened by "install" already),
    # a promotion image. Setup again over it (an update) keeps the configuration.
    (folder / "config.json").write_text('{"port":"8080"}')
    (folder / "promos" / "verano.png").write_bytes(b"PNG")
    assert (folder / "TARQapi.log").is_file()
    wine.run(SETUP_EXE, "/S", r"/D=C:\Facturación", timeout=300)
    assert (folder / "config.json").read_text() == '{"port":"8080"}'
    assert "STOPPED" in service_state(wine)

    # The kiosk configured and running: an update leaves it running and answering, and treats
    # the existing service as its own (no "install" that fails because it exists).
    port = free_port()
    complete = json.dumps({"port": str(port), "dirempresa": r"C:\ERP\Papelera"})
    (folder / "config.json").write_text(complete)
    wine.run(folder / "TARQAPI.exe", "start")
    wait_for(lambda: answers(port), timeout=60, what="the service before the update")
    stops = (folder / "TARQapi.log").read_text(errors="replace").count("Servicio detenido")
    wine.run(SETUP_EXE, "/S", r"/D=C:\Tienda\Tarq", timeout=300)
    wait_for(lambda: answers(port), timeout=60, what="the service after the update")
    assert "RUNNING" in service_state(wine)
    assert (folder / "config.json").read_text() == complete
    log = (folder / "TARQapi.log").read_text(errors="replace")
    assert log.count("Servicio detenido") == stops + 1  # stopped for the update, then started
    assert "Error al instalar" not in log and "already exists" not in log
    assert "Error al iniciar" not in log

    # "_?=" runs the uninstaller in place and waits for it.
    wine.run(folder / "uninstall.exe", "/S", r"_?=C:\Facturación", timeout=300)
    assert wine.run("sc", "query", "TARQAPI", check=False).returncode != 0
    for name in ("TARQAPI.exe", "TarqConfig.exe", "public", "templates", "tarqconfig-web",
                 "files"):
        assert not (folder / name).exists(), name
    assert (folder / "config.json").read_text() == complete
    assert (folder / "TARQapi.log").is_file()
    assert (folder / "promos" / "verano.png").read_bytes() == b"PNG"
    assert reg_value(wine, r"HKCU\Software\Tarq\TARQAPI", "InstallPath") is None
    assert not shortcut.exists()

    # Installed again over the kept, complete configuration: the kiosk runs again.
    wine.run(SETUP_EXE, "/S", r"/D=C:\Tienda\Tarq", timeout=300)
    wait_for(lambda: answers(port), timeout=60, what="the service after the reinstall")
    assert "RUNNING" in service_state(wine)
