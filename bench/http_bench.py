#!/usr/bin/python3
"""Throughput and idle connections of the installed TARQAPI, beside nginx answering the same bytes.

    /usr/bin/python3 bench/http_bench.py [--build build/release] [--seconds 5] [--rounds 3]
                                         [--idle 10000]

Installs the build into a temporary folder, writes a sample ERP company, and starts `TARQAPI run`
on it (request log into a file, as under the service manager). nginx (Debian's nginx-light) is
configured in the same temporary folder, on a port of its own, to answer GET
/tarqapi/v1/hello with the same status, headers and body. wrk (2 threads, 64 keep-alive
connections) then runs against TARQAPI and nginx in turns, A B A B..., each run printed, and the
median of the per-round ratios last. `/tarqapi/v1/cia` (a database read of the company record)
is measured beside it.

The idle run opens --idle connections to TARQAPI that each send half a request, checks that hello
still answers on a fresh connection, and prints the service's resident memory and thread count
before and after. Needs an open-file limit above that many connections (raised to the hard
limit here).
"""

import argparse
import os
import re
import resource
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(REPO, "tools"))
import kiosk_demo  # noqa: E402  (sample company, config.json and start-up helpers)

HELLO = "/tarqapi/v1/hello"
NGINX_CONF = """\
worker_processes auto;
pid {tmp}/nginx.pid;
error_log {tmp}/nginx-error.log;
events {{ worker_connections 4096; }}
http {{
  access_log {tmp}/nginx-access.log;
  client_body_temp_path {tmp}/body;
  proxy_temp_path {tmp}/proxy;
  fastcgi_temp_path {tmp}/fastcgi;
  uwsgi_temp_path {tmp}/uwsgi;
  scgi_temp_path {tmp}/scgi;
  server_tokens off;
  keepalive_requests 1000000;
  server {{
    listen 127.0.0.1:{port};
    location = {hello} {{
      default_type "application/json; charset=utf-8";
      add_header Access-Control-Allow-Origin "*";
      add_header Access-Control-Allow-Headers "Origin, auth, Content-Type, Accept";
      add_header Access-Control-Allow-Methods "POST, GET, OPTIONS";
      return 200 '{{"msg":"Hello TARQAPI"}}';
    }}
  }}
}}
"""


def wrk(port, path, seconds):
    out = subprocess.run(["wrk", "-t2", "-c64", f"-d{seconds}s", f"http://127.0.0.1:{port}{path}"],
                         check=True, capture_output=True, text=True).stdout
    rps = float(re.search(r"Requests/sec:\s+([\d.]+)", out).group(1))
    errors = re.search(r"Non-2xx or 3xx responses: (\d+)", out)
    if errors:
        raise RuntimeError(f"{errors.group(1)} answers were not 2xx or 3xx:\n{out}")
    return rps


def proc_status(pid):
    fields = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            key, _, value = line.partition(":")
            fields[key] = value.strip()
    return int(fields["VmRSS"].split()[0]) // 1024, int(fields["Threads"])


def hello_answers(port):
    with urllib.request.urlopen(f"http://127.0.0.1:{port}{HELLO}", timeout=10) as r:
        return r.status == 200 and r.read() == b'{"msg":"Hello TARQAPI"}'


def start_nginx(tmp):
    port = kiosk_demo.free_port()
    conf = os.path.join(tmp, "nginx.conf")
    with open(conf, "w") as f:
        f.write(NGINX_CONF.format(tmp=tmp, port=port, hello=HELLO))
    subprocess.run(["/usr/sbin/nginx", "-c", conf, "-p", tmp, "-e", f"{tmp}/nginx-error.log"],
                   check=True)
    deadline = time.monotonic() + 10
    while not hello_answers_quietly(port):
        if time.monotonic() > deadline:
            raise RuntimeError("nginx did not answer")
        time.sleep(0.1)
    return conf, port


def hello_answers_quietly(port):
    try:
        return hello_answers(port)
    except OSError:
        return False


def idle_run(pid, port, count):
    rss0, threads0 = proc_status(pid)
    print(f"idle: before: RSS {rss0} MB, {threads0} threads")
    conns = []
    try:
        for i in range(count):
            s = socket.create_connection(("127.0.0.1", port))
            s.sendall(b"GET " + HELLO.encode() + b" HTTP/1.1\r\nHost: bench\r\n")  # half
            conns.append(s)
            if (i + 1) % 2000 == 0:
                print(f"idle: {i + 1} connections open", flush=True)
        time.sleep(1)
        ok = hello_answers(port)
        rss, threads = proc_status(pid)
        print(f"idle: {count} connections holding half a request: hello answers: {ok}; "
              f"RSS {rss} MB, {threads} threads")
        return ok, rss, threads, threads0
    finally:
        for s in conns:
            s.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(REPO, "build", "release"))
    parser.add_argument("--seconds", type=int, default=5)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--idle", type=int, default=10000)
    args = parser.parse_args()

    _, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    if hard < args.idle + 100:
        sys.exit(f"bench: the open-file limit ({hard}) is too low for {args.idle} connections")

    tmp = tempfile.mkdtemp(prefix="tarq-bench-")
    service = os.path.join(tmp, "tarq")
    nginx_conf = None
    proc = None
    try:
        subprocess.run(["cmake", "--install", args.build, "--prefix", service], check=True,
                       stdout=subprocess.DEVNULL)
        manifest = kiosk_demo.generate_sample(args.build, os.path.join(tmp, "erp"))
        port = kiosk_demo.free_port()
        kiosk_demo.write_config(service, port, manifest, 25, "")
        env = kiosk_demo.service_env(service, os.path.join(tmp, "registry"))
        log = open(os.path.join(tmp, "tarqapi.out"), "w")
        proc = kiosk_demo.start_service(service, port, env, stdout=log)
        nginx_conf, nginx_port = start_nginx(tmp)

        print(f"wrk -t2 -c64 -d{args.seconds}s GET {HELLO}: TARQAPI (A) and nginx (B) in turns")
        ratios = []
        for r in range(args.rounds):
            a = wrk(port, HELLO, args.seconds)
            print(f"  A TARQAPI {a:10.0f} req/s", flush=True)
            b = wrk(nginx_port, HELLO, args.seconds)
            print(f"  B nginx   {b:10.0f} req/s", flush=True)
            ratios.append(a / b)
        cia = wrk(port, "/tarqapi/v1/cia", args.seconds)
        print(f"  TARQAPI GET /tarqapi/v1/cia (sample company): {cia:.0f} req/s")
        ratio = statistics.median(ratios)
        print(f"hello: TARQAPI / nginx, median of {args.rounds} rounds: {ratio:.2f} "
              f"(goal >= 0.90)", flush=True)

        if args.idle > 0:
            ok, rss, threads, threads0 = idle_run(proc.pid, port, args.idle)
            print(f"idle: goal RSS < 64 MB and no thread per connection: "
                  f"{'met' if ok and rss < 64 and threads <= threads0 + 8 else 'NOT met'}")
    finally:
        if nginx_conf:
            subprocess.run(["/usr/sbin/nginx", "-c", nginx_conf, "-p", tmp, "-s", "stop"],
                           stderr=subprocess.DEVNULL)
        if proc:
            kiosk_demo.stop(proc, "TARQAPI")
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
