"""The service spine through the real binary: verbs, service log, configuration, start-up,
the cleanup of the files directory, and the routes, static folders and middleware."""
import os
import re
import resource
import shutil
import signal
import socket
import stat
import subprocess
import time
from pathlib import Path

import pytest

from tarqtest import Service, free_port, install_folder, write_config

CORS = {
    "access-control-allow-origin": "*",
    "access-control-allow-headers": "Origin, auth, Content-Type, Accept",
    "access-control-allow-methods": "POST, GET, OPTIONS",
    "connection": "keep-alive",
}
LOG_LINE = re.compile(r"^\[TARQapi\]\d{4}/\d\d/\d\d \d\d:\d\d:\d\d ")


@pytest.fixture(scope="module")
def served(tmp_path_factory):
    """One running service over an installed folder with a page, static files and promos."""
    folder = install_folder(tmp_path_factory.mktemp("svc") / "tarq")
    pub = folder / "public"
    (pub / "index.html").write_text(
        "<html><!-- a comment --><body>Kiosco<script>// note\nvar a = 1;</script></body></html>")
    (pub / "css").mkdir(exist_ok=True)
    (pub / "css" / "kiosk.css").write_text("body{}")
    (folder / "promos" / "uno.png").write_bytes(b"\x89PNG\r\n\x1a\n")
    (folder / "promos" / "sub").mkdir()
    port = free_port()
    write_config(folder, port=str(port), dirempresa=str(folder))
    with Service(folder, port=port) as svc:
        svc.wait_listening()
        (folder / "files" / "F1.pdf").write_bytes(b"%PDF-1.4 test")
        yield svc


ROUTE_CASES = [
    # method, path, status, body (None: not checked), content type prefix, location
    ("GET", "/tarqapi/v1/hello", 200, b'{"msg":"Hello TARQAPI"}', "application/json; charset=utf-8", None),
    ("GET", "/tarqapi/v1/hello/", 301, None, None, "/tarqapi/v1/hello"),
    ("POST", "/tarqapi/v1/nota/facturar/", 307, None, None, "/tarqapi/v1/nota/facturar"),
    ("PUT", "/tarqapi/v1/cia", 404, b"404 page not found", "text/plain", None),
    ("OPTIONS", "/no/such/route", 200, b"", None, None),
    ("OPTIONS", "/tarqapi/v1/cia", 200, b"", None, None),
    ("GET", "/files", 301, None, None, "/files/"),
    ("GET", "/files/", 404, b"<pre>\n</pre>\n", "text/html; charset=utf-8", None),  # no listing
    ("GET", "/files/F1.pdf", 200, b"%PDF-1.4 test", "application/pdf", None),
    ("GET", "/css/", 404, b"<pre>\n</pre>\n", "text/html; charset=utf-8", None),
    ("GET", "/css/kiosk.css", 200, b"body{}", "text/css", None),
    ("GET", "/css/missing.css", 404, b"", None, None),
    ("GET", "/index.html", 404, b"404 page not found", "text/plain", None),
    ("HEAD", "/", 404, b"", None, None),
    ("GET", "/tarqapi/v1/promos/", 200,
     b'<pre>\n<a href="sub/">sub/</a>\n<a href="uno.png">uno.png</a>\n</pre>\n', "text/html", None),
    ("GET", "/tarqapi/v1/promos/uno.png", 200, b"\x89PNG\r\n\x1a\n", "image/png", None),
    ("GET", "/files/../TARQapi.log", 404, None, None, None),
]


@pytest.mark.parametrize("method,path,status,body,ctype,location", ROUTE_CASES)
def test_routes(served, method, path, status, body, ctype, location):
    got_status, headers, got_body = served.request(method, path)
    assert got_status == status
    for name, value in CORS.items():
        assert headers.get(name) == value, name
    if body is not None:
        assert got_body == body
    if ctype is not None:
        assert headers.get("content-type", "").startswith(ctype)
    if location is not None:
        assert headers.get("location") == location


def test_page_is_rendered_without_comments(served):
    status, headers, body = served.request("GET", "/")
    assert status == 200
    assert headers["content-type"] == "text/html; charset=utf-8"
    assert b"a comment" not in body and b"// note" not in body
    assert b"Kiosco" in body and b"var a = 1;" in body


def test_promotions_list_follows_the_folder(served):
    status, _, body = served.request("GET", "/tarqapi/v1/list-promos")
    assert status == 200
    names = sorted(__import__("json").loads(body)["names"])
    assert names == ["sub", "uno.png"]


def test_startup_lines_and_cleanup_of_files(tmp_path):
    folder = install_folder(tmp_path / "tarq")
    files = folder / "files"
    (files / "old.pdf").write_text("x")
    (files / "empty").mkdir()
    (files / "full").mkdir()
    (files / "full" / "keep.xml").write_text("x")
    port = free_port()
    write_config(folder, port=str(port), dirempresa=str(tmp_path))
    with Service(folder, port=port) as svc:
        svc.wait_listening()
        time.sleep(0.3)
        assert sorted(p.name for p in files.iterdir()) == ["full"]
        assert (files / "full" / "keep.xml").exists()
        out, err = svc.stop()
    assert out.startswith("\tTARQ api SERVICIO WEB\nDirectorios leidos OK\n"
                          "Configuración leida OK\nOLE inicializado OK\n")
    assert re.search(r"^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d Evaluando Entorno$", err, re.M)
    assert re.search(r" Aplicando Entorno de Produccion$", err, re.M)


def test_the_descriptor_limit_is_raised_at_start(tmp_path):
    """A low soft limit (systemd gives 1024) is raised to the hard one: room for connections."""
    folder = install_folder(tmp_path / "tarq")
    port = free_port()
    write_config(folder, port=str(port), dirempresa=str(tmp_path))
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    low = min(256, hard)
    resource.setrlimit(resource.RLIMIT_NOFILE, (low, hard))
    try:
        svc = Service(folder, port=port)
    finally:
        resource.setrlimit(resource.RLIMIT_NOFILE, (soft, hard))
    with svc:
        svc.wait_listening()
        limits = Path(f"/proc/{svc.proc.pid}/limits").read_text()
        svc.stop()
    line = next(l for l in limits.splitlines() if l.startswith("Max open files"))
    most = "unlimited" if hard == resource.RLIM_INFINITY else str(hard)
    assert line.split()[3:5] == [most, most], line


BAD_CONFIGS = [
    # file content (None: no file, "/": a folder of that name), what is wrong
    (None, "No such file or directory"),
    ("/", "es una carpeta, no un archivo"),
    ("", "está vacío"),
    ("{", "[json.exception.parse_error.101] parse error at line 1, column 2: syntax error "
          "while parsing object key - unexpected end of input; expected string literal"),
    ("null", 'falta el puerto ("port")'),
    ("[1,2,3]", "json: cannot unmarshal array into Config"),
    ("{}", 'falta el puerto ("port")'),  # what setup.exe lays down for TarqConfig
    ('{"port":8080}', "json: cannot unmarshal number into field Config.port of type string"),
    ('{"port":null}', 'falta el puerto ("port")'),
    ('{"port":""}', 'falta el puerto ("port")'),
    ('{"port":"0"}', 'el puerto ("port") "0" no es un número de 1 a 65535'),
    ('{"port":"70000"}', 'el puerto ("port") "70000" no es un número de 1 a 65535'),
    ('{"port":"8080"}', 'falta la carpeta de la empresa ("dirempresa")'),
]


def start_refused(svc):
    code = svc.proc.wait(timeout=20)
    out, err = svc.stop()
    return code, out, err, svc.log()


@pytest.mark.parametrize("content,what", BAD_CONFIGS,
                         ids=[str(c) for c, _ in BAD_CONFIGS])
def test_an_unusable_config_stops_start_up_with_one_line(tmp_path, content, what):
    """The service does not start on a configuration it cannot listen with: one line in the log
    and on standard error names the file and the fault, and the exit status is not 0."""
    folder = install_folder(tmp_path / "tarq")
    if content == "/":
        (folder / "config.json").mkdir()
    elif content is not None:
        (folder / "config.json").write_text(content)
    code, out, err, log = start_refused(Service(folder))
    line = f"No se puede iniciar: {folder / 'config.json'}: {what}"
    assert code == 1
    lines = log.splitlines()
    assert len(lines) == 1 and LOG_LINE.match(lines[0]), lines
    assert lines[0][len("[TARQapi]2026/01/01 00:00:00 "):] == line
    assert err.splitlines()[-1] == line
    assert out == "\tTARQ api SERVICIO WEB\nDirectorios leidos OK\n"


def test_under_systemd_an_unusable_config_ends_the_service_with_a_failure(tmp_path):
    folder = install_folder(tmp_path / "tarq")
    (folder / "config.json").write_text("{}")
    sock_path = str(tmp_path / "notify.sock")
    with socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM) as notify:
        notify.bind(sock_path)
        code, _, _, log = start_refused(Service(folder, verb=None,
                                                env={"NOTIFY_SOCKET": sock_path}))
    # The status the unit names in RestartPreventExitStatus: systemd leaves the service failed,
    # with this reason in "systemctl status", instead of restarting it every 5 s.
    assert code == 78
    assert 'falta el puerto ("port")' in log


def test_under_systemd_a_port_in_use_ends_the_service_with_a_failure_to_restart(tmp_path):
    folder = install_folder(tmp_path / "tarq")
    sock_path = str(tmp_path / "notify.sock")
    with socket.socket() as taken, socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM) as notify:
        taken.bind(("0.0.0.0", 0))
        taken.listen()
        notify.bind(sock_path)
        port = taken.getsockname()[1]
        write_config(folder, port=str(port), dirempresa=str(tmp_path))
        code, _, _, log = start_refused(Service(folder, verb=None, env={
            "NOTIFY_SOCKET": sock_path, "TARQ_BIND_WAIT_SECONDS": "0"}))
    assert code == 1  # restarted by Restart=on-failure: the port may be free by then
    assert "address already in use" in log


def test_cannot_listen_ends_run_with_a_failure(tmp_path):
    folder = install_folder(tmp_path / "tarq")
    with socket.socket() as taken:
        taken.bind(("0.0.0.0", 0))
        taken.listen()
        port = taken.getsockname()[1]
        write_config(folder, port=str(port), dirempresa=str(tmp_path))
        code, _, err, log = start_refused(Service(folder, port=port,
                                                  env={"TARQ_BIND_WAIT_SECONDS": "1"}))
    assert code == 1
    assert "address already in use" in log and "address already in use" in err


def test_a_port_still_in_use_at_start_is_tried_again_until_it_is_free(tmp_path):
    """A restart finds the port held for a while (on Windows by the connections the former
    process accepted): the service tries again every second, says so once, and then serves."""
    folder = install_folder(tmp_path / "tarq")
    taken = socket.socket()
    taken.bind(("0.0.0.0", 0))
    taken.listen()
    port = taken.getsockname()[1]
    write_config(folder, port=str(port), dirempresa=str(tmp_path))
    with Service(folder, port=port, env={"TARQ_BIND_WAIT_SECONDS": "60"}) as svc:
        wait_for_text = time.time() + 20
        while "se reintentará" not in svc.log() and time.time() < wait_for_text:
            time.sleep(0.1)
        time.sleep(1.5)  # a try or two more while the port is held
        taken.close()
        svc.wait_listening()
        status, _, _ = svc.request("GET", "/tarqapi/v1/hello")
        log = svc.log()
    assert status == 200
    assert log.count("se reintentará cada segundo durante 60 s") == 1
    assert "address already in use" in log


@pytest.mark.parametrize("wait", ["", "-1", "3601", "1s"])
def test_a_bad_bind_wait_ends_run_with_a_failure(tmp_path, wait):
    folder = install_folder(tmp_path / "tarq")
    port = free_port()
    write_config(folder, port=str(port), dirempresa=str(tmp_path))
    code, _, err, log = start_refused(Service(folder, port=port,
                                              env={"TARQ_BIND_WAIT_SECONDS": wait}))
    assert code == 1
    assert f'TARQ_BIND_WAIT_SECONDS: "{wait}"' in log and f'TARQ_BIND_WAIT_SECONDS: "{wait}"' in err


@pytest.mark.parametrize("allow", [" , ", "10.0.0.0/33"])
def test_a_bad_allow_list_ends_run_with_a_failure(tmp_path, allow):
    folder = install_folder(tmp_path / "tarq")
    port = free_port()
    write_config(folder, port=str(port), dirempresa=str(tmp_path))
    code, _, err, log = start_refused(Service(folder, port=port, env={"TARQ_ALLOW_FROM": allow}))
    assert code == 1
    assert f'TARQ_ALLOW_FROM: "{allow}"' in log and f'TARQ_ALLOW_FROM: "{allow}"' in err


def test_development_host_serves_the_public_folder_beside_the_root(tmp_path):
    root = tmp_path / "dev" / "root"
    (root / "files").mkdir(parents=True)
    (tmp_path / "dev" / "public").mkdir()
    (tmp_path / "dev" / "public" / "index.html").write_text("<p>desarrollo</p>")
    folder = install_folder(tmp_path / "tarq")
    port = free_port()
    write_config(root, port=str(port), dirempresa=str(tmp_path))  # found in the working directory of the test
    host = socket.gethostname()
    env = {"TARQ_DEV_HOST": host, "TARQ_DEV_ROOT": str(root)}
    # The working directory is not changed on the development host: start in the root.
    svc = Service(folder, env=env, port=port, cwd=root)
    svc.wait_listening()
    status, _, body = svc.request("GET", "/")
    _, err = svc.stop()
    assert status == 200 and body == b"<p>desarrollo</p>"
    assert "Aplicando Entorno de Desarrollo - " + host.upper() in err


# --- verbs against a fake systemctl -------------------------------------------------------

FAKE_SYSTEMCTL = """#!/bin/sh
echo "$*" >> "$FAKE_DIR/calls"
case "$1" in
  is-active) cat "$FAKE_DIR/state" 2>/dev/null || echo inactive; exit 0 ;;
  stop) echo inactive > "$FAKE_DIR/state" ;;
  start) echo active > "$FAKE_DIR/state" ;;
esac
exit 0
"""


@pytest.fixture
def fake_manager(tmp_path):
    fake = tmp_path / "fake"
    (fake / "units").mkdir(parents=True)
    script = fake / "systemctl"
    script.write_text(FAKE_SYSTEMCTL)
    script.chmod(script.stat().st_mode | stat.S_IEXEC)
    env = {"TARQ_SYSTEMCTL": str(script), "TARQ_SYSTEMD_UNIT_DIR": str(fake / "units"),
           "TARQ_REGISTRY_ROOT": str(fake / "registry"), "FAKE_DIR": str(fake)}
    folder = install_folder(tmp_path / "tarq")

    def run(verb):
        svc = Service(folder, verb=verb, env=env)
        out, err = svc.stop() if svc.proc.wait(timeout=30) is not None else ("", "")
        return svc.proc.returncode, out, svc.log()

    def calls():
        p = fake / "calls"
        return p.read_text().splitlines() if p.exists() else []

    return run, calls, fake, folder


def test_install_start_stop_uninstall(fake_manager):
    run, calls, fake, folder = fake_manager
    code, out, log = run("install")
    assert (code, out, log) == (0, 'Servcio "TARQ api" Instalado.\n', "")
    unit = (fake / "units" / "TARQAPI.service").read_text()
    assert "Description=Servidor TARQ api" in unit
    assert f"ExecStart={folder / 'TARQAPI'}" in unit
    assert "Type=notify" in unit and "WantedBy=multi-user.target" in unit
    # A crashed service is started again after a short pause; one that refused its
    # configuration (exit status 78) is not: it would refuse again every 5 s.
    assert "\nRestart=on-failure\n" in unit and "\nRestartSec=5\n" in unit
    assert "\nRestartPreventExitStatus=78\n" in unit
    assert "\nLimitNOFILE=65536\n" in unit
    source = fake / "registry" / "HKEY_LOCAL_MACHINE" / "SYSTEM" / "CurrentControlSet" / \
        "Services" / "EventLog" / "Application" / "TARQAPI"
    assert (source / "CustomSource").read_text() == "1"
    assert (source / "TypesSupported").read_text() == "7"
    assert (source / "EventMessageFile").read_text() == "%SystemRoot%\\System32\\EventCreate.exe"
    assert calls() == ["daemon-reload", "enable TARQAPI"]

    code, out, log = run("install")
    assert out == "" and code == 0
    assert log.endswith("Error al instalar: service TARQAPI already exists\n")

    assert run("start")[1] == 'Servicio "TARQ api" Iniciado.\n'
    assert "start --no-block TARQAPI" in calls()
    assert run("stop")[1] == 'Servicio "TARQ api" detenido.\n'
    assert "stop --no-block TARQAPI" in calls()

    code, out, log = run("stop")
    assert out == "" and "Error al denetener: The service has not been started." in log

    code, out, log = run("uninstall")
    assert out == 'Servicio "TARQ api" Removido.\n'
    assert "Servicio removido correctamente\n" in log
    assert not (fake / "units" / "TARQAPI.service").exists() and not source.exists()
    code, out, log = run("uninstall")
    assert out == "" and log.endswith("Error al Desinstalar: service TARQAPI is not installed\n")


def test_install_with_a_taken_event_source_removes_the_service(fake_manager):
    run, calls, fake, _ = fake_manager
    source = fake / "registry" / "HKEY_LOCAL_MACHINE" / "SYSTEM" / "CurrentControlSet" / \
        "Services" / "EventLog" / "Application" / "TARQAPI"
    source.mkdir(parents=True)
    code, out, log = run("install")
    assert (code, out) == (0, "")
    assert "Error al instalar: InstallAsEventCreate() failed:" in log
    assert not (fake / "units" / "TARQAPI.service").exists()


@pytest.mark.parametrize("name", ["tarq%h", "tarq$USER ${HOME}", 'k"i\\o%sk'])
def test_install_path_reaches_systemd_unchanged(tmp_path, name):
    """systemd's own reading of the unit finds the program whatever the install path holds."""
    analyze = shutil.which("systemd-analyze")
    if analyze is None:
        pytest.skip("systemd-analyze is not installed")
    fake = tmp_path / "fake"
    (fake / "units").mkdir(parents=True)
    script = fake / "systemctl"
    script.write_text("#!/bin/sh\nexit 0\n")
    script.chmod(0o755)
    folder = install_folder(tmp_path / name)
    env = {"TARQ_SYSTEMCTL": str(script), "TARQ_SYSTEMD_UNIT_DIR": str(fake / "units"),
           "TARQ_REGISTRY_ROOT": str(fake / "registry")}
    svc = Service(folder, verb="install", env=env)
    assert svc.proc.wait(timeout=30) == 0
    out, _ = svc.stop()
    assert out == 'Servcio "TARQ api" Instalado.\n', svc.log()
    check = subprocess.run([analyze, "verify", str(fake / "units" / "TARQAPI.service")],
                           capture_output=True, text=True, timeout=60)
    assert "is not executable" not in check.stderr, check.stderr


@pytest.mark.parametrize("verb", ["Install", "help", "-h"])
def test_unknown_verbs_do_nothing(fake_manager, verb):
    run, calls, _, _ = fake_manager
    assert run(verb) == (0, "", "")
    assert calls() == []


def test_service_log_is_created_under_the_process_umask(tmp_path):
    folder = install_folder(tmp_path / "tarq")
    old = os.umask(0o022)
    try:
        svc = Service(folder, verb="help")
        assert svc.proc.wait(timeout=30) == 0
        svc.stop()
    finally:
        os.umask(old)
    assert stat.S_IMODE((folder / "TARQapi.log").stat().st_mode) == 0o644


@pytest.mark.parametrize("key", ["", "k" * 257])
@pytest.mark.parametrize("program", ["TARQAPI", "TarqConfig"])
def test_a_password_key_rc4_cannot_take_is_refused_at_start(tmp_path, program, key):
    folder = install_folder(tmp_path / "tarq")
    env = dict(os.environ, TARQ_PASSWORD_KEY=key, TARQ_CONFIG_BROWSER="none",
               TARQ_REGISTRY_ROOT=str(tmp_path / "registry"))
    env.pop("NOTIFY_SOCKET", None)
    run = subprocess.run([str(folder / program), "run"], cwd="/", env=env, capture_output=True,
                         text=True, timeout=30, stdin=subprocess.DEVNULL)
    why = f"(TARQ_PASSWORD_KEY) debe tener de 1 a 256 bytes; tiene {len(key)}."
    assert run.returncode != 0
    assert why in run.stderr
    if program == "TARQAPI":
        assert why in (folder / "TARQapi.log").read_text()
        assert "SERVICIO WEB" not in run.stdout


def test_no_verb_without_console_or_manager_reports_the_reason(fake_manager):
    run, _, _, _ = fake_manager
    code, out, log = run(None)
    assert code == 0
    assert out == "The service process could not connect to the service controller.\n"
    assert log.endswith("The service process could not connect to the service controller.\n")


def test_interactive_run_ends_on_ctrl_c(tmp_path):
    import pty
    folder = install_folder(tmp_path / "tarq")
    port = free_port()
    write_config(folder, port=str(port), dirempresa=str(tmp_path))
    master, slave = pty.openpty()
    svc = Service(folder, verb=None, port=port, stdin=slave)
    os.close(slave)
    svc.wait_listening()
    svc.proc.send_signal(signal.SIGINT)
    code = svc.proc.wait(timeout=10)
    _, err = svc.stop()
    os.close(master)
    assert code == 0
    assert re.search(r"^I: \d\d:\d\d:\d\d Servicio detenido$", err, re.M)
    assert re.search(r"^I: \d\d:\d\d:\d\d Stopping$", err, re.M)
    assert svc.log().endswith("\t Servicio detenido\n")


def test_under_systemd_notifies_ready_and_stopping(tmp_path):
    folder = install_folder(tmp_path / "tarq")
    port = free_port()
    write_config(folder, port=str(port), dirempresa=str(tmp_path))
    sock_path = str(tmp_path / "notify.sock")
    with socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM) as notify:
        notify.bind(sock_path)
        notify.settimeout(20)
        svc = Service(folder, verb=None, port=port, env={"NOTIFY_SOCKET": sock_path})
        messages = []
        while not any("READY=1" in m for m in messages):
            messages.append(notify.recv(4096).decode())
        svc.wait_listening()
        svc.proc.send_signal(signal.SIGTERM)
        while not any("STOPPING=1" in m for m in messages):
            messages.append(notify.recv(4096).decode())
        assert svc.proc.wait(timeout=10) == 0
        svc.stop()
    assert svc.log().endswith("\t Servicio detenido\n")


def test_missing_promotions_folder_is_a_500_and_the_service_goes_on(served):
    promos = served.folder / "promos"
    promos.rename(served.folder / "promos.away")
    try:
        status, _, body = served.request("GET", "/tarqapi/v1/list-promos")
        assert (status, body) == (500, b"")
    finally:
        (served.folder / "promos.away").rename(promos)
    assert served.request("GET", "/tarqapi/v1/hello")[0] == 200
