"""A throwaway Wine prefix for the tests of the Windows programs: quiet and headless, with one
persistent wineserver for the whole test (ended by close()), and ODBCSYSINI exported before that
server starts so that every program of the session finds the DBF driver."""
import os
import shutil
import subprocess
import tempfile
import time
import urllib.error
import urllib.request
from pathlib import Path

WINESERVER = "/usr/lib/wine/wineserver"


class Wine:
    def __init__(self, prefix: Path, loader: str, odbc: Path | None = None):
        self.prefix = prefix
        self.loader = loader
        # LC_ALL: Wine reads Linux file names and the programs' arguments as UTF-8 (the install
        # folders have accented letters).
        self.env = dict(os.environ, WINEPREFIX=str(prefix), WINEDEBUG="-all", DISPLAY="",
                        WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d", TZ="UTC",
                        LC_ALL="C.UTF-8")
        if odbc is not None:
            self.env["ODBCSYSINI"] = str(odbc)
        # The prefix is made first and its session left to end; then one persistent server and
        # one session of Wine's background programs (service manager, COM's rpcss), started
        # here on the null device so that none of them holds a caller's pipes.
        quiet = dict(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run([loader, "wineboot", "-i"], env=self.env, check=True, timeout=300, **quiet)
        subprocess.run([WINESERVER, "-w"], env=self.env, check=True, timeout=60, **quiet)
        subprocess.run([WINESERVER, "-p"], env=self.env, check=True, **quiet)
        subprocess.run([loader, "cmd", "/c", "exit"], env=self.env, check=True, timeout=60, **quiet)

    def run(self, *args, check=True, timeout=120, cwd=None):
        """Runs a program to its end. Its output goes through files, not pipes: helpers that
        Wine starts on the way (explorer.exe for the desktop) inherit the handles and outlive
        the program."""
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            r = subprocess.run([self.loader, *map(str, args)], env=self.env, cwd=cwd,
                               stdin=subprocess.DEVNULL, stdout=out, stderr=err, timeout=timeout)
            out.seek(0)
            err.seek(0)
            r.stdout, r.stderr = out.read(), err.read()
        if check and r.returncode != 0:
            raise AssertionError(f"{args}: exit {r.returncode}\n{r.stdout!r}\n{r.stderr!r}")
        return r

    def start(self, *args, cwd=None, stdout=None):
        return subprocess.Popen([self.loader, *map(str, args)], env=self.env, cwd=cwd,
                                stdin=subprocess.DEVNULL, stdout=stdout,
                                stderr=subprocess.STDOUT if stdout else None)

    def close(self):
        subprocess.run([WINESERVER, "-k"], env=self.env)
        subprocess.run([WINESERVER, "-w"], env=self.env, timeout=60)
        shutil.rmtree(self.prefix, ignore_errors=True)  # most of a gigabyte


def wait_for(predicate, timeout=30, what="condition"):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return
        time.sleep(0.2)
    raise TimeoutError(what)


def answers(port):
    """Whether TARQAPI answers its greeting on the port."""
    try:
        with urllib.request.urlopen(f"http://127.0.0.1:{port}/tarqapi/v1/hello", timeout=1) as r:
            return r.status == 200
    except (urllib.error.URLError, ConnectionError, TimeoutError):
        return False
