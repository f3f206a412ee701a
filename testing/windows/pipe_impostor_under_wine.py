#!/usr/bin/env python3
"""The service's pipe against a local program that serves its name first
(pipe_impostor.exe), with the service installed under Wine's service manager
in a scratch prefix of its own:

1. the impostor holds \\\\.\\pipe\\velbrook before the service starts: the
   service logs that the name is held and that it retries, and does not
   listen beside it: every connection reaches the impostor;
2. while the service runs, the desktop app's pipe client (pipe_status.exe)
   refuses the impostor before sending it anything, and --lock-status counts
   the refusal as a lock although nothing is locked;
3. once the impostor has ended, the service takes the pipe and answers, and
   --lock-status says clear.

Usage: pipe_impostor_under_wine.py PATH/velbrook-daemon.exe PATH/pipe_impostor.exe PATH/pipe_status.exe
Exits 0 when all holds, else prints what failed and exits 1.
"""
import os
import subprocess
import sys
import threading

from scratch_prefix import DATA_DIR, STEP_LIMIT_S, Prefix
from wine_test import WINE_RUN, run, wait_for, windows_path

PIPE = r"\\.\pipe\velbrook"
HELD = r"[ipc] pipe name \\.\pipe\velbrook is held by another process; retrying"
LISTENING = r"[ipc] listening on \\.\pipe\velbrook"
REFUSAL = "the pipe's server is not the Velbrook service"
# Connections made while the impostor holds the name, each of which must reach it.
ASKED = 3


class Impostor:
    """pipe_impostor.exe on the pipe's name; its lines are gathered as they come."""

    def __init__(self, prefix, exe):
        self.proc = subprocess.Popen([WINE_RUN, windows_path(exe), PIPE], env=prefix.env, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.lines = []
        threading.Thread(target=self._gather, daemon=True).start()
        wait_for("the impostor serving the pipe's name", lambda: self.said("serving "), STEP_LIMIT_S)

    def _gather(self):
        for line in self.proc.stdout:
            self.lines.append(line.strip())

    def said(self, start):
        return [line for line in self.lines if line.startswith(start)]

    def end(self):
        self.proc.kill()
        self.proc.wait(timeout=STEP_LIMIT_S)


def service_log(prefix):
    path = prefix.unix(DATA_DIR + "\\service.log")
    if not os.path.exists(path):
        return ""
    with open(path, encoding="utf-8", errors="replace") as log:
        return log.read()


def main():
    exe, impostor_exe, pipe_status = sys.argv[1], sys.argv[2], sys.argv[3]
    prefix = Prefix("vb-wine-impostor-")
    impostor = None
    try:
        impostor = Impostor(prefix, impostor_exe)
        installed = prefix.run(windows_path(exe), "--install")
        assert installed.returncode == 0, f"install exit {installed.returncode}: {installed.stdout}{installed.stderr}"
        wait_for("the service's retry line", lambda: HELD in service_log(prefix), STEP_LIMIT_S)
        assert prefix.service_state("Velbrook") == "RUNNING", prefix.service_state("Velbrook")

        for _ in range(ASKED):
            asked = prefix.run(windows_path(pipe_status))
            assert asked.returncode == 1 and REFUSAL in asked.stderr, f"the app's client: {asked.stdout}{asked.stderr}"
        status = prefix.run(windows_path(exe), "--lock-status")
        assert status.returncode == 2 and status.stdout.startswith("locked"), f"--lock-status: {status.stdout}"
        assert REFUSAL in status.stderr, status.stderr
        # Every connection went to the impostor, and the refused clients sent
        # it nothing (no request, no token).
        connections = wait_for("the impostor's connections", lambda: len(impostor.said("connection ")) > ASKED and
                               impostor.said("connection "), STEP_LIMIT_S)
        assert all(line.endswith(": 0 bytes") for line in connections), connections
        assert LISTENING not in service_log(prefix), service_log(prefix)

        impostor.end()
        impostor = None
        wait_for("the service listening once the name is free", lambda: LISTENING in service_log(prefix), STEP_LIMIT_S)
        answer = wait_for("the service's answer on its pipe", lambda: prefix.pipe_status(pipe_status), STEP_LIMIT_S)
        assert answer["lock_active"] is False, answer
        status = prefix.run(windows_path(exe), "--lock-status")
        assert status.returncode == 0 and status.stdout.strip() == "clear", f"--lock-status: {status.stdout}{status.stderr}"

        removed = prefix.run(windows_path(exe), "--uninstall")
        assert removed.returncode == 0, f"uninstall exit {removed.returncode}: {removed.stdout}{removed.stderr}"
    except AssertionError as failure:
        raise AssertionError(f"{failure}\nservice log:\n{service_log(prefix)}") from None
    finally:
        if impostor is not None:
            impostor.end()
        prefix.close()
    print("the service waited for the held pipe name, the clients refused its holder: ok")


if __name__ == "__main__":
    run(main)
