#!/usr/bin/python3
"""Brings up the kiosk on this machine: a sample ERP, the ERP automation stand-in, a local
SMTP sink and TARQAPI serving the kiosk. Used by scripts/demo and by the end-to-end test.

    /usr/bin/python3 tools/kiosk_demo.py --build BUILD --service SERVICE_DIR --data DATA_DIR
                                         [--port 8080]

BUILD is a build tree (tools/tarq-sample, tools/tarq-protect-password, the stand-in);
SERVICE_DIR holds TARQAPI with its public, templates, files and promos folders (an install);
DATA_DIR receives the sample ERP (erp/), the registry (registry/) and the mails (correo/).
Runs TARQAPI in the foreground; Ctrl+C stops everything.
"""

import argparse
import datetime
import hashlib
import json
import os
import secrets
import shutil
import signal
import socket
import subprocess
import sys
import time
import urllib.error
import urllib.request

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SMTP_USER = "facturas@ferreteria-constructor.example"
SMTP_PASSWORD = "demo-smtp"


def log(text):
    print(f"demo: {text}", flush=True)


def free_port(preferred=None):
    """The preferred port when it is free, else the next free one of 20, else any."""
    candidates = list(range(preferred, preferred + 20)) if preferred else []
    for port in candidates + [0]:
        with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
            s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            try:
                s.bind(("0.0.0.0", port))
            except OSError:
                continue
            return s.getsockname()[1]
    raise RuntimeError("no free TCP port")


def find_binary(build, *names):
    for name in names:
        for sub in ("tools", "erp-standin", "service", "odbc-driver", "."):
            path = os.path.join(build, sub, name)
            if os.path.isfile(path) and os.access(path, os.X_OK):
                return path
    return None


def generate_sample(build, erp_dir):
    """Writes the sample ERP and answers its manifest (companies and showcase folios)."""
    sample = find_binary(build, "tarq-sample")
    if not sample:
        raise RuntimeError(f"tarq-sample is not built in {build}")
    subprocess.run([sample, erp_dir], check=True, stdout=subprocess.DEVNULL)
    with open(os.path.join(erp_dir, "muestra.json"), encoding="utf-8") as f:
        return json.load(f)


def install_sample_service(build, folder, smtp_port=25):
    """Installs the build into folder/tarq with the sample ERP in folder/erp and a config.json on
    a free port; answers the service folder, its port, the sample's manifest and the service's
    environment (its registry in folder/registry)."""
    service = os.path.join(folder, "tarq")
    subprocess.run(["cmake", "--install", build, "--prefix", service], check=True,
                   stdout=subprocess.DEVNULL)
    manifest = generate_sample(build, os.path.join(folder, "erp"))
    port = free_port()
    write_config(service, port, manifest, smtp_port, "")
    return service, port, manifest, service_env(service, os.path.join(folder, "registry"))


def install_promos(service_dir):
    promos = os.path.join(service_dir, "promos")
    os.makedirs(promos, exist_ok=True)
    source = os.path.join(REPO, "demo-assets", "promos")
    for name in sorted(os.listdir(source)):
        if name.endswith(".png"):
            shutil.copy2(os.path.join(source, name), os.path.join(promos, name))


def register_standin(build, registry_root):
    """Registers the ERP automation stand-in as the class "tarq.application". It issues CFDI
    4.0, the version in force; the invoice mail reads its capitalised names."""
    standin = find_binary(build, "tarq-erp-standin")
    if not standin:
        raise RuntimeError(f"tarq-erp-standin is not built in {build}")
    env = dict(os.environ, TARQ_REGISTRY_ROOT=registry_root)
    subprocess.run([standin, "--register"], check=True, env=env, stdout=subprocess.DEVNULL)
    return standin


def protect_password(build, password):
    tool = find_binary(build, "tarq-protect-password")
    if not tool:
        raise RuntimeError(f"tarq-protect-password is not built in {build}")
    done = subprocess.run([tool], input=password + "\n", text=True, check=True,
                          capture_output=True)
    return done.stdout.strip()


def config_text(values):
    """config.json as the configurator writes it: compact, keys in order, < > & escaped."""
    text = json.dumps(values, ensure_ascii=False, separators=(",", ":"))
    for ch, esc in (("<", "\\u003c"), (">", "\\u003e"), ("&", "\\u0026"),
                    ("\u2028", "\\u2028"), ("\u2029", "\\u2029")):
        text = text.replace(ch, esc)
    return text


def write_config(service_dir, port, manifest, smtp_port, protected_password):
    company = manifest["empresas"][0]
    values = {
        "port": str(port),
        "dirtarq": manifest["erp"],
        "dirempresa": company["dir"],
        "numsuc": company["sucursal"],
        "usertarq": company["usuario"],
        "smtp": {"host": "127.0.0.1", "user": SMTP_USER, "password": protected_password,
                 "port": smtp_port},
    }
    path = os.path.join(service_dir, "config.json")
    with open(path, "w", encoding="utf-8") as f:
        f.write(config_text(values))
    return path


def enroll_kiosk(config_path, nombre):
    """Adds a kiosk to config.json as the configurator does (a salt and the SHA-256 of the salt
    followed by the secret) and answers the secret of its enrollment link."""
    secret, salt = secrets.token_hex(16), secrets.token_hex(16)
    with open(config_path, encoding="utf-8") as f:
        values = json.load(f)
    values.setdefault("kioscos", []).append({
        "nombre": nombre, "fecha": datetime.date.today().isoformat(), "sal": salt,
        "hash": hashlib.sha256((salt + secret).encode()).hexdigest()})
    with open(config_path, "w", encoding="utf-8") as f:
        f.write(config_text(values))
    return secret


def start_sink(mail_dir, refuse=()):
    """Starts the SMTP sink, refusing the given recipients; answers its process and port."""
    proc = subprocess.Popen(
        ["/usr/bin/python3", os.path.join(REPO, "tools", "smtp-sink.py"), "--dir", mail_dir]
        + [arg for address in refuse for arg in ("--refuse", address)],
        stdout=subprocess.PIPE, text=True)
    line = proc.stdout.readline()
    if not line.startswith("smtp-sink: 127.0.0.1:"):
        proc.kill()
        raise RuntimeError(f"the SMTP sink did not start: {line!r}")
    port = int(line.split(":")[2].split()[0])
    return proc, port


def service_env(service_dir, registry_root, odbc_dir=None):
    env = dict(os.environ)
    env["TARQ_REGISTRY_ROOT"] = registry_root
    env["ODBCSYSINI"] = odbc_dir or os.path.join(service_dir, "odbc")
    env.pop("TARQ_DEV_HOST", None)  # never a development run: serve from the install folder
    return env


def start_service(service_dir, port, env, stdout=None):
    """Starts `TARQAPI run` and waits until it answers; answers the process."""
    exe = os.path.join(service_dir, "TARQAPI")
    proc = subprocess.Popen([exe, "run"], cwd=service_dir, env=env, stdin=subprocess.DEVNULL,
                            stdout=stdout, stderr=subprocess.STDOUT if stdout else None)
    deadline = time.monotonic() + 30
    url = f"http://127.0.0.1:{port}/tarqapi/v1/hello"
    while time.monotonic() < deadline:
        if proc.poll() is not None:
            raise RuntimeError(f"TARQAPI ended with status {proc.returncode} before it answered")
        try:
            with urllib.request.urlopen(url, timeout=1) as answer:
                if answer.status == 200:
                    return proc
        except (urllib.error.URLError, ConnectionError, TimeoutError):
            pass
        time.sleep(0.2)
    proc.terminate()
    raise RuntimeError(f"TARQAPI did not answer on port {port} within 30 s")


def stop(proc, name):
    if proc is None or proc.poll() is not None:
        return
    proc.send_signal(signal.SIGTERM)
    try:
        proc.wait(timeout=5)
    except subprocess.TimeoutExpired:
        log(f"{name} did not stop within 5 s; killing it")
        proc.kill()
        proc.wait()


def print_folios(manifest, port, mail_dir, secret):
    names = {
        "facturable": "se facturan (una vez cada una)",
        "publico-general": "a nombre de Público en General: pide el RFC (p. ej. GOMA800101AB1)",
        "cancelada": "cancelada",
        "facturada": "ya facturada",
        "sin-codigo-postal": "cliente sin código postal",
        "sin-calle": "cliente sin calle",
    }
    folios = manifest["empresas"][0]["folios"]
    print()
    print(f"  El kiosco está en   http://localhost:{port}/")
    print(f"  Alta de un kiosco   http://<esta máquina>:{port}/#alta={secret}")
    print("                      (este equipo no la necesita: cuenta como kiosco)")
    print(f"  Empresa             {manifest['empresas'][0]['nombre']}")
    print("  Folios para probar:")
    for caso, texto in names.items():
        if caso in folios:
            print(f"    {', '.join(folios[caso][:4]):<24} {texto}")
    print(f"  Los correos llegan a {mail_dir}")
    print("  Ctrl+C lo detiene todo.")
    print(flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True)
    parser.add_argument("--service", required=True)
    parser.add_argument("--data", required=True)
    parser.add_argument("--port", type=int, default=8080)
    args = parser.parse_args()
    # A `kill` or a closed terminal stops everything as Ctrl+C does.
    signal.signal(signal.SIGTERM, signal.default_int_handler)
    signal.signal(signal.SIGHUP, signal.default_int_handler)
    build, service_dir, data = (os.path.abspath(p) for p in (args.build, args.service, args.data))

    erp_dir = os.path.join(data, "erp")
    registry = os.path.join(data, "registry")
    mail_dir = os.path.join(data, "correo")
    log(f"sample ERP in {erp_dir}")
    shutil.rmtree(erp_dir, ignore_errors=True)  # a fresh sample: every note invoiceable again
    manifest = generate_sample(build, erp_dir)
    install_promos(service_dir)
    log("registering the ERP automation stand-in")
    register_standin(build, registry)
    sink, smtp_port = start_sink(mail_dir)
    service = None
    try:
        port = free_port(args.port)
        config = write_config(service_dir, port, manifest, smtp_port,
                              protect_password(build, SMTP_PASSWORD))
        secret = enroll_kiosk(config, "Kiosco de prueba")
        log(f"SMTP sink on 127.0.0.1:{smtp_port}; starting TARQAPI on port {port}")
        service = start_service(service_dir, port, service_env(service_dir, registry))
        print_folios(manifest, port, mail_dir, secret)
        service.wait()
        log(f"TARQAPI ended with status {service.returncode}")
        return service.returncode
    except KeyboardInterrupt:
        print()
        log("stopping")
        return 0
    finally:
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):  # a second Ctrl+C waits too
            signal.signal(sig, signal.SIG_IGN)
        stop(service, "TARQAPI")
        stop(sink, "the SMTP sink")


if __name__ == "__main__":
    sys.exit(main())
