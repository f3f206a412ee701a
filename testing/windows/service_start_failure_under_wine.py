#!/usr/bin/env python3
"""A new release whose service does not start, installed under Wine's service
manager in a scratch prefix of its own (unstartable_service.exe installs
itself as velbrook-daemon.exe --install does, and then stops as it starts):

- over the running service, the upgrade ends with exit code 1 and says so;
  the earlier program is back in bin, byte for byte, runs again and answers
  on its pipe (its control: the same upgrade with the real program ends with
  exit code 0 and the new program running);
- as a first install, it ends with exit code 1 and leaves no service
  registered and no program in bin.

Usage: service_start_failure_under_wine.py velbrook-daemon.exe unstartable_service.exe pipe_status.exe
"""
import filecmp
import os
import sys

from scratch_prefix import DATA_DIR, STEP_LIMIT_S, Prefix
from wine_test import run, wait_for, windows_path

SERVICE = "Velbrook"
STAGED = DATA_DIR + "\\bin\\velbrook-daemon.exe"
NOT_STARTED = ("[service] the service did not start: IO error in winapi call",
               "[service] the service stopped as it started (exit code 31)")


def main():
    daemon, unstartable, pipe_status = (os.path.abspath(path) for path in sys.argv[1:4])
    prefix = Prefix("vb-wine-start-failure-")
    try:
        first = prefix.run(windows_path(daemon), "--install")
        assert first.returncode == 0, f"first install: {first.stdout}{first.stderr}"
        wait_for("the service's answer on its pipe", lambda: prefix.pipe_status(pipe_status), STEP_LIMIT_S)

        # The control: an upgrade whose service starts.
        again = prefix.run(windows_path(daemon), "--install")
        assert again.returncode == 0, f"upgrade: {again.stdout}{again.stderr}"
        assert "[service] started." in again.stdout, again.stdout

        failed = prefix.run(windows_path(unstartable), "--install")
        said = failed.stdout + failed.stderr
        assert failed.returncode == 1, f"an upgrade whose service stops as it starts ended with {failed.returncode}: {said}"
        # Wine's manager fails the start itself when the service stops
        # before it has run; Windows' starts it, and it then stops.
        assert any(line in failed.stderr for line in NOT_STARTED), said
        assert "[service] the earlier program runs again." in failed.stdout, said
        assert "[daemon] install failed: IO error in winapi call" in failed.stderr, said
        assert filecmp.cmp(prefix.unix(STAGED), daemon, shallow=False), "the earlier program was not put back"
        assert prefix.service_state(SERVICE) == "RUNNING", prefix.service_state(SERVICE)
        wait_for("the earlier service's answer on its pipe", lambda: prefix.pipe_status(pipe_status), STEP_LIMIT_S)

        prefix.run("sc", "stop", SERVICE)
        wait_for("the service stopped", lambda: prefix.service_state(SERVICE) == "STOPPED", STEP_LIMIT_S)
        removed = prefix.run(windows_path(daemon), "--uninstall")
        assert removed.returncode == 0, f"uninstall: {removed.stdout}{removed.stderr}"
        wait_for("the service gone", lambda: prefix.service_state(SERVICE) is None, STEP_LIMIT_S)

        first_failed = prefix.run(windows_path(unstartable), "--install")
        said = first_failed.stdout + first_failed.stderr
        assert first_failed.returncode == 1, f"a first install whose service stops ended with {first_failed.returncode}"
        assert any(line in first_failed.stderr for line in NOT_STARTED), said
        assert "[service] the installation was undone: no service was left registered." in first_failed.stdout, said
        wait_for("no service left registered", lambda: prefix.service_state(SERVICE) is None, STEP_LIMIT_S)
        assert not os.path.exists(prefix.unix(STAGED)), "a failed first install left its program in bin"
    finally:
        prefix.close()
    print("service start failure: ok")


if __name__ == "__main__":
    run(main)
