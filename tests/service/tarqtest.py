"""Helpers of the service tests: an installed service folder, a running TARQAPI, HTTP."""
import atexit
import http.client
import json
import os
import shutil
import socket
import subprocess
import tempfile
import time
from pathlib import Path

BUILD = Path(os.environ.get("TARQ_BUILD_DIR", "build/release")).resolve()
SOURCE = Path(os.environ.get("TARQ_SOURCE_DIR", ".")).resolve()

_INSTALL_CACHE = {}


def _link_or_copy(source: str, target: str) -> None:
    """Hard-links the programs and libraries, which no test writes, and copies the rest: a
    sanitizer build's folder is hundreds of megabytes, laid down for every test."""
    if os.path.getsize(source) >= 1 << 20:
        try:
            os.link(source, target)
            return
        except OSError:  # another file system
            pass
    shutil.copy2(source, target)


def _remove_orphaned_installs() -> None:
    """Removes the installed folders of test processes that ended without their exit handlers
    (killed at a time limit)."""
    for folder in Path(tempfile.gettempdir()).glob("tarq-install-*-*"):
        pid = folder.name.split("-")[2]
        if pid.isdigit() and not Path(f"/proc/{pid}").exists():
            shutil.rmtree(folder, ignore_errors=True)


def install_folder(dest: Path) -> Path:
    """Lays down the service folder with `cmake --install` (once per test process, removed when
    it ends) and copies it to `dest`."""
    if "dir" not in _INSTALL_CACHE:
        _remove_orphaned_installs()
        cache = Path(tempfile.mkdtemp(prefix=f"tarq-install-{os.getpid()}-"))
        atexit.register(shutil.rmtree, cache, ignore_errors=True)
        subprocess.run(["cmake", "--install", str(BUILD), "--prefix", str(cache)],
                       check=True, stdout=subprocess.DEVNULL)
        _INSTALL_CACHE["dir"] = cache
    shutil.copytree(_INSTALL_CACHE["dir"], dest, symlinks=True, copy_function=_link_or_copy)
    return dest


def free_port() -> int:
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def write_config(folder: Path, **values) -> None:
    (folder / "config.json").write_text(json.dumps(values, separators=(",", ":")))


class Service:
    """TARQAPI started with a verb in its folder, from another working directory."""

    def __init__(self, folder: Path, verb="run", env=None, port=None, stdin=subprocess.DEVNULL,
                 cwd="/"):
        self.folder = folder
        self.port = port
        e = dict(os.environ)
        e.pop("NOTIFY_SOCKET", None)
        e.update(env or {})
        # Output goes to files, not pipes: a pipe nobody reads would fill with the request log
        # and block the service.
        self.out, self.err = tempfile.TemporaryFile(), tempfile.TemporaryFile()
        self.proc = subprocess.Popen([str(folder / "TARQAPI")] + ([verb] if verb else []),
                                     cwd=cwd, env=e, stdin=stdin, stdout=self.out, stderr=self.err)

    def wait_listening(self, timeout=20):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if self.proc.poll() is not None:
                raise RuntimeError(f"TARQAPI ended: {self.proc.returncode}\n{self.log()}")
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=0.5):
                    return self
            except OSError:
                time.sleep(0.05)
        raise TimeoutError("TARQAPI did not listen")

    def request(self, method, path, body=None, headers=None):
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30)
        try:
            conn.request(method, path, body=body, headers=headers or {})
            r = conn.getresponse()
            return r.status, {k.lower(): v for k, v in r.getheaders()}, r.read()
        finally:
            conn.close()

    def log(self) -> str:
        p = self.folder / "TARQapi.log"
        return p.read_text(errors="replace") if p.exists() else ""

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait(timeout=10)
        texts = []
        for f in (self.out, self.err):
            f.seek(0)
            texts.append(f.read().decode(errors="replace"))
        return texts[0], texts[1]

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()
