"""A kiosk's enrollment end to end: TARQAPI with the sample company, the ERP automation
stand-in, the DBF driver and an SMTP sink, with the machine itself not counted as a kiosk, so
headless Chromium on it is a kiosk like any other (enrollment-road.mjs).

Environment (set by ctest): TARQ_BUILD_DIR, the build tree; TARQ_E2E_OUT, the folder for the
screenshots (default: <build>/test-output/kiosk-enrollment).
"""

import json
import os
import shutil
import socket
import subprocess
import sys
import time

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(REPO, "tools"))
import kiosk_demo  # noqa: E402
from test_kiosk_e2e import BUILD, NEEDED  # noqa: E402

OUT = os.environ.get("TARQ_E2E_OUT", os.path.join(BUILD, "test-output", "kiosk-enrollment"))


def listening(port):
    for _ in range(300):
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return
        except OSError:
            time.sleep(0.1)
    raise TimeoutError(f"nothing listens on port {port}")


@pytest.fixture(scope="module")
def kiosk(tmp_path_factory):
    missing = [name for name, path in NEEDED.items() if not os.path.exists(path)]
    if missing:
        pytest.skip("kiosk e2e: not built yet: " + ", ".join(missing))
    root = tmp_path_factory.mktemp("alta")
    service_dir = root / "service"
    service_dir.mkdir()
    shutil.copy2(NEEDED["TARQAPI"], service_dir / "TARQAPI")
    shutil.copytree(os.path.join(REPO, "public"), service_dir / "public")
    shutil.copytree(os.path.join(REPO, "templates"), service_dir / "templates")
    (service_dir / "files").mkdir()
    kiosk_demo.install_promos(str(service_dir))
    manifest = kiosk_demo.generate_sample(BUILD, str(root / "erp"))
    registry = str(root / "registry")
    kiosk_demo.register_standin(BUILD, registry)
    sink, smtp_port = kiosk_demo.start_sink(str(root / "correo"))
    # Another origin on this host: another port, so the same site for the kiosk's cookie.
    (root / "otra").mkdir()
    (root / "otra" / "index.html").write_text("<html><body>otra</body></html>")
    other_port = kiosk_demo.free_port()
    elsewhere = subprocess.Popen(
        ["/usr/bin/python3", "-m", "http.server", "--bind", "127.0.0.1", str(other_port)],
        cwd=root / "otra", stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    service = None
    log = open(root / "tarqapi.out", "w")
    try:
        port = kiosk_demo.free_port()
        config = kiosk_demo.write_config(str(service_dir), port, manifest, smtp_port,
                                         kiosk_demo.protect_password(BUILD, "x"))
        secret = kiosk_demo.enroll_kiosk(config, "Caja 1")
        kiosk_demo.enroll_kiosk(config, "Caja 2")
        env = kiosk_demo.service_env(str(service_dir), registry,
                                     os.path.join(BUILD, "odbc-driver", "odbc"))
        env["TARQ_LOOPBACK_KIOSK"] = "0"
        service = kiosk_demo.start_service(str(service_dir), port, env, stdout=log)
        listening(other_port)
        yield {"url": f"http://127.0.0.1:{port}/", "secret": secret, "config": config,
               "elsewhere": f"http://127.0.0.1:{other_port}/",
               "folio": manifest["empresas"][0]["folios"]["facturable"][0],
               "log": service_dir / "TARQapi.log", "out": root / "tarqapi.out"}
    finally:
        kiosk_demo.stop(service, "TARQAPI")
        kiosk_demo.stop(sink, "the SMTP sink")
        kiosk_demo.stop(elsewhere, "the other origin's server")
        log.close()


def test_a_kiosk_enrolls_invoices_and_is_dropped(kiosk):
    shutil.rmtree(OUT, ignore_errors=True)
    os.makedirs(OUT)
    env = dict(os.environ, KIOSK_URL=kiosk["url"], KIOSK_SECRET=kiosk["secret"],
               KIOSK_CONFIG=kiosk["config"], KIOSK_FOLIO=kiosk["folio"], KIOSK_OUT=OUT,
               KIOSK_ELSEWHERE=kiosk["elsewhere"])
    done = subprocess.run(["node", os.path.join(HERE, "enrollment-road.mjs")], env=env, cwd=REPO,
                          capture_output=True, text=True, timeout=600)
    print(done.stdout)
    print(done.stderr, file=sys.stderr)
    assert done.returncode == 0, f"the browser road failed:\n{done.stderr[-4000:]}"
    # The secret reached the service in a request body only: in no log.
    for path in (kiosk["log"], kiosk["out"]):
        assert kiosk["secret"] not in path.read_text(errors="replace")
    assert 'Alta de kiosco: "Caja 1"' in kiosk["log"].read_text(errors="replace")
