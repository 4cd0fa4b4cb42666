"""Only enrolled kiosks reach the API and the invoice files: requests without the kiosk cookie,
the enrollment with its per-address limit, the cookie's life (a kiosk dropped in config.json is
refused without a restart), requests that pages of other sites make a browser send, and the
machine itself counted as a kiosk only for requests of its own origin."""
import json
import os
import time

import pytest

from company import write_company
from kiosks import new_kiosk, set_kiosks
from tarqtest import Service, free_port, install_folder, write_config

CAJA1, SECRET1 = new_kiosk("Caja 1")
CAJA2, SECRET2 = new_kiosk("Caja 2")
UNAUTHORIZED = b'{"msg":"Kiosco no autorizado"}'


def start(base, env=None, kiosks=(CAJA1, CAJA2)):
    folder = install_folder(base / "tarq")
    company = write_company(base / "empresa")
    port = free_port()
    write_config(folder, port=str(port), dirempresa=str(company))
    set_kiosks(folder, kiosks)
    e = {"ODBCSYSINI": str(folder / "odbc"), "TZ": "UTC"}
    e.update(env or {})
    return Service(folder, port=port, env=e)


@pytest.fixture(scope="module")
def remote(tmp_path_factory):
    """The service with loopback counted as any other address: every request is a stranger's
    unless it carries a cookie."""
    with start(tmp_path_factory.mktemp("remote"), env={"TARQ_LOOPBACK_KIOSK": "0"}) as svc:
        svc.wait_listening()
        (svc.folder / "files" / "F1.pdf").write_bytes(b"%PDF-1.4 test")
        yield svc


def cookie(secret):
    return {"Cookie": f"tarq_kiosco={secret}"}


def enroll(svc, secret, headers=None):
    return svc.request("POST", "/tarqapi/v1/kiosco", body=json.dumps({"clave": secret}),
                       headers={"Content-Type": "application/json", **(headers or {})})


PROTECTED = [
    ("GET", "/tarqapi/v1/clientes"),
    ("GET", "/tarqapi/v1/clientes?buscar="),
    ("GET", "/tarqapi/v1/cliente/7"),
    ("GET", "/tarqapi/v1/nota/123"),
    ("POST", "/tarqapi/v1/nota/facturar"),
    ("GET", "/tarqapi/v1/articulos/1"),
    ("GET", "/tarqapi/v1/kiosco"),
    ("GET", "/tarqapi/v1/cliente/7/"),       # a redirect tells nothing either
    ("GET", "/tarqapi/v1/%63lientes"),       # the decoded path decides
    ("GET", "/tarqapi/v1/no-such-route"),    # a route added later is protected by default
    ("GET", "/tarqapi/v1"),
]
FILES = ["/files", "/files/", "/files/F1.pdf", "/files/../TARQapi.log"]


@pytest.mark.parametrize("method,path", PROTECTED)
def test_api_without_a_kiosk_cookie_is_refused(remote, method, path):
    for headers in ({}, cookie("0" * 32), cookie(SECRET1 + "0"), {"Cookie": "otra=" + SECRET1}):
        status, h, body = remote.request(method, path, body=b"{}" if method == "POST" else None,
                                         headers=headers)
        assert (status, body) == (401, UNAUTHORIZED), headers
        assert h["content-type"] == "application/json; charset=utf-8"
        assert h["access-control-allow-origin"] == "*"


@pytest.mark.parametrize("path", FILES)
def test_files_without_a_kiosk_cookie_are_refused_plainly(remote, path):
    status, _, body = remote.request("GET", path)
    assert (status, body) == (401, b"")


OPEN = [
    ("GET", "/tarqapi/v1/hello", 200),
    ("GET", "/tarqapi/v1/hello/", 301),
    ("GET", "/tarqapi/v1/cia", 200),
    ("GET", "/tarqapi/v1/list-promos", 200),
    ("GET", "/tarqapi/v1/promos/", 200),
    ("GET", "/", 200),
    ("GET", "/js/app.js", 200),
    ("OPTIONS", "/tarqapi/v1/clientes", 200),
    ("OPTIONS", "/files/F1.pdf", 200),
    ("GET", "/no/such/page", 404),
    ("GET", "/tarqapi/v1/promos/../clientes", 404),  # stays inside the promotions folder
    ("GET", "/tarqapi/v1/promos%2F..%2Fclientes", 404),
]


@pytest.mark.parametrize("method,path,status", OPEN)
def test_open_routes_answer_as_before(remote, method, path, status):
    got, _, _ = remote.request(method, path)
    assert got == status


def test_an_enrolled_kiosk_gets_what_it_got_before(remote):
    status, headers, body = enroll(remote, SECRET1)
    assert (status, body) == (200, '{"nombre":"Caja 1"}'.encode())
    parts = [p.strip() for p in headers["set-cookie"].split(";")]
    assert parts[0] == f"tarq_kiosco={SECRET1}"
    assert {"HttpOnly", "SameSite=Strict", "Path=/"} <= set(parts)
    max_age = [p for p in parts if p.startswith("Max-Age=")]
    assert max_age and int(max_age[0].split("=")[1]) >= 365 * 86400

    status, _, body = remote.request("GET", "/tarqapi/v1/clientes?buscar=7", headers=cookie(SECRET1))
    assert status == 200 and json.loads(body)[0]["numcli"] == "7"
    assert remote.request("GET", "/tarqapi/v1/nota/123", headers=cookie(SECRET2))[0] == 200
    assert remote.request("GET", "/files/F1.pdf", headers=cookie(SECRET1))[2] == b"%PDF-1.4 test"
    # No listing: a kiosk downloads only the names it was given.
    status, _, body = remote.request("GET", "/files/", headers=cookie(SECRET1))
    assert status == 404 and b"F1.pdf" not in body
    status, headers, body = remote.request("GET", "/tarqapi/v1/kiosco", headers=cookie(SECRET2))
    assert (status, body) == (200, '{"nombre":"Caja 2"}'.encode())
    assert headers["set-cookie"].startswith(f"tarq_kiosco={SECRET2};")


def test_a_dropped_kiosk_is_refused_without_a_restart(tmp_path):
    with start(tmp_path, env={"TARQ_LOOPBACK_KIOSK": "0"}) as svc:
        svc.wait_listening()
        assert svc.request("GET", "/tarqapi/v1/cliente/7", headers=cookie(SECRET2))[0] == 200
        set_kiosks(svc.folder, [CAJA1])
        assert svc.request("GET", "/tarqapi/v1/cliente/7", headers=cookie(SECRET2))[0] == 401
        assert svc.request("GET", "/tarqapi/v1/cliente/7", headers=cookie(SECRET1))[0] == 200
        # A file that cannot be read enrolls nobody, until it is mended.
        config = svc.folder / "config.json"
        good = config.read_text()
        config.write_text("{")
        assert svc.request("GET", "/tarqapi/v1/cliente/7", headers=cookie(SECRET1))[0] == 401
        config.write_text(good)
        set_kiosks(svc.folder, [CAJA1, CAJA2])
        assert svc.request("GET", "/tarqapi/v1/cliente/7", headers=cookie(SECRET2))[0] == 200
    assert "no se puede leer config.json" in svc.log()


def test_wrong_secrets_reach_429_and_no_secret_is_written_anywhere(tmp_path):
    with start(tmp_path, env={"TARQ_LOOPBACK_KIOSK": "0"}) as svc:
        svc.wait_listening()
        assert enroll(svc, SECRET2)[0] == 200
        wrong = [enroll(svc, s)[0] for s in ("f" * 32, "", SECRET1.upper(), "x", "0" * 32)]
        assert wrong == [401] * 5
        status, _, body = enroll(svc, SECRET1)  # the right one too, for the rest of the minute
        assert (status, json.loads(body)["msg"]) == (429, "Demasiados intentos; espere un minuto")
        assert svc.request("POST", "/tarqapi/v1/kiosco", body=b"not json")[0] == 429
        # An enrolled kiosk of that address keeps working.
        assert svc.request("GET", "/tarqapi/v1/cliente/7", headers=cookie(SECRET2))[0] == 200
        # A fault's report on standard error shows the request, but not its cookie.
        (svc.folder / "promos").rmdir()
        assert svc.request("GET", "/tarqapi/v1/list-promos", headers=cookie(SECRET2))[0] == 500
        out, err = svc.stop()
    log = svc.log()
    assert log.count("Alta de kiosco rechazada desde 127.0.0.1") == 5
    assert log.count("demasiados intentos desde 127.0.0.1") == 1
    assert 'Alta de kiosco: "Caja 2" desde 127.0.0.1' in log
    assert "panic recovered" in err and "Cookie: *" in err
    for text in (log, out, err):
        for secret in (SECRET1, SECRET2, SECRET1.upper(), "f" * 32):
            assert secret not in text


FOREIGN = [
    {"Origin": "http://evil.example"},
    {"Origin": "null"},
    {"Sec-Fetch-Site": "cross-site"},
    {"Sec-Fetch-Site": "same-site"},  # another port of the same host
]


@pytest.mark.parametrize("headers", FOREIGN)
def test_requests_other_sites_make_a_kiosk_browser_send_are_refused(remote, headers):
    status, _, body = remote.request("POST", "/tarqapi/v1/nota/facturar", body=b"{}",
                                     headers={**cookie(SECRET1), **headers})
    assert (status, json.loads(body)["msg"]) == (403, "Solicitud de otro sitio rechazada")
    assert enroll(remote, SECRET1, headers)[0] == 403
    status, _, body = remote.request("GET", "/tarqapi/v1/nota/123",
                                     headers={**cookie(SECRET1), **headers})
    assert (status, body) == (401, UNAUTHORIZED)


def test_the_kiosk_own_origin_passes(remote):
    own = {"Origin": f"http://127.0.0.1:{remote.port}", "Sec-Fetch-Site": "same-origin"}
    status, _, _ = remote.request("GET", "/tarqapi/v1/nota/123", headers={**cookie(SECRET1), **own})
    assert status == 200
    status, _, _ = remote.request("POST", "/tarqapi/v1/nota/facturar", body=b"{",
                                  headers={**cookie(SECRET1), **own})
    assert status not in (401, 403)


@pytest.fixture(scope="module")
def local(tmp_path_factory):
    """The service as it starts by default: the machine itself counts as a kiosk."""
    with start(tmp_path_factory.mktemp("local")) as svc:
        svc.wait_listening()
        yield svc


LOOPBACK_CASES = [
    # headers of a request from the machine itself, whether it counts as a kiosk
    ({}, True),
    ({"Origin": "http://127.0.0.1:{port}", "Sec-Fetch-Site": "same-origin"}, True),
    ({"Host": "localhost:{port}", "Origin": "http://localhost:{port}"}, True),
    ({"Sec-Fetch-Site": "none"}, True),  # typed into the address bar
    ({"Origin": "https://any.site.example"}, False),  # a page of another site in a browser there
    ({"Origin": "http://127.0.0.1:9"}, False),
    ({"Sec-Fetch-Site": "cross-site"}, False),
    # a site whose name was pointed at 127.0.0.1, calling from its own page
    ({"Host": "rebind.example:{port}", "Origin": "http://rebind.example:{port}"}, False),
    ({"Host": "127.0.0.1.rebind.example:{port}"}, False),
]


@pytest.mark.parametrize("headers,kiosk", LOOPBACK_CASES)
def test_loopback_counts_as_a_kiosk_only_for_its_own_origin(local, headers, kiosk):
    h = {k: v.format(port=local.port) for k, v in headers.items()}
    status, _, _ = local.request("GET", "/tarqapi/v1/clientes", headers=h)
    assert status == (200 if kiosk else 401)
