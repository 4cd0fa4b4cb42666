#!/usr/bin/python3
"""Start-up time, idle memory, and the memory one hostile client can make the service hold.

    /usr/bin/python3 bench/footprint_bench.py [--build build/release] [--starts 10]
                                              [--connections 256]

Installs the build into a temporary folder with a sample ERP company, as bench/http_bench.py does.

- start: `TARQAPI run` is started --starts times; each time, the time from starting the program
  until its port accepts a connection. Prints the median (goal: 20 ms or less).
- idle: the resident memory of the service once it answers, after one hello (goal: 6 MB or less).
- one client: from one address, --connections connections each try to make the service hold as
  much as they can: bodies declared 16 MiB and sent as fast as taken, chunked bodies, and headers
  of nearly 1 MiB; and bodies that stop after a byte, holding their connections. Prints the service's peak resident memory (VmHWM) after each attack, and checks
  that hello still answers on a fresh connection from another address (goal: a few tens of MB).
"""

import argparse
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(REPO, "tools"))
import kiosk_demo  # noqa: E402  (sample company, config.json and start-up helpers)

HELLO = "/tarqapi/v1/hello"
POST = b"POST /tarqapi/v1/nota/facturar HTTP/1.1\r\nHost: bench\r\n"


def status_kb(pid, key):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    raise KeyError(key)


def hello_from(port, address):
    """True when hello answers within 5 s on a new connection from `address`."""
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=5,
                                      source_address=(address, 0)) as s:
            s.sendall(b"GET " + HELLO.encode() +
                      b" HTTP/1.1\r\nHost: bench\r\nConnection: close\r\n\r\n")
            data = b""
            while chunk := s.recv(4096):
                data += chunk
        return data.startswith(b"HTTP/1.1 200")
    except OSError:
        return False


def time_start(service, port, env):
    """Seconds from starting `TARQAPI run` until its port accepts a connection."""
    exe = os.path.join(service, "TARQAPI")
    t0 = time.perf_counter()
    proc = subprocess.Popen([exe, "run"], cwd=service, env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        while True:
            try:
                socket.create_connection(("127.0.0.1", port), timeout=1).close()
                return time.perf_counter() - t0
            except OSError:
                if proc.poll() is not None:
                    raise RuntimeError(f"TARQAPI ended with status {proc.returncode}")
                if time.perf_counter() - t0 > 30:
                    raise RuntimeError("TARQAPI did not listen within 30 s")
                time.sleep(0.0005)
    finally:
        kiosk_demo.stop(proc, "TARQAPI")


def open_all(port, count, first):
    conns = []
    for _ in range(count):
        s = socket.create_connection(("127.0.0.1", port), timeout=5)
        s.setblocking(False)
        try:
            s.send(first)
        except OSError:
            pass
        conns.append(s)
    return conns


def push(conns, piece, seconds):
    """Sends `piece` on every connection for `seconds`, as fast as each takes it."""
    if not piece:
        time.sleep(seconds)
    deadline = time.monotonic() + seconds
    live = list(conns)
    while piece and live and time.monotonic() < deadline:
        sent_any = False
        for s in list(live):
            try:
                if s.send(piece) > 0:
                    sent_any = True
            except BlockingIOError:
                pass
            except OSError:
                live.remove(s)
        if not sent_any:
            time.sleep(0.01)


def attack(name, pid, port, count, first, piece, seconds):
    with open(f"/proc/{pid}/clear_refs", "w") as f:
        f.write("5")  # the peak starts again from what is resident now
    conns = open_all(port, count, first)
    try:
        push(conns, piece, seconds)
        ok = hello_from(port, "127.0.0.2")
        print(f"one client: {name}: peak RSS {status_kb(pid, 'VmHWM') // 1024} MB; "
              f"another client's hello answers: {ok}", flush=True)
    finally:
        for s in conns:
            s.close()
    time.sleep(0.5)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(REPO, "build", "release"))
    parser.add_argument("--starts", type=int, default=10)
    parser.add_argument("--connections", type=int, default=256)
    parser.add_argument("--seconds", type=float, default=5)
    args = parser.parse_args()

    tmp = tempfile.mkdtemp(prefix="tarq-footprint-")
    proc = None
    try:
        service, port, _, env = kiosk_demo.install_sample_service(args.build, tmp)

        times = [time_start(service, port, env) * 1000 for _ in range(args.starts)]
        median = statistics.median(times)
        print(f"start to listening: {' '.join(f'{t:.1f}' for t in times)} ms; "
              f"median {median:.1f} ms (goal <= 20)", flush=True)

        log = open(os.path.join(tmp, "tarqapi.out"), "w")
        proc = kiosk_demo.start_service(service, port, env, stdout=log)
        hello_from(port, "127.0.0.1")
        time.sleep(0.5)
        idle = status_kb(proc.pid, "VmRSS") / 1024
        print(f"idle: RSS {idle:.1f} MB (goal <= 6)", flush=True)

        n = args.connections
        attack("declared bodies of 16 MiB", proc.pid, port, n,
               POST + b"Content-Length: 16777216\r\n\r\n", b"b" * 65536, args.seconds)
        attack("chunked bodies", proc.pid, port, n, POST + b"Transfer-Encoding: chunked\r\n\r\n",
               b"10000\r\n" + b"c" * 65536 + b"\r\n", args.seconds)
        attack("bodies that stop after a byte", proc.pid, port, n,
               POST + b"Content-Length: 100\r\n\r\nx", b"", 1)
        attack("headers of nearly 1 MiB", proc.pid, port, n,
               b"GET " + HELLO.encode() + b" HTTP/1.1\r\nHost: bench\r\n",
               b"X-Pad: " + b"p" * 60000 + b"\r\n", args.seconds)
    finally:
        if proc:
            kiosk_demo.stop(proc, "TARQAPI")
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
