#!/usr/bin/env python3
"""Upgrades over a running service while another program holds the staged
program open for reading (user_hold.exe, sharing reading alone, as any
program that may read it can), under Wine's service manager in a scratch
prefix of its own: the rename onto the held file fails for as long as it is
held, so the new program goes to a fresh name, which the registration names,
and each upgrade completes with the service running and answering on its
pipe; a second one while the hold lasts replaces the fresh program by
another. The control: with the hold ended, the next upgrade stages the
program under its own name again and removes the fresh ones; the removal
leaves no program in bin.

Usage: held_program_upgrade_under_wine.py velbrook-daemon.exe user_hold.exe pipe_status.exe
"""
import os
import subprocess
import sys

from scratch_prefix import DATA_DIR, STEP_LIMIT_S, Prefix
from wine_test import WINE_RUN, run, wait_for, windows_path

SERVICE = "Velbrook"
BIN = DATA_DIR + "\\bin"
PLAIN = "velbrook-daemon.exe"


def main():
    daemon, holder, pipe_status = (os.path.abspath(path) for path in sys.argv[1:4])
    prefix = Prefix("vb-wine-held-program-")
    hold = None

    def upgrade(what):
        done = prefix.run(windows_path(daemon), "--install")
        assert done.returncode == 0, f"{what}: exit {done.returncode}: {done.stdout}{done.stderr}"
        wait_for("the service running", lambda: prefix.service_state(SERVICE) == "RUNNING", STEP_LIMIT_S)
        wait_for("the service's answer on its pipe", lambda: prefix.pipe_status(pipe_status), STEP_LIMIT_S)
        return done.stdout

    def programs():
        return sorted(name for name in os.listdir(prefix.unix(BIN)) if name.endswith(".exe"))

    try:
        upgrade("first install")
        hold = subprocess.Popen([WINE_RUN, windows_path(holder), "read", f"{BIN}\\{PLAIN}"], env=prefix.env,
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, start_new_session=True)
        assert hold.stdout.readline().strip() == "held", "the staged program could not be held"

        said = upgrade("an upgrade while the program is held")
        assert "is held open by another program; the new program is staged as" in said, said
        first_fresh = [name for name in programs() if name != PLAIN]
        assert len(first_fresh) == 1, programs()
        said = upgrade("a second upgrade while the program is held")
        fresh = [name for name in programs() if name != PLAIN]
        assert len(fresh) == 1, f"the earlier fresh program stayed: {programs()}"

        # The control: nothing holds it any more.
        hold.stdin.close()
        assert hold.wait(timeout=STEP_LIMIT_S) == 0, "the holder did not end"
        said = upgrade("an upgrade once the hold has ended")
        assert "held open" not in said, said
        assert programs() == [PLAIN], f"the fresh programs stayed: {programs()}"

        prefix.run("sc", "stop", SERVICE)
        wait_for("the service stopped", lambda: prefix.service_state(SERVICE) == "STOPPED", STEP_LIMIT_S)
        removed = prefix.run(windows_path(daemon), "--uninstall")
        assert removed.returncode == 0, f"uninstall: {removed.stdout}{removed.stderr}"
        assert programs() == [], f"the removal left {programs()}"
    finally:
        if hold is not None and hold.poll() is None:
            hold.stdin.close()
            hold.wait(timeout=STEP_LIMIT_S)
        prefix.close()
    print("upgrades over a held program: ok")


if __name__ == "__main__":
    run(main)
