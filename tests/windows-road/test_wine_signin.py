"""The mail account's sign-in in TarqConfig.exe under Wine, its window driven from Linux in
headless Chromium (tests/e2e/signin-road.mjs, step "microsoft"): the device code asked for and
polled over WinHTTP against the scripted authorization server (trusted through the test CA of
TARQ_OAUTH_CA_FILE), approved at its verification page, and "Guardar" seals the refresh token
with DPAPI at machine scope into config.json. Another process of the prefix (oauth-probe.exe,
opening it as the service does) reads back the live refresh token.

Environment (set by ctest): TARQ_BUILD_DIR (the Linux build), TARQ_SOURCE_DIR, TARQCONFIG_EXE,
TARQ_OAUTH_PROBE_EXE, TARQ_WINE_LOADER.
"""
import json
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

SOURCE = Path(os.environ["TARQ_SOURCE_DIR"])
sys.path.insert(0, str(SOURCE / "tests" / "oauth"))
sys.path.insert(0, str(Path(__file__).parent))
from oauth_peers import AuthorizationServer, make_pki  # noqa: E402
from wine import Wine, wait_for  # noqa: E402

BUILD = Path(os.environ["TARQ_BUILD_DIR"])
TARQCONFIG_EXE = Path(os.environ["TARQCONFIG_EXE"])
PROBE_EXE = Path(os.environ["TARQ_OAUTH_PROBE_EXE"])
LOADER = os.environ.get("TARQ_WINE_LOADER", "/usr/lib/wine/wine64")
USER = "facturas@tienda.mx"


def windows_path(p: Path) -> str:
    return "Z:" + str(p).replace("/", "\\")


def table(path, fields, records):
    description = path.with_name(path.name + ".json")
    description.write_text(json.dumps({"format": "vfp", "codepage": 3, "fields": fields,
                                       "records": records}))
    subprocess.run([str(BUILD / "dbf" / "dbfwrite"), str(description), str(path)], check=True)
    description.unlink()


def test_tarqconfig_seals_the_signed_in_token_with_dpapi(tmp_path):
    install, erp = tmp_path / "inst", tmp_path / "erp"
    emp = erp / "emp1"
    emp.mkdir(parents=True)
    install.mkdir()
    shutil.copy2(TARQCONFIG_EXE, install / "TarqConfig.exe")
    shutil.copytree(TARQCONFIG_EXE.parent / "tarqconfig-web", install / "tarqconfig-web")
    table(erp / "Empresas.DBF", [{"name": "NOMBRE", "type": "C", "length": 30},
                                 {"name": "DIRECTORIO", "type": "C", "length": 100}],
          [["Abarrotes Norte", windows_path(emp)]])
    table(emp / "Almacen.DBF", [{"name": "NUMSUC", "type": "C", "length": 4},
                                {"name": "NOMBRE", "type": "C", "length": 30}], [["   1", "Matriz"]])
    table(emp / "Usuarios.DBF", [{"name": "USUARIO", "type": "C", "length": 10},
                                 {"name": "NOMBRE", "type": "C", "length": 30}], [["ANA", "Ana"]])
    config = {"port": "8089", "dirtarq": windows_path(erp), "dirempresa": windows_path(emp),
              "numsuc": "1", "usertarq": "ANA",
              "smtp": {"host": "smtp.office365.com", "user": USER, "password": "", "port": 587}}
    (install / "config.json").write_text(json.dumps(config, separators=(",", ":")))

    pki = make_pki(tmp_path / "pki")
    wine = Wine(tmp_path / "prefix", LOADER)
    out = open(tmp_path / "tarqconfig.out", "w+b")
    app = None
    try:
        with AuthorizationServer(pki) as authority:
            wine.run("reg", "add", r"HKCU\Software\Tarq\TARQAPI", "/v", "InstallPath", "/d",
                     windows_path(install), "/f")
            env_before = dict(wine.env)
            wine.env.update(authority.env())
            wine.env["TARQ_OAUTH_CA_FILE"] = windows_path(pki["ca"])
            wine.env["TARQ_CONFIG_BROWSER"] = "none"
            app = wine.start(install / "TarqConfig.exe", cwd=tmp_path, stdout=out)
            wine.env = env_before

            def address():
                text = (tmp_path / "tarqconfig.out").read_bytes().decode("utf-8", "replace")
                found = re.search(r"Ventana de configuración: (\S+)", text)
                return found.group(1) if found else None
            wait_for(lambda: address() or app.poll() is not None, timeout=60, what="the window")
            assert app.poll() is None, (tmp_path / "tarqconfig.out").read_text(errors="replace")
            road = subprocess.run(
                ["node", str(SOURCE / "tests" / "e2e" / "signin-road.mjs")], cwd=SOURCE,
                capture_output=True, text=True, timeout=300,
                env={**os.environ, "WINDOW_URL": address(), "ROAD_STEP": "microsoft",
                     "ROAD_USER": USER})
            assert road.returncode == 0, road.stderr[-4000:]
            account = json.loads((install / "config.json").read_text())["smtp"]["oauth"]
            assert account["provider"] == "microsoft" and account["token"].startswith("dpapi:")
            opened = wine.run(PROBE_EXE, "unprotect", windows_path(install), account["token"],
                              check=False)
            lines = [l for l in opened.stdout.decode("utf-8", "replace").splitlines()
                     if l.startswith("{")]
            assert lines, opened.stdout + opened.stderr
            token = json.loads(lines[-1])["secret"]
            assert authority.refresh.get(token) is True
            assert token not in (install / "config.json").read_text()
            assert token not in (tmp_path / "tarqconfig.out").read_text(errors="replace")
            assert [p.name for p in install.iterdir() if p.suffix == ".secret"] == []
    finally:
        if app is not None:
            app.kill()
            app.wait()
        out.close()
        wine.close()
