#!/usr/bin/python3
"""Throughput and idle connections of the installed TARQAPI, beside nginx answering the same bytes.

    /usr/bin/python3 bench/http_bench.py [--build build/release] [--seconds 5] [--rounds 3]
                                         [--idle 10000]

Installs the build into a temporary folder, writes a sample ERP company, and starts `TARQAPI run`
on it (request log into a file, as under the service manager). nginx (Debian's nginx-light) is
configured in the same temporary folder, on a port of its own, to answer GET
/tarqapi/v1/hello with the same status, headers and body, twice: once writing its access log
(as TARQAPI writes its request log) and once with the access log off. wrk (2 threads, 64
keep-alive connections) then runs against TARQAPI and both nginx in turns, A B C A B C..., each
run printed, and the medians of the per-round ratios last (goals: at least 1.0 against nginx
with its log, 0.9 without). `/tarqapi/v1/cia` (a database read of the company record)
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
  access_log {access_log};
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


def start_nginx(tmp, name, access_log):
    port = kiosk_demo.free_port()
    folder = os.path.join(tmp, name)
    os.makedirs(folder)
    conf = os.path.join(folder, "nginx.conf")
    with open(conf, "w") as f:
        f.write(NGINX_CONF.format(tmp=folder, port=port, hello=HELLO,
                                  access_log=f"{folder}/access.log" if access_log else "off"))
    subprocess.run(["/usr/sbin/nginx", "-c", conf, "-p", folder, "-e", f"{folder}/nginx-error.log"],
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
    nginx = []  # (configuration, folder) of each nginx started
    proc = None
    try:
        service, port, _, env = kiosk_demo.install_sample_service(args.build, tmp)
        log = open(os.path.join(tmp, "tarqapi.out"), "w")
        proc = kiosk_demo.start_service(service, port, env, stdout=log)
        logging_conf, logging_port = start_nginx(tmp, "nginx-log", access_log=True)
        nginx.append((logging_conf, os.path.dirname(logging_conf)))
        quiet_conf, quiet_port = start_nginx(tmp, "nginx-nolog", access_log=False)
        nginx.append((quiet_conf, os.path.dirname(quiet_conf)))

        print(f"wrk -t2 -c64 -d{args.seconds}s GET {HELLO}: TARQAPI (A), nginx with its access "
              f"log (B) and without (C), in turns")
        with_log, without_log = [], []
        for r in range(args.rounds):
            a = wrk(port, HELLO, args.seconds)
            print(f"  A TARQAPI         {a:10.0f} req/s", flush=True)
            b = wrk(logging_port, HELLO, args.seconds)
            print(f"  B nginx, log      {b:10.0f} req/s", flush=True)
            c = wrk(quiet_port, HELLO, args.seconds)
            print(f"  C nginx, log off  {c:10.0f} req/s", flush=True)
            with_log.append(a / b)
            without_log.append(a / c)
        cia = wrk(port, "/tarqapi/v1/cia", args.seconds)
        print(f"  TARQAPI GET /tarqapi/v1/cia (sample company): {cia:.0f} req/s")
        print(f"hello: TARQAPI / nginx with its log, median of {args.rounds} rounds: "
              f"{statistics.median(with_log):.2f} (goal >= 1.00)")
        print(f"hello: TARQAPI / nginx with its log off, median of {args.rounds} rounds: "
              f"{statistics.median(without_log):.2f} (goal >= 0.90)", flush=True)

        if args.idle > 0:
            ok, rss, threads, threads0 = idle_run(proc.pid, port, args.idle)
            print(f"idle: goal RSS < 64 MB and no thread per connection: "
                  f"{'met' if ok and rss < 64 and threads <= threads0 + 8 else 'NOT met'}")
    finally:
        for conf, folder in nginx:
            subprocess.run(["/usr/sbin/nginx", "-c", conf, "-p", folder, "-s", "stop"],
                           stderr=subprocess.DEVNULL)
        if proc:
            kiosk_demo.stop(proc, "TARQAPI")
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
