#!/usr/bin/python3
"""A local SMTP server that keeps every mail it receives as an .eml file.

    /usr/bin/python3 tools/smtp-sink.py --dir MAILDIR [--port N] [--refuse ADDRESS]...

Listens on 127.0.0.1 only, accepts any sender and recipient without authentication or TLS,
and writes each message to MAILDIR/<time>-<n>.eml, exactly as received after two header
lines of its own, "X-Sink-Mail-From" and "X-Sink-Rcpt-To", that record the envelope. A
recipient given with --refuse is refused as a mailbox that does not exist would be. Prints
"smtp-sink: 127.0.0.1:<port> -> <dir>" when it is ready; stops on Ctrl+C or SIGTERM.
"""

import argparse
import asyncio
import itertools
import os
import signal
import socket
import sys
import threading
import time

from aiosmtpd.controller import Controller


class KeepMail:
    def __init__(self, folder, refused=()):
        self.folder = folder
        self.refused = {a.lower() for a in refused}
        self.counter = itertools.count(1)
        self.lock = threading.Lock()

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.lower() in self.refused:
            print(f"smtp-sink: refused {address}", flush=True)
            return "550 5.1.1 mailbox unavailable"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        with self.lock:
            n = next(self.counter)
        name = time.strftime("%Y%m%d-%H%M%S") + f"-{n:04d}.eml"
        head = (f"X-Sink-Mail-From: <{envelope.mail_from}>\r\n"
                f"X-Sink-Rcpt-To: {', '.join('<' + r + '>' for r in envelope.rcpt_tos)}\r\n")
        tmp = os.path.join(self.folder, "." + name + ".part")
        with open(tmp, "wb") as f:
            f.write(head.encode("ascii", "replace"))
            f.write(envelope.original_content or envelope.content)
            f.flush()
            os.fsync(f.fileno())
        os.replace(tmp, os.path.join(self.folder, name))  # a reader never sees half a mail
        print(f"smtp-sink: {name} from {envelope.mail_from} to {', '.join(envelope.rcpt_tos)}",
              flush=True)
        return "250 Message accepted for delivery"


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dir", required=True, help="folder for the .eml files (created)")
    parser.add_argument("--port", type=int, default=0, help="port (0: any free port)")
    parser.add_argument("--refuse", action="append", default=[], metavar="ADDRESS",
                        help="a recipient to refuse (may be given again)")
    args = parser.parse_args()
    folder = os.path.abspath(args.dir)
    os.makedirs(folder, exist_ok=True)
    port = args.port or free_port()
    controller = Controller(KeepMail(folder, args.refuse), hostname="127.0.0.1", port=port,
                            decode_data=False, enable_SMTPUTF8=True)
    controller.start()
    print(f"smtp-sink: 127.0.0.1:{port} -> {folder}", flush=True)
    stop = threading.Event()
    for sig in (signal.SIGINT, signal.SIGTERM):
        signal.signal(sig, lambda *_: stop.set())
    stop.wait()
    controller.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
