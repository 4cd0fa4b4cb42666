"""The whole road of one invoice against the Windows programs, in a throwaway Wine prefix:
TARQAPI.exe serving the kiosk on the sample company (Wine's odbc32 -> the host's unixODBC -> our
DBF driver), tarq-erp-standin.exe registered as the COM local server of "tarq.application", and
the SMTP sink; the kiosk driven in headless Chromium by the same road as the Linux end-to-end
test (folio -> note -> customer -> invoice -> both downloads, a second invoicing refused), then
the mails checked with both attachments.

Environment (set by ctest): TARQ_BUILD_DIR (the Linux build: sample generator, password tool,
DBF driver), TARQ_SOURCE_DIR, TARQAPI_EXE, TARQ_STANDIN_EXE, TARQ_WINE_LOADER, TARQ_E2E_OUT.
"""
import os
import shutil
import sys
from pathlib import Path

import pytest

SOURCE = Path(os.environ["TARQ_SOURCE_DIR"])
sys.path.insert(0, str(SOURCE / "tools"))
sys.path.insert(0, str(SOURCE / "tests" / "e2e"))
sys.path.insert(0, str(Path(__file__).parent))

import kiosk_demo  # noqa: E402
from wine import Wine, answers, wait_for  # noqa: E402

# The Linux end-to-end test's road and its checks of the mails, run here against this module's
# `kiosk` fixture: the same test body for both builds.
from test_kiosk_e2e import test_road_of_one_invoice_and_its_mail  # noqa: E402,F401

BUILD = os.environ["TARQ_BUILD_DIR"]
TARQAPI_EXE = Path(os.environ["TARQAPI_EXE"])
STANDIN_EXE = Path(os.environ["TARQ_STANDIN_EXE"])
LOADER = os.environ.get("TARQ_WINE_LOADER", "/usr/lib/wine/wine64")


@pytest.fixture(scope="module")
def kiosk(tmp_path_factory):
    root = tmp_path_factory.mktemp("wine-kiosk")
    service_dir = root / "Facturación"  # a folder name a shop may choose
    service_dir.mkdir()
    shutil.copy2(TARQAPI_EXE, service_dir / "TARQAPI.exe")
    shutil.copytree(SOURCE / "public", service_dir / "public")
    shutil.copytree(SOURCE / "templates", service_dir / "templates")
    (service_dir / "files").mkdir()
    kiosk_demo.install_promos(str(service_dir))
    manifest = kiosk_demo.generate_sample(BUILD, str(root / "erp"))

    wine = Wine(root / "prefix", LOADER, odbc=Path(BUILD) / "odbc-driver" / "odbc")
    sink = service = None
    log = open(root / "tarqapi.out", "wb")
    try:
        registered = wine.run(STANDIN_EXE, "--register").stdout.decode()
        assert registered.startswith("tarq.application {6AC50543-CAE1-487C-A2BA-07456FDDE192}")
        mail_dir = str(root / "correo")
        # As in the Linux run: the second customer's only address is refused by the server.
        sink, smtp_port = kiosk_demo.start_sink(mail_dir, refuse=["compras@delsol.example"])
        port = kiosk_demo.free_port()
        kiosk_demo.write_config(str(service_dir), port, manifest, smtp_port,
                                kiosk_demo.protect_password(BUILD, kiosk_demo.SMTP_PASSWORD))
        service = wine.start(service_dir / "TARQAPI.exe", "run", cwd=service_dir, stdout=log)
        wait_for(lambda: answers(port) or service.poll() is not None, timeout=60,
                 what="TARQAPI.exe answering")
        assert service.poll() is None, "TARQAPI.exe ended before it answered"
        yield {"url": f"http://127.0.0.1:{port}/", "manifest": manifest, "mail": mail_dir,
               "files": str(service_dir / "files"), "root": root}
    finally:
        if service is not None:
            service.kill()
            service.wait()
        kiosk_demo.stop(sink, "the SMTP sink")
        wine.close()
        log.close()
        for name in ("TARQapi.log",):
            if (service_dir / name).exists():
                out = os.environ.get("TARQ_E2E_OUT")
                if out:
                    os.makedirs(out, exist_ok=True)
                    shutil.copy2(service_dir / name, os.path.join(out, name))
