"""The kiosk end to end: TARQAPI with the sample company, the ERP automation stand-in, the DBF
driver and a real SMTP server, driven in headless Chromium (kiosk-road.mjs). Then the mails:
each invoice reaches the SMTP sink with its PDF and XML attached, byte for byte the files the
kiosk downloaded.

Environment (set by ctest): TARQ_BUILD_DIR, the build tree; TARQ_E2E_OUT, the folder for the
screenshots (default: <build>/test-output/kiosk-e2e).
"""

import email
import email.policy
import glob
import json
import os
import shutil
import subprocess
import sys

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(REPO, "tools"))
import kiosk_demo  # noqa: E402

BUILD = os.environ.get("TARQ_BUILD_DIR", os.path.join(REPO, "build", "release"))
OUT = os.environ.get("TARQ_E2E_OUT", os.path.join(BUILD, "test-output", "kiosk-e2e"))

NEEDED = {
    "TARQAPI": os.path.join(BUILD, "service", "TARQAPI"),
    "tarq-erp-standin": os.path.join(BUILD, "erp-standin", "tarq-erp-standin"),
    "tarq-sample": os.path.join(BUILD, "tools", "tarq-sample"),
    "tarq-protect-password": os.path.join(BUILD, "tools", "tarq-protect-password"),
    "DBF driver registration": os.path.join(BUILD, "odbc-driver", "odbc", "odbcinst.ini"),
    "playwright-core (scripts/setup)": os.path.join(REPO, "node_modules", "playwright-core"),
    "chromium": "/usr/bin/chromium",
}


@pytest.fixture(scope="module")
def kiosk(tmp_path_factory):
    missing = [name for name, path in NEEDED.items() if not os.path.exists(path)]
    if missing:
        pytest.skip("kiosk e2e: not built yet: " + ", ".join(missing))
    root = tmp_path_factory.mktemp("kiosk")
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
    mail_dir = str(root / "correo")
    # The second customer's only address is refused, as a mailbox that does not exist.
    sink, smtp_port = kiosk_demo.start_sink(mail_dir, refuse=["compras@delsol.example"])
    service = None
    log = open(root / "tarqapi.out", "w")
    try:
        port = kiosk_demo.free_port()
        kiosk_demo.write_config(str(service_dir), port, manifest, smtp_port,
                                kiosk_demo.protect_password(BUILD, kiosk_demo.SMTP_PASSWORD))
        env = kiosk_demo.service_env(str(service_dir), registry,
                                     os.path.join(BUILD, "odbc-driver", "odbc"))
        service = kiosk_demo.start_service(str(service_dir), port, env, stdout=log)
        yield {"url": f"http://127.0.0.1:{port}/", "manifest": manifest, "mail": mail_dir,
               "files": str(service_dir / "files"), "root": root}
    finally:
        kiosk_demo.stop(service, "TARQAPI")
        kiosk_demo.stop(sink, "the SMTP sink")
        log.close()
        for name in ("TARQapi.log",):
            path = service_dir / name
            if path.exists():
                shutil.copy2(path, os.path.join(OUT, name))


def run_browser(kiosk):
    shutil.rmtree(OUT, ignore_errors=True)
    os.makedirs(OUT)
    env = dict(os.environ, KIOSK_URL=kiosk["url"], KIOSK_OUT=OUT,
               KIOSK_FOLIOS=json.dumps(kiosk["manifest"]["empresas"][0]["folios"]))
    done = subprocess.run(["node", os.path.join(HERE, "kiosk-road.mjs")], env=env, cwd=REPO,
                          capture_output=True, text=True, timeout=600)
    print(done.stdout)
    print(done.stderr, file=sys.stderr)
    print(f"kiosk e2e: screenshots in {OUT}")
    assert done.returncode == 0, f"the browser road failed:\n{done.stderr[-4000:]}"
    with open(os.path.join(OUT, "results.json"), encoding="utf-8") as f:
        return json.load(f)


def mails(folder):
    found = []
    for path in sorted(glob.glob(os.path.join(folder, "*.eml"))):
        with open(path, "rb") as f:
            found.append(email.message_from_binary_file(f, policy=email.policy.default))
    return found


def test_road_of_one_invoice_and_its_mail(kiosk):
    results = run_browser(kiosk)
    assert [i["folio"] for i in results["invoices"]] == kiosk["manifest"]["empresas"][0][
        "folios"]["facturable"][:2]

    received = mails(kiosk["mail"])
    assert len(received) == len(results["invoices"]), "one mail per invoice, none for the refusal"
    for invoice in results["invoices"]:
        mail = next((m for m in received
                     if any(a.get_filename() == invoice["pdf"] for a in m.iter_attachments())),
                    None)
        assert mail is not None, f"no mail carries {invoice['pdf']}"
        rcpt = mail["X-Sink-Rcpt-To"]
        for address in invoice["to"]:
            assert f"<{address}>" in rcpt
        for address in invoice.get("refused", []):
            assert f"<{address}>" not in rcpt
        assert mail["From"] == kiosk_demo.SMTP_USER
        assert str(mail["Subject"]).startswith("Factura: ")
        body = mail.get_body(("html",)).get_content()
        assert "<b>Emisor:</b> Ferreteria El Constructor Sa De Cv" in body
        assert "{{data}}" not in body
        attachments = {a.get_filename(): a for a in mail.iter_attachments()}
        assert set(attachments) == {invoice["pdf"], invoice["xml"]}
        assert attachments[invoice["pdf"]].get_content_type() == "application/pdf"
        for name, part in attachments.items():
            with open(os.path.join(kiosk["files"], name), "rb") as f:
                assert part.get_payload(decode=True) == f.read(), f"{name} differs from the file"
        assert len(attachments[invoice["pdf"]].get_payload(decode=True)) == invoice["pdfSize"]
