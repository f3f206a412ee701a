#!/usr/bin/python3
"""Time from launching the Velbrook desktop app to its page's first call
through the host bridge (the front end has loaded from the embedded files and
run), under Xvfb with a session bus. The display and the bus are started once;
each run starts the app in a fresh data folder, in the test build's window
mode, with no service running. Prints min, median and max over the runs.

Usage: bench/desktop_startup.py [runs]   (binaries from build/dev/bin, or
VELBROOK_BIN_DIR; needs xvfb-run and dbus-run-session)
"""

import json
import os
import pathlib
import select
import signal
import statistics
import subprocess
import sys
import tempfile
import time

REPO = pathlib.Path(__file__).resolve().parents[1]
BIN_DIR = pathlib.Path(os.environ.get("VELBROOK_BIN_DIR", REPO / "build" / "dev" / "bin"))


def one_run() -> float:
    with tempfile.TemporaryDirectory() as tmp:
        root = pathlib.Path(tmp)
        (root / "ProgramData").mkdir()
        env = {**os.environ, "HOME": tmp, "ProgramData": str(root / "ProgramData"),
               "LOCALAPPDATA": str(root / "LocalAppData"), "VELBROOK_TEST_HOST": "window",
               "PATH": "/usr/bin:/bin", "NO_AT_BRIDGE": "1"}  # no sc: the starter's runs fail at once
        started = time.perf_counter()
        proc = subprocess.Popen([str(BIN_DIR / "Velbrook")], env=env, stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        try:
            deadline = started + 120
            while time.perf_counter() < deadline:
                ready, _, _ = select.select([proc.stdout], [], [], max(0.0, deadline - time.perf_counter()))
                if not ready:
                    break
                line = proc.stdout.readline()
                if not line:
                    break
                if json.loads(line).get("event") == "bridge_call":
                    return (time.perf_counter() - started) * 1000
            raise RuntimeError("no bridge call from the page")
        finally:
            proc.stdin.close()
            try:
                proc.wait(timeout=15)
            except subprocess.TimeoutExpired:
                proc.send_signal(signal.SIGKILL)
                proc.wait()


def main() -> None:
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    if os.environ.get("VELBROOK_BENCH_DISPLAY") != "1":
        # Once inside a display and a session bus of its own.
        os.execvpe("dbus-run-session", ["dbus-run-session", "--", "xvfb-run", "-a", "-s", "-screen 0 1400x1000x24",
                                        sys.executable, __file__, str(runs)],
                   {**os.environ, "VELBROOK_BENCH_DISPLAY": "1"})
    one_run()  # warms the disk cache; not counted
    times = [one_run() for _ in range(runs)]
    print(f"desktop start-up to the page's first bridge call over {runs} runs: min {min(times):.0f} ms, "
          f"median {statistics.median(times):.0f} ms, max {max(times):.0f} ms")


if __name__ == "__main__":
    main()
