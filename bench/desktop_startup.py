#!/usr/bin/python3
"""Time from launching the Velbrook desktop app to its first screen painted as
a user sees it, beside the same time for a minimal WebKitGTK window that
paints a trivial page (bench/minimal_window.c, built here), under Xvfb with a
session bus. The screen is watched by bench/paint_watch.c (built here): it
takes the display every few milliseconds and tells when it first showed what
it settles on, so the figure is the app's own first paint, whatever script
or copy of a screen drew it. Also timed: launch to the page's first call
through the host bridge.

The display and the bus are started once; each run starts the app in a fresh
data folder (so it opens on the sign-in screen), in the test build's window
mode, with no service running, and then the minimal window; each is left to
settle for a few seconds. Prints min, median and max over the runs of each
figure, and the median of the runs' ratios, app / minimal window (target for
the first paint: at most 1.2).

Usage: bench/desktop_startup.py [runs]   (binaries from build/dev/bin, or
VELBROOK_BIN_DIR; needs xvfb-run, dbus-run-session, WebKitGTK's and Xlib's
headers)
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
SETTLE_SECONDS = 4  # after the launch: the screen the watch compares with


def build(out_dir: pathlib.Path, source: str, *flags: str) -> pathlib.Path:
    binary = out_dir / pathlib.Path(source).stem
    subprocess.run(["gcc", "-O2", str(REPO / "bench" / source), *flags, "-o", str(binary)], check=True)
    return binary


def pkg_flags(*packages: str) -> list:
    return subprocess.run(["pkg-config", "--cflags", "--libs", *packages], check=True, capture_output=True,
                          text=True).stdout.split()


def one_run(program: pathlib.Path, watch: pathlib.Path) -> tuple:
    """Milliseconds from the launch to the first paint and to the first bridge call."""
    with tempfile.TemporaryDirectory() as tmp:
        root = pathlib.Path(tmp)
        (root / "ProgramData").mkdir()
        env = {**os.environ, "HOME": tmp, "ProgramData": str(root / "ProgramData"),
               "LOCALAPPDATA": str(root / "LocalAppData"), "VELBROOK_TEST_HOST": "window",
               "PATH": "/usr/bin:/bin", "NO_AT_BRIDGE": "1"}  # no sc: the starter's runs fail at once
        eye = subprocess.Popen([str(watch)], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        if eye.stdout.readline().strip() != "ready":
            raise RuntimeError("the screen watch did not start")
        started = time.monotonic()
        proc = subprocess.Popen([str(program)], env=env, stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        bridge_call = None
        try:
            settled = started + SETTLE_SECONDS
            while time.monotonic() < settled:
                ready, _, _ = select.select([proc.stdout], [], [], max(0.0, settled - time.monotonic()))
                if not ready:
                    continue
                line = proc.stdout.readline()
                if not line:
                    break
                if bridge_call is None and json.loads(line).get("event") == "bridge_call":
                    bridge_call = (time.monotonic() - started) * 1000
            time.sleep(max(0.0, settled - time.monotonic()))
            eye.stdin.close()
            answer = eye.stdout.read().split()
            eye.wait(timeout=15)
            if not answer or bridge_call is None:
                raise RuntimeError(f"{program.name}: no settled screen or no bridge call")
            return (float(answer[0]) - started) * 1000, bridge_call
        finally:
            proc.stdin.close()
            try:
                proc.wait(timeout=15)
            except subprocess.TimeoutExpired:
                proc.send_signal(signal.SIGKILL)
                proc.wait()


def report(label: str, app: list, minimal: list, target: str):
    for name, times in (("desktop app", app), ("minimal window", minimal)):
        print(f"{label}, {name}: min {min(times):.0f} ms, median {statistics.median(times):.0f} ms, "
              f"max {max(times):.0f} ms")
    ratio = statistics.median(a / m for a, m in zip(app, minimal))
    print(f"{label}, desktop app / minimal window: {ratio:.2f} (median of the runs' ratios{target})")


def main() -> None:
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    if os.environ.get("VELBROOK_BENCH_DISPLAY") != "1":
        # Once inside a display and a session bus of its own.
        os.execvpe("dbus-run-session", ["dbus-run-session", "--", "xvfb-run", "-a", "-s", "-screen 0 1400x1000x24",
                                        sys.executable, __file__, str(runs)],
                   {**os.environ, "VELBROOK_BENCH_DISPLAY": "1"})
    with tempfile.TemporaryDirectory() as tmp:
        out = pathlib.Path(tmp)
        minimal = build(out, "minimal_window.c", *pkg_flags("webkit2gtk-4.1"))
        watch = build(out, "paint_watch.c", *pkg_flags("x11", "xext"))
        app = BIN_DIR / "Velbrook"
        one_run(app, watch)  # warm the disk cache; not counted
        one_run(minimal, watch)
        pairs = [(one_run(app, watch), one_run(minimal, watch)) for _ in range(runs)]
    print(f"{runs} runs, machine load (1-minute average) at the end: {os.getloadavg()[0]:.1f}")
    report("launch to the first screen painted", [a[0] for a, _ in pairs], [m[0] for _, m in pairs],
           "; target at most 1.2")
    report("launch to the page's first bridge call", [a[1] for a, _ in pairs], [m[1] for _, m in pairs], "")


if __name__ == "__main__":
    main()
