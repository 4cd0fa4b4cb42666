#!/usr/bin/python3
"""Reads beside a saturated ERP: GET hello, /cia and a note lookup, timed first with the ERP
idle, then with every ERP slot busy and --queued invoicings waiting for their turn.

    /usr/bin/python3 bench/erp_saturation_bench.py [--build build/release] [--queued 100]
                                                   [--requests 200] [--erp-calls 4]

Installs the build into a temporary folder with the sample company, and registers as the ERP a
fake automation server (tests/service/gated_erp.py) that holds every call until it is released.
TARQAPI runs with TARQ_ERP_CALLS=--erp-calls and the default worker pool. Each read goes on a
fresh connection, one after another; the figures are the median, the 99th percentile and the
slowest, idle and saturated, with the ratio of the medians (goal: about 1, and never waiting for
the ERP). Then the ERP is released and the time until every invoicing has answered is printed.
"""

import argparse
import http.client
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(REPO, "tools"))
import kiosk_demo  # noqa: E402  (sample company, config.json and start-up helpers)

GATED_ERP = os.path.join(REPO, "tests", "service", "gated_erp.py")
CLSID = "{6B1C2D3E-0000-4000-8000-00000000AB01}"


def register_gated_erp(registry, gate):
    """Registers the gated fake as the class "tarq.application"."""
    for key, value in [("HKEY_CLASSES_ROOT/tarq.application/CLSID", CLSID),
                       (f"HKEY_CLASSES_ROOT/CLSID/{CLSID}/LocalServer32",
                        f"/usr/bin/python3 {GATED_ERP} {gate}")]:
        os.makedirs(os.path.join(registry, key), exist_ok=True)
        with open(os.path.join(registry, key, "@"), "w") as f:
            f.write(value)


def inside_the_erp(tmp):
    return sum(1 for name in os.listdir(tmp) if name.startswith("gate.waiting."))


def timed_get(port, path):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=120)
    try:
        start = time.perf_counter()
        conn.request("GET", path)
        answer = conn.getresponse()
        answer.read()
        elapsed = time.perf_counter() - start
    finally:
        conn.close()
    if answer.status != 200:
        raise RuntimeError(f"GET {path} answered {answer.status}")
    return elapsed


def figures(port, paths, count):
    """{path: (median, p99, max) in seconds}, the paths taken in turns."""
    times = {path: [] for path in paths}
    for _ in range(count):
        for path in paths:
            times[path].append(timed_get(port, path))
    return {path: (statistics.median(t), statistics.quantiles(t, n=100)[98], max(t))
            for path, t in times.items()}


def show(label, result):
    print(label)
    for path, (median, p99, slowest) in result.items():
        print(f"  {path:<28} median {median * 1000:8.2f} ms   p99 {p99 * 1000:8.2f} ms   "
              f"max {slowest * 1000:8.2f} ms", flush=True)


def send_invoicing(port):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=600)
    conn.request("POST", "/tarqapi/v1/nota/facturar", body=b"{}",
                 headers={"Content-Type": "application/json"})
    return conn


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(REPO, "build", "release"))
    parser.add_argument("--queued", type=int, default=100)
    parser.add_argument("--requests", type=int, default=200)
    parser.add_argument("--erp-calls", type=int, default=4)
    args = parser.parse_args()

    tmp = tempfile.mkdtemp(prefix="tarq-erp-bench-")
    service = os.path.join(tmp, "tarq")
    gate = os.path.join(tmp, "gate")
    proc = None
    invoicings = []
    try:
        subprocess.run(["cmake", "--install", args.build, "--prefix", service], check=True,
                       stdout=subprocess.DEVNULL)
        manifest = kiosk_demo.generate_sample(args.build, os.path.join(tmp, "erp"))
        folio = manifest["empresas"][0]["folios"]["facturable"][0]
        paths = ["/tarqapi/v1/hello", "/tarqapi/v1/cia", f"/tarqapi/v1/nota/{folio}"]
        registry = os.path.join(tmp, "registry")
        register_gated_erp(registry, gate)
        port = kiosk_demo.free_port()
        kiosk_demo.write_config(service, port, manifest, kiosk_demo.free_port(), "")
        env = kiosk_demo.service_env(service, registry)
        env["TARQ_ERP_CALLS"] = str(args.erp_calls)
        log = open(os.path.join(tmp, "tarqapi.out"), "w")
        proc = kiosk_demo.start_service(service, port, env, stdout=log)

        idle = figures(port, paths, args.requests)
        show(f"ERP idle, {args.requests} of each read:", idle)

        for _ in range(args.erp_calls + args.queued):
            invoicings.append(send_invoicing(port))
        deadline = time.monotonic() + 60
        while inside_the_erp(tmp) < args.erp_calls:
            if time.monotonic() > deadline:
                raise RuntimeError("the invoicings did not reach the ERP")
            time.sleep(0.02)
        busy = figures(port, paths, args.requests)
        show(f"every ERP slot busy ({args.erp_calls}) and {args.queued} invoicings queued:", busy)
        at_erp = inside_the_erp(tmp)
        print(f"calls at the ERP while reading: {at_erp} (limit {args.erp_calls})")
        for path in paths:
            print(f"  {path:<28} saturated / idle median: {busy[path][0] / idle[path][0]:.2f}")

        start = time.perf_counter()
        open(gate, "w").close()
        statuses = {}
        for conn in invoicings:
            answer = conn.getresponse()
            answer.read()
            statuses[answer.status] = statuses.get(answer.status, 0) + 1
        print(f"ERP released: {len(invoicings)} invoicings answered in "
              f"{time.perf_counter() - start:.1f} s, statuses {statuses}")
    finally:
        for conn in invoicings:
            conn.close()
        if proc:
            kiosk_demo.stop(proc, "TARQAPI")
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
