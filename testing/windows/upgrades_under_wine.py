#!/usr/bin/env python3
"""Upgrades in a row over a running service, in a scratch prefix of its own,
under Wine's service manager: each velbrook-daemon.exe --install starts as
soon as the service the last one started runs, while files in the data
folder come and go as the service's databases' journals and write-ahead logs
do (a journal of events.db made and removed over and over, beside what the
service itself writes), and each must complete with the service running
again; the service answers on its pipe at the end.

Usage: upgrades_under_wine.py PATH/velbrook-daemon.exe PATH/pipe_status.exe [COUNT]
Prints how many upgrades completed; exits 0 when all did, else prints the
first failure and exits 1.
"""
import os
import sys
import threading

from scratch_prefix import DATA_DIR, STEP_LIMIT_S, Prefix
from wine_test import run, wait_for, windows_path

SERVICE = "Velbrook"
COMING_AND_GOING = DATA_DIR + "\\events.db-journal"


class Churn:
    """A file in the data folder made and removed over and over until stopped."""

    def __init__(self, path):
        self.path = path
        self.stopped = threading.Event()
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        while not self.stopped.is_set():
            try:
                with open(self.path, "wb") as file:
                    file.write(b"journal")
                os.remove(self.path)
            except OSError:
                pass  # the install holds it for a moment: made again next time

    def stop(self):
        self.stopped.set()
        self.thread.join(timeout=STEP_LIMIT_S)


def install(prefix, exe):
    done = prefix.run(windows_path(exe), "--install")
    return done.returncode, done.stdout + done.stderr


def main():
    exe, pipe_status = sys.argv[1], sys.argv[2]
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    prefix = Prefix("vb-wine-upgrades-")
    completed = 0
    try:
        code, said = install(prefix, exe)
        assert code == 0, f"first install: exit {code}: {said}"
        wait_for("the service's answer on its pipe", lambda: prefix.pipe_status(pipe_status), STEP_LIMIT_S)
        for upgrade in range(1, count + 1):
            churn = Churn(prefix.unix(COMING_AND_GOING))
            try:
                code, said = install(prefix, exe)
            finally:
                churn.stop()
            assert code == 0, f"upgrade {upgrade} of {count} (after {completed} completed): exit {code}: {said}"
            wait_for("the service running", lambda: prefix.service_state(SERVICE) == "RUNNING", STEP_LIMIT_S)
            completed += 1
        wait_for("the service's answer on its pipe", lambda: prefix.pipe_status(pipe_status), STEP_LIMIT_S)
        prefix.run("sc", "stop", SERVICE)
        wait_for("the service stopped", lambda: prefix.service_state(SERVICE) == "STOPPED", STEP_LIMIT_S)
        removed = prefix.run(windows_path(exe), "--uninstall")
        assert removed.returncode == 0, f"uninstall: {removed.stdout}{removed.stderr}"
    finally:
        prefix.close()
    print(f"upgrades over a running service: {completed} of {count} completed")


if __name__ == "__main__":
    run(main)
