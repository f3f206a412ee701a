#!/usr/bin/env python3
"""The release build of velbrook-daemon.exe under Wine runs the system's own
tools, never a planted one: started from a working folder that holds
netsh.exe and net.exe (copies of the recording stand-ins), with that folder
first on PATH and named as the tools folder (a setting only test builds
read), its console run blocks a locked NinjaTrader group through the
system's netsh and answers a status, for which the elevation test ran
`net session`; the planted programs record nothing.

It runs in a scratch prefix of its own: the release build knows only the
machine's NinjaTrader install path, its data folder and its fixed pipe
name, which the shared prefix's tests must not meet.

Usage: release_tools.py PATH/release/velbrook-daemon.exe PATH/tool-stand-ins PATH/pipe_status.exe
Exits 0 when all holds, else prints what failed and exits 1.
"""
import json
import os
import shutil
import subprocess
import sys

from scratch_prefix import STATE_FILE, STEP_LIMIT_S, Prefix
from wine_test import WINE_RUN, run, wait_for, windows_path

NINJATRADER = "C:\\Program Files\\NinjaTrader 8\\bin\\NinjaTrader.exe"
WORK = "C:\\work"
PLANTED = ["netsh", "net"]


def main():
    exe, stand_ins, pipe_status = sys.argv[1], sys.argv[2], sys.argv[3]
    if not os.path.isfile(exe):
        raise AssertionError(f"no release build at {exe}: build it with scripts/build windows-release --target velbrook-daemon")
    prefix = Prefix("vb-wine-release-")
    daemon = None
    try:
        prefix.place_empty_program(NINJATRADER)
        prefix.lock_group("ninjatrader", "daily_loss")
        work = prefix.unix(WORK)
        os.makedirs(work)
        for name in PLANTED:
            shutil.copy(os.path.join(stand_ins, name + ".exe"), os.path.join(work, name + ".exe"))
        log = os.path.join(work, "runs.log")
        env = dict(prefix.env, VELBROOK_TEST_TOOLS_DIR=WORK, VELBROOK_FAKE_LOG=WORK + "\\runs.log",
                   VELBROOK_FIREWALL_FILE=WORK + "\\rules.json")
        # Wine sets PATH itself when a program starts, so a command shell
        # puts the working folder first ("&&" right after the value: a blank
        # before it would end the value).
        daemon = subprocess.Popen([WINE_RUN, "cmd", "/c", "set", f"PATH={WORK};%PATH%&&", windows_path(exe),
                                   "--console"], cwd=work, env=env, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)

        def group():
            try:
                with open(prefix.unix(STATE_FILE), encoding="utf-8") as state:
                    return json.load(state)["groups"]["ninjatrader"]
            except (OSError, ValueError, KeyError):
                return {}

        wait_for("the NinjaTrader block through the system's netsh", lambda: group().get("ninja_blocked"),
                 STEP_LIMIT_S)
        assert group().get("ninja_path") == NINJATRADER, group()
        # A status waits for the elevation test: `net session` has run once it answers.
        status = wait_for("the daemon's status on its pipe", lambda: prefix.pipe_status(pipe_status), STEP_LIMIT_S)
        assert status.get("elevated") is True, f"the system's net session did not answer: {status}"
        assert not os.path.exists(log), f"planted tools ran: {open(log, encoding='utf-8').read()}"
    finally:
        if daemon:
            daemon.kill()
            daemon.wait(timeout=STEP_LIMIT_S)
        prefix.close()
    print("release build: the system's netsh and net ran, the planted ones never: ok")


if __name__ == "__main__":
    run(main)
