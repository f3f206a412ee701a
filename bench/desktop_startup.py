#!/usr/bin/python3
"""Time from launching the Velbrook desktop app to its page's first call
through the host bridge (the front end has loaded from the embedded files and
run), under Xvfb with a session bus, beside the same time for a minimal
WebKitGTK window whose page does nothing but that call
(bench/minimal_window.c, built here). The display and the bus are started
once; each run starts the app in a fresh data folder, in the test build's
window mode, with no service running, and then the minimal window. Prints
min, median and max over the runs of each, and the median of the runs'
ratios (target: at most 1.15).

Usage: bench/desktop_startup.py [runs]   (binaries from build/dev/bin, or
VELBROOK_BIN_DIR; needs xvfb-run, dbus-run-session and WebKitGTK's headers)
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


def build_minimal_window(out_dir: pathlib.Path) -> pathlib.Path:
    binary = out_dir / "minimal_window"
    flags = subprocess.run(["pkg-config", "--cflags", "--libs", "webkit2gtk-4.1"], check=True, capture_output=True,
                           text=True).stdout.split()
    subprocess.run(["gcc", "-O2", str(REPO / "bench" / "minimal_window.c"), *flags, "-o", str(binary)], check=True)
    return binary


def one_run(program: pathlib.Path) -> float:
    with tempfile.TemporaryDirectory() as tmp:
        root = pathlib.Path(tmp)
        (root / "ProgramData").mkdir()
        env = {**os.environ, "HOME": tmp, "ProgramData": str(root / "ProgramData"),
               "LOCALAPPDATA": str(root / "LocalAppData"), "VELBROOK_TEST_HOST": "window",
               "PATH": "/usr/bin:/bin", "NO_AT_BRIDGE": "1"}  # no sc: the starter's runs fail at once
        started = time.perf_counter()
        proc = subprocess.Popen([str(program)], env=env, stdin=subprocess.PIPE,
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
    with tempfile.TemporaryDirectory() as tmp:
        minimal = build_minimal_window(pathlib.Path(tmp))
        app = BIN_DIR / "Velbrook"
        one_run(app)  # warm the disk cache; not counted
        one_run(minimal)
        pairs = [(one_run(app), one_run(minimal)) for _ in range(runs)]
    for label, times in (("desktop app", [a for a, _ in pairs]), ("minimal window", [m for _, m in pairs])):
        print(f"{label} start-up to the page's first bridge call over {runs} runs: min {min(times):.0f} ms, "
              f"median {statistics.median(times):.0f} ms, max {max(times):.0f} ms")
    ratio = statistics.median(a / m for a, m in pairs)
    print(f"desktop app / minimal window: {ratio:.2f} (median of the runs' ratios; target at most 1.15)")


if __name__ == "__main__":
    main()
