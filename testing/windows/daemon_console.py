#!/usr/bin/env python3
"""velbrook-daemon.exe under Wine: `--console` with a scratch ProgramData
starts and prints its banner; `--lock-status` answers "clear" on an empty
folder and "locked" (exit 2) where the state holds a lock or cannot be read.

Usage: daemon_console.py PATH/velbrook-daemon.exe
Runs in the prefix of scripts/wine-run ($WINEPREFIX when set). Exits 0 when
both hold, else prints what failed and exits 1.
"""
import json
import os
import selectors
import signal
import subprocess
import sys
import tempfile
import time

from wine_test import WINE_RUN, run, windows_path

BANNER = "[daemon] console mode"
START_LIMIT_S = 120


def daemon_command(exe, program_data, option):
    # Wine sets ProgramData itself when a program starts, so a command shell
    # sets it for the daemon instead ("&&" right after the value: a blank
    # before it would end the value).
    return [WINE_RUN, "cmd", "/c", "set", "ProgramData=" + windows_path(program_data) + "&&",
            windows_path(exe), option]


def environment():
    env = dict(os.environ)
    # The blocked-access detector takes any free ports instead of 443 and 80.
    env["VELBROOK_ATTEMPT_HTTPS_PORT"] = "0"
    env["VELBROOK_ATTEMPT_HTTP_PORT"] = "0"
    return env


def wait_for_banner(process):
    """The daemon's output up to and including the banner line; fails when the
    process ends or the limit passes first."""
    seen = []
    selector = selectors.DefaultSelector()
    selector.register(process.stdout, selectors.EVENT_READ)
    deadline = time.monotonic() + START_LIMIT_S
    while time.monotonic() < deadline:
        if not selector.select(timeout=max(0.0, deadline - time.monotonic())):
            continue
        line = process.stdout.readline()
        if not line:
            break
        seen.append(line)
        if BANNER in line:
            return seen
    raise AssertionError("no console banner; output was:\n" + "".join(seen))


def stop(process):
    """Ends the daemon and the shell that started it: their process group,
    which this test made."""
    if process.poll() is None:
        os.killpg(process.pid, signal.SIGTERM)
        try:
            process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait(timeout=30)


def main():
    exe = sys.argv[1]
    with tempfile.TemporaryDirectory(prefix="vb-wine-console-") as program_data:
        process = subprocess.Popen(daemon_command(exe, program_data, "--console"), stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, text=True,
                                   env=environment(), start_new_session=True)
        try:
            wait_for_banner(process)
        finally:
            stop(process)
        assert os.path.isdir(os.path.join(program_data, "Velbrook")), "the data folder was not made in ProgramData"

    cases = [
        ("an empty folder", None, 0, "clear"),
        ("a schedule lock without an end", json.dumps({"groups": {"tradovate": {"schedule_locked": True}}}), 2,
         "locked"),
        ("a state that does not read", '{"cloud_locked": true, "cloud_locked": false}', 2, "locked"),
    ]
    for name, state, exit_code, first_line in cases:
        with tempfile.TemporaryDirectory(prefix="vb-wine-lock-status-") as program_data:
            if state is not None:
                os.makedirs(os.path.join(program_data, "Velbrook"))
                with open(os.path.join(program_data, "Velbrook", "state.json"), "w", encoding="utf-8") as file:
                    file.write(state)
            status = subprocess.run(daemon_command(exe, program_data, "--lock-status"), capture_output=True,
                                    text=True, env=environment(), stdin=subprocess.DEVNULL, timeout=START_LIMIT_S)
            lines = status.stdout.splitlines()
            assert status.returncode == exit_code and lines[:1] == [first_line], (
                f"{name}: --lock-status exit {status.returncode}, output {status.stdout!r} {status.stderr!r}")
    print("console banner and lock status: ok")


if __name__ == "__main__":
    run(main)
