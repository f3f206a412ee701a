#!/usr/bin/python3
"""Time from launching the Velbrook desktop app to its first screen painted as
a user sees it, beside the same time for two yardsticks in a minimal
WebKitGTK window (bench/minimal_window.c, built here), under Xvfb with a
session bus:
- the same screen as a static page: the sign-in screen's page as the front
  end's build drew it, with no script and its style sheet applied as the
  page's own script applies it, served from a copy of the build the app
  embeds;
- a trivial page: a heading and a line of text.
The screen is watched by bench/paint_watch.c (built here): it takes the
display every few milliseconds and tells when it first showed what it settles
on, so the figure is the app's own first paint, whatever drew it. Also timed:
launch to the page's first call through the host bridge (the app beside the
trivial page, whose one script makes that call), and launch to the app's
window mapped.

The display and the bus are started once; each round starts the app in a
fresh data folder (so it opens on the sign-in screen), in the test build's
window mode, with no service running, then the static page, then the trivial
page; each is left to settle for a few seconds. Prints min, median and max
over the rounds of each figure, and the median of the rounds' ratios. The
goal is the first paint's app / static page: at most 1.1. Static page /
trivial page is what the content itself costs.

Usage: bench/desktop_startup.py [rounds]   (binaries from build/dev/bin, or
VELBROOK_BIN_DIR, a build with test hooks; the static page from the front end
that build embeds, frontend/dist/velbrook-test-hooks/browser of the same
checkout; needs xvfb-run, dbus-run-session, WebKitGTK's and Xlib's headers)
"""

import json
import os
import pathlib
import re
import select
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

REPO = pathlib.Path(__file__).resolve().parents[1]
BIN_DIR = pathlib.Path(os.environ.get("VELBROOK_BIN_DIR", REPO / "build" / "dev" / "bin"))
# The front end a build with test hooks embeds: <checkout>/build/<preset>/bin's checkout.
FRONTEND_BUILD = BIN_DIR.resolve().parents[2] / "frontend" / "dist" / "velbrook-test-hooks" / "browser"
SETTLE_SECONDS = 4  # after the launch: the screen the watch compares with
STATIC_PAGE = "sign-in.html"
# The built page loads its style sheet as media="print" and lets a script of its own (the link's
# onload) switch it to all media once loaded, so the sheet never holds up the first frame. Without
# scripts it would stay print-only and the static page would settle on a screen the app never
# shows: its link loses the print media, as the script would have done.
DEFERRED_SHEET = re.compile(r'(<link rel="stylesheet"[^>]*?)\s+media="print"(\s+onload="this\.media=\'all\'")')
# What the static page leaves out of the built sign-in page: every script, with the module
# preloads that only scripts use, and the event handler attributes.
SCRIPTS = [re.compile(r"<script\b[^>]*>.*?</script>", re.S), re.compile(r'<link rel="modulepreload"[^>]*>'),
           re.compile(r'\s+on[a-z]+="[^"]*"')]


def build(out_dir: pathlib.Path, source: str, *flags: str) -> pathlib.Path:
    binary = out_dir / pathlib.Path(source).stem
    subprocess.run(["gcc", "-O2", str(REPO / "bench" / source), *flags, "-o", str(binary)], check=True)
    return binary


def pkg_flags(*packages: str) -> list:
    return subprocess.run(["pkg-config", "--cflags", "--libs", *packages], check=True, capture_output=True,
                          text=True).stdout.split()


def static_sign_in_page(folder: pathlib.Path) -> pathlib.Path:
    """A copy of the embedded front end holding the sign-in screen's page without its scripts, its
    style sheet applied."""
    drawn = FRONTEND_BUILD / "login" / "index.html"
    if not drawn.is_file():
        raise RuntimeError(f"no {drawn}: build the app first (scripts/build dev)")
    shutil.copytree(FRONTEND_BUILD, folder)
    html, applied = DEFERRED_SHEET.subn(r"\1\2", drawn.read_text())
    if applied != 1:
        raise RuntimeError(f"{drawn}: not the one style sheet held back until its onload")
    for script in SCRIPTS:
        html = script.sub("", html)
    (folder / STATIC_PAGE).write_text(html)
    return folder


def one_run(command: list, watch: pathlib.Path, bridge_call_expected: bool) -> dict:
    """Milliseconds from the launch to the first paint, to the first bridge call and to the window
    mapped, those the program tells of."""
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
        proc = subprocess.Popen(command, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, text=True, start_new_session=True)
        times = {}
        try:
            settled = started + SETTLE_SECONDS
            while time.monotonic() < settled:
                ready, _, _ = select.select([proc.stdout], [], [], max(0.0, settled - time.monotonic()))
                if not ready:
                    continue
                line = proc.stdout.readline()
                if not line:
                    break
                event = json.loads(line)
                name = {"bridge_call": "bridge", "window_mapped": "mapped"}.get(event.get("event"))
                if name and name not in times and event.get("label", "main") == "main":
                    times[name] = (time.monotonic() - started) * 1000
            time.sleep(max(0.0, settled - time.monotonic()))
            eye.stdin.close()
            answer = eye.stdout.read().split()
            eye.wait(timeout=15)
            if not answer or (bridge_call_expected and "bridge" not in times):
                raise RuntimeError(f"{command[0]}: no settled screen or no bridge call")
            times["paint"] = (float(answer[0]) - started) * 1000
            if times["paint"] <= 0:  # the screen it settled on was there before the launch
                raise RuntimeError(f"{command[0]}: nothing painted within {SETTLE_SECONDS} s")
            return times
        finally:
            proc.stdin.close()
            try:
                proc.wait(timeout=15)
            except subprocess.TimeoutExpired:
                proc.send_signal(signal.SIGKILL)
                proc.wait()
            wait_for_group_to_end(proc.pid)


def wait_for_group_to_end(group: int) -> None:
    """Waits, ten seconds at most, until no process of the run's group is left: a program's web
    processes outlive it by a second or two, and still closing they would slow the next run."""
    for _ in range(1000):
        try:
            os.killpg(group, 0)
        except ProcessLookupError:
            return
        time.sleep(0.01)


def spread(label: str, times: list):
    print(f"{label}: min {min(times):.0f} ms, median {statistics.median(times):.0f} ms, max {max(times):.0f} ms")


def ratio(label: str, over: list, under: list, note: str = ""):
    print(f"{label}: {statistics.median(a / b for a, b in zip(over, under)):.2f} (median of the rounds' ratios{note})")


def main() -> None:
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 10
    if os.environ.get("VELBROOK_BENCH_DISPLAY") != "1":
        # Once inside a display and a session bus of its own. The display must not reset when a
        # run's last window closes: a watch starting meanwhile would find no display.
        os.execvpe("dbus-run-session", ["dbus-run-session", "--", "xvfb-run", "-a", "-s",
                                        "-screen 0 1400x1000x24 -noreset",
                                        sys.executable, __file__, str(rounds)],
                   {**os.environ, "VELBROOK_BENCH_DISPLAY": "1"})
    with tempfile.TemporaryDirectory() as tmp:
        out = pathlib.Path(tmp)
        minimal = build(out, "minimal_window.c", *pkg_flags("webkit2gtk-4.1"))
        watch = build(out, "paint_watch.c", *pkg_flags("x11", "xext"))
        site = static_sign_in_page(out / "site")
        programs = {
            "app": ([str(BIN_DIR / "Velbrook")], True),
            "static": ([str(minimal), str(site), STATIC_PAGE], False),
            "trivial": ([str(minimal)], True),
        }
        for command, bridge_call_expected in programs.values():
            one_run(command, watch, bridge_call_expected)  # warm the disk cache; not counted
        runs = [{name: one_run(command, watch, expected) for name, (command, expected) in programs.items()}
                for _ in range(rounds)]
    figure = lambda name, what: [run[name][what] for run in runs]  # noqa: E731
    print(f"{rounds} rounds, machine load (1-minute average) at the end: {os.getloadavg()[0]:.1f}")
    print("launch to the first screen painted:")
    for name, label in (("app", "desktop app"), ("static", "static sign-in page"), ("trivial", "trivial page")):
        spread(f"  {label}", figure(name, "paint"))
    ratio("  desktop app / static sign-in page", figure("app", "paint"), figure("static", "paint"), "; goal at most 1.1")
    ratio("  static sign-in page / trivial page", figure("static", "paint"), figure("trivial", "paint"),
          ": what the content costs")
    ratio("  desktop app / trivial page", figure("app", "paint"), figure("trivial", "paint"))
    print("launch to the page's first bridge call:")
    spread("  desktop app", figure("app", "bridge"))
    spread("  trivial page", figure("trivial", "bridge"))
    ratio("  desktop app / trivial page", figure("app", "bridge"), figure("trivial", "bridge"))
    spread("launch to the desktop app's window mapped", figure("app", "mapped"))


if __name__ == "__main__":
    main()
