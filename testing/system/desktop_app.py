"""Harness for tests of the Velbrook desktop program in its test mode
(test builds only): VELBROOK_TEST_HOST=headless runs it with recording window
and tray hosts, =window with real windows under Xvfb. The program writes one
JSON event a line on standard output and reads one JSON command a line on
standard input; closing standard input ends it.

A scripted `sc` (the service tool as the Linux build names it) first on PATH
answers the service starter: its query prints the state in
VELBROOK_FAKE_SC_STATE, and every run is logged to VELBROOK_FAKE_SC_LOG.
FakeService answers the pipe in place of the service.
Unless a test names its own, a release endpoint answering "nothing newer"
serves the start-up update, so the window shows and no check counts as failed.
"""

import itertools
import json
import os
import pathlib
import queue
import shutil
import socket
import struct
import subprocess
import threading
import time

from conftest import BIN_DIR, REPO, UNDER_WINE
from update_endpoint import UpdateEndpoint

FAKE_SC = """#!/usr/bin/python3
import json, os, sys
with open(os.environ["VELBROOK_FAKE_SC_LOG"], "a") as log:
    log.write(json.dumps(sys.argv[1:]) + "\\n")
if sys.argv[1:2] == ["query"]:
    print("SERVICE_NAME: Velbrook")
    print("        STATE              : 4  " + os.environ.get("VELBROOK_FAKE_SC_STATE", "STOPPED"))
"""

SCREENSHOT_DIR = REPO / "testing" / "system" / "screenshots"
_starts = itertools.count()


def desktop_app(root: pathlib.Path, program_data: pathlib.Path, **options):
    """The platform's DesktopApp: under Wine the Windows build's
    (testing/system/wine_desktop.py)."""
    if not UNDER_WINE:
        return DesktopApp(root, program_data, **options)
    from wine_desktop import WineDesktopApp  # imports this module: loaded once it is complete

    return WineDesktopApp(root, program_data, **options)


class DesktopApp:
    """One run of build/<preset>/bin/Velbrook in a scratch home."""

    def __init__(self, root: pathlib.Path, program_data: pathlib.Path, sc_state="RUNNING", env=None, window=False):
        self.root = root
        self.program_data = program_data
        self.local_app_data = root / "LocalAppData"
        self.app_folder = self.local_app_data / "com.velbrook.app"
        self.sc_log = root / "sc.log"
        fake_bin = root / "fake-bin"
        fake_bin.mkdir(exist_ok=True)
        (fake_bin / "sc").write_text(FAKE_SC)
        (fake_bin / "sc").chmod(0o755)
        self.env = {
            "PATH": f"{fake_bin}:/usr/bin:/bin",
            "HOME": str(root),
            "LANG": "C.UTF-8",
            "NO_AT_BRIDGE": "1",  # no accessibility bus
            "ProgramData": str(program_data),
            "LOCALAPPDATA": str(self.local_app_data),
            "VELBROOK_TEST_HOST": "window" if window else "headless",
            "VELBROOK_FAKE_SC_STATE": sc_state,
            "VELBROOK_FAKE_SC_LOG": str(self.sc_log),
            **(env or {}),
        }
        self.update_endpoint = None
        if "VELBROOK_TEST_UPDATE_ENDPOINT" not in self.env:
            self.update_endpoint = UpdateEndpoint()
            self.env["VELBROOK_TEST_UPDATE_ENDPOINT"] = self.update_endpoint.manifest_url
        self.window = window
        self.proc = None
        self.events = []
        self._queue = queue.Queue()
        self._next_id = 0

    def command(self):
        command = [str(BIN_DIR / "Velbrook")]
        if self.window:
            # A display of its own and a session bus, as a desktop session has.
            command = ["dbus-run-session", "--", "xvfb-run", "-a", "-s", "-screen 0 1400x1000x24", *command]
        return command

    def start(self):
        self._launch()
        return self

    def _launch(self):
        # Its events come on standard output, read all along; standard error
        # goes to a file, which a long run cannot fill as it would a pipe.
        self.stderr_path = self.root / f"velbrook-{next(_starts)}.err"
        with open(self.stderr_path, "xb") as err:
            self.proc = subprocess.Popen(self.command(), env=self.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                         stderr=err, text=True, start_new_session=True)
        threading.Thread(target=self._read_events, daemon=True).start()

    def _read_events(self):
        for line in self.proc.stdout:
            try:
                event = json.loads(line)
            except ValueError:
                continue
            self._queue.put(event)

    def _drain(self):
        while True:
            try:
                self.events.append(self._queue.get_nowait())
            except queue.Empty:
                return

    def wait_for(self, predicate, timeout=15, after=0):
        """The first event from index `after` on that satisfies `predicate`."""
        deadline = time.monotonic() + timeout
        while True:
            self._drain()
            for event in self.events[after:]:
                if predicate(event):
                    return event
            if time.monotonic() >= deadline:
                raise AssertionError(f"no matching event within {timeout} s; events: {self.events[after:]}; "
                                     f"standard error ends: {self.errors()[-2000:]!r}")
            try:
                self.events.append(self._queue.get(timeout=max(0.0, min(0.2, deadline - time.monotonic()))))
            except queue.Empty:
                pass

    def wait_event(self, name, timeout=15, after=0, **members):
        return self.wait_for(lambda e: e.get("event") == name and all(e.get(k) == v for k, v in members.items()),
                             timeout, after)

    def settle(self, seconds):
        """Lets `seconds` pass and returns the events seen so far."""
        time.sleep(seconds)
        self._drain()
        return list(self.events)

    def mark(self):
        self._drain()
        return len(self.events)

    def send(self, **command):
        self.proc.stdin.write(json.dumps(command) + "\n")
        self.proc.stdin.flush()

    def request(self, timeout=30, **command):
        """Sends a command with an id and returns its answer event."""
        self._next_id += 1
        self.send(id=self._next_id, **command)
        return self.wait_event("answer", timeout=timeout, id=self._next_id)

    def invoke(self, name, args=None, window="main"):
        """A page's bridge call (headless): the answer event."""
        return self.request(cmd="invoke", window=window, name=name, args=args if args is not None else {})

    def sc_runs(self):
        if not self.sc_log.exists():
            return []
        return [json.loads(line) for line in self.sc_log.read_text().splitlines()]

    def stop(self, timeout=15):
        """Closes standard input, which ends the program; the process group it
        started (its display and bus in window mode) goes with it."""
        if self.update_endpoint is not None:
            self.update_endpoint.close()
            self.update_endpoint = None
        if self.proc is None:
            return None
        try:
            self.proc.stdin.close()
        except OSError:
            pass
        try:
            self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            pass
        self.end_remaining()
        return self.proc.returncode, self.errors()

    def display_env(self):
        """DISPLAY and XAUTHORITY of the run's own display (window mode): what a tool acting as the
        user there, such as xdotool, needs. Read from the program's environment, which xvfb-run set."""
        for entry in pathlib.Path("/proc").iterdir():
            if not entry.name.isdigit():
                continue
            try:
                if os.getpgid(int(entry.name)) != self.proc.pid or (entry / "comm").read_text().strip() != "Velbrook":
                    continue
                variables = (entry / "environ").read_bytes().decode(errors="replace").split("\0")
            except OSError:  # ended meanwhile, or not ours to read
                continue
            found = dict(variable.split("=", 1) for variable in variables if "=" in variable)
            return {name: found[name] for name in ("DISPLAY", "XAUTHORITY") if name in found}
        raise AssertionError("no Velbrook process in the run's process group")

    def errors(self):
        """What the program has written to standard error so far."""
        return self.stderr_path.read_bytes().decode("utf-8", errors="replace")

    def end_remaining(self):
        """Ends what is left of the run: the process group it started."""
        if self.proc.poll() is None:
            os.killpg(self.proc.pid, 9)
            self.proc.wait()


def display_tools_present():
    return all(shutil.which(tool) for tool in ("xvfb-run", "dbus-run-session", "Xvfb"))


class FakeService:
    """Answers every request on the service's pipe with `reply` (a dict), or
    with nothing at all when `reply` is None (the connection stays open)."""

    def __init__(self, program_data: pathlib.Path, reply):
        self.reply = reply
        self.requests = []
        data_dir = program_data / "Velbrook"
        data_dir.mkdir(parents=True, exist_ok=True)
        self.path = data_dir / "velbrook.sock"
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.bind(str(self.path))
        self.sock.listen(16)
        self.sock.settimeout(0.2)
        self._stop = threading.Event()
        self._held = []
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()

    def _serve(self):
        while not self._stop.is_set():
            try:
                conn, _ = self.sock.accept()
            except OSError:
                continue
            conn.settimeout(5)
            try:
                header = conn.recv(4, socket.MSG_WAITALL)
                (length,) = struct.unpack("<I", header)
                self.requests.append(json.loads(conn.recv(length, socket.MSG_WAITALL)))
                if self.reply is None:
                    self._held.append(conn)
                    continue
                body = json.dumps(self.reply).encode()
                conn.sendall(struct.pack("<I", len(body)) + body)
            except (OSError, struct.error, ValueError):
                pass
            conn.close()

    def close(self):
        self._stop.set()
        self._thread.join(timeout=5)
        for conn in self._held:
            conn.close()
        self.sock.close()
        self.path.unlink(missing_ok=True)
