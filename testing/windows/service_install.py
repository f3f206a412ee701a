#!/usr/bin/env python3
"""velbrook-daemon.exe installed under Wine's service manager: `--install`
stages the program in the data folder's `bin`, registers, describes and
starts the service; the service started by the manager runs in the data folder
its program was staged in (its log, its answers to controls and on its pipe,
`--lock-status`); a second `--install` updates the registration and starts the
new program; `--uninstall` is refused while the running service holds a lock
and otherwise stops and deletes the service and its staged program.

Usage: service_install.py PATH/velbrook-daemon.exe PATH/sc.exe PATH/pipe_status.exe
The sc.exe is the tests' own (Wine's lacks qc, qdescription and control);
pipe_status.exe asks the service for its status on its pipe.
Runs in the prefix of scripts/wine-run ($WINEPREFIX when set); the service
runs with the prefix's own ProgramData, so the test clears
C:\\ProgramData\\Velbrook there before and after, and removes a service it
left registered. Exits 0 when all holds, else prints what failed and exits 1.
"""
import filecmp
import json
import os
import shutil
import subprocess
import sys
import time

from wine_test import ROOT, WINE_RUN, windows_path
from wine_test import run as run_test

PREFIX = os.environ.get("WINEPREFIX", os.path.join(ROOT, "build", "wine-prefix"))
DATA_DIR = os.path.join(PREFIX, "drive_c", "ProgramData", "Velbrook")
STAGED_WINDOWS = "C:\\ProgramData\\Velbrook\\bin\\velbrook-daemon.exe"
SERVICE = "Velbrook"
RUN_LIMIT_S = 120
STATE_LIMIT_S = 60

ERROR_INVALID_SERVICE_CONTROL = 1052
ERROR_SERVICE_DOES_NOT_EXIST = 1060


def run(*args):
    return subprocess.run([WINE_RUN, *args], capture_output=True, text=True, stdin=subprocess.DEVNULL,
                          timeout=RUN_LIMIT_S)


class Service:
    def __init__(self, exe, sc, pipe_status):
        self.exe = windows_path(exe)
        self.sc = windows_path(sc)
        self.pipe_status = windows_path(pipe_status)

    def daemon(self, option):
        return run(self.exe, option)

    def sc_run(self, *args):
        return run(self.sc, *args)

    def field(self, command, name):
        """One `NAME : value` field of the tool's answer, or None."""
        done = self.sc_run(command, SERVICE)
        for line in done.stdout.splitlines():
            key, _, value = line.partition(":")
            if key.strip() == name:
                return value.strip()
        return None

    def state(self):
        """The state's name (RUNNING, STOPPED, ...), or None when not registered."""
        value = self.field("query", "STATE")
        return value.split()[-1] if value else None

    def wait_for_status(self):
        """The status the service answers on its pipe, once it answers."""
        deadline = time.monotonic() + STATE_LIMIT_S
        while time.monotonic() < deadline:
            asked = run(self.pipe_status)
            if asked.returncode == 0:
                return json.loads(asked.stdout)
            time.sleep(0.2)
        raise AssertionError(f"the service did not answer on its pipe:\n{asked.stdout}{asked.stderr}")

    def wait_for_state(self, wanted):
        deadline = time.monotonic() + STATE_LIMIT_S
        while time.monotonic() < deadline:
            if self.state() == wanted:
                return
            time.sleep(0.2)
        raise AssertionError(f"the service did not reach {wanted}; it is {self.state()}")

    def remove_if_registered(self):
        """Stops and deletes a service left registered, with Wine's own tool."""
        if self.state() is None:
            return
        if self.state() != "STOPPED":
            run("sc", "stop", SERVICE)
            self.wait_for_state("STOPPED")
        run("sc", "delete", SERVICE)
        deadline = time.monotonic() + STATE_LIMIT_S
        while self.state() is not None and time.monotonic() < deadline:
            time.sleep(0.2)


def wait_for_file_text(path, text):
    deadline = time.monotonic() + STATE_LIMIT_S
    seen = ""
    while time.monotonic() < deadline:
        if os.path.exists(path):
            with open(path, encoding="utf-8", errors="replace") as file:
                seen = file.read()
            if text in seen:
                return seen
        time.sleep(0.2)
    raise AssertionError(f"{text!r} never appeared in {path}; it holds:\n{seen}")


def check(condition, what, done=None):
    if not condition:
        detail = f"\nexit {done.returncode}\nstdout:\n{done.stdout}\nstderr:\n{done.stderr}" if done else ""
        raise AssertionError(what + detail)


def lines_in_order(text, wanted):
    """Whether the wanted lines appear in `text` in that order."""
    lines = [line.strip() for line in text.splitlines()]
    at = 0
    for line in lines:
        if at < len(wanted) and line == wanted[at]:
            at += 1
    return at == len(wanted)


def install_first_time(service, exe):
    done = service.daemon("--install")
    check(done.returncode == 0 and lines_in_order(done.stdout, ["[service] started.", "[service] installed 'Velbrook'."]),
          "the first --install did not install and start the service", done)
    check(filecmp.cmp(exe, os.path.join(DATA_DIR, "bin", "velbrook-daemon.exe"), shallow=False),
          "the program was not staged in the data folder's bin")
    config = service.sc_run("qc", SERVICE)
    check(service.field("qc", "BINARY_PATH_NAME") == STAGED_WINDOWS + " --service",
          "the registration does not name the staged program", config)
    check(service.field("qc", "START_TYPE") == "2   AUTO_START", "the service does not start with the system", config)
    check(service.field("qc", "DISPLAY_NAME") == "Velbrook Enforcement", "wrong display name", config)
    check(service.field("qdescription", "DESCRIPTION") ==
          "Enforces Velbrook trading rules (hosts-file + firewall blocks).", "wrong description",
          service.sc_run("qdescription", SERVICE))


def service_runs(service):
    service.wait_for_state("RUNNING")
    check(service.wait_for_status().get("lock_active") is False, "the service started by the manager sees a lock")
    status = service.daemon("--lock-status")
    check(status.returncode == 0 and status.stdout.splitlines()[:1] == ["clear"],
          "--lock-status beside the running service is not clear", status)

    # A user-defined control changes nothing, and interrogate is answered.
    # (Windows answers the control with the handler's refusal; Wine's manager
    # does not pass that answer on, so only its effect is checked.)
    refused = service.sc_run("control", SERVICE, "200")
    check(refused.returncode == 0 or f"FAILED {ERROR_INVALID_SERVICE_CONTROL}:" in refused.stdout,
          "control 200 failed otherwise", refused)
    interrogated = service.sc_run("control", SERVICE, "4")
    check(interrogated.returncode == 0, "interrogate was not answered", interrogated)
    check(service.state() == "RUNNING", "a user-defined control stopped the service")

    # Its start-up ran with its log in the data folder: the clock record from
    # an hour ahead, written before the install, is reported there.
    wait_for_file_text(os.path.join(DATA_DIR, "service.log"),
                       "[schedule] clock anomaly detected: wall clock set back by ~")
    # Stopped and started by the manager again.
    stop(service)
    started = service.sc_run("start", SERVICE)
    check(started.returncode == 0, "the manager did not start the service again", started)
    service.wait_for_state("RUNNING")


def install_again_updates(service):
    done = service.daemon("--install")
    check(done.returncode == 0 and lines_in_order(
        done.stdout, ["[service] started.", f"[service] updated existing 'Velbrook' -> {STAGED_WINDOWS}"]),
          "a second --install did not update and restart the service", done)
    service.wait_for_state("RUNNING")


def stop(service):
    stopped = service.sc_run("stop", SERVICE)
    check(stopped.returncode == 0, "the service did not take the stop control", stopped)
    service.wait_for_state("STOPPED")


def removal_refused_while_locked(service):
    stop(service)
    # Written while the service is stopped, in the folder its program is
    # staged in: the lock the service takes up when the manager starts it.
    state_file = os.path.join(DATA_DIR, "state.json")
    with open(state_file, "w", encoding="utf-8") as file:
        file.write(json.dumps({"groups": {"tradovate": {"breach_release_at": int(time.time()) + 3600}}}))
    started = service.sc_run("start", SERVICE)
    check(started.returncode == 0, "the manager did not start the service", started)
    service.wait_for_state("RUNNING")
    check(service.wait_for_status().get("lock_active") is True, "the service started by the manager lost the lock")
    for option in ("--uninstall", "--remove-enforcement"):
        done = service.daemon(option)
        check(done.returncode == 2 and done.stderr.splitlines()[:1] == [
            "[daemon] enforcement removal refused: a lock is active."], f"{option} was not refused", done)
        check(service.state() == "RUNNING", f"a refused {option} touched the service")
    stop(service)
    os.remove(state_file)


def uninstall(service):
    done = service.daemon("--uninstall")
    check(done.returncode == 0 and "[service] uninstalled 'Velbrook'." in done.stdout.splitlines(),
          "--uninstall did not remove the service", done)
    gone = service.sc_run("query", SERVICE)
    # The tool's exit code is the Windows error, of which a Linux exit status
    # keeps the low byte only; its text names the whole code.
    check(f"FAILED {ERROR_SERVICE_DOES_NOT_EXIST}:" in gone.stdout, "the service is still registered", gone)
    check(not os.path.exists(os.path.join(DATA_DIR, "bin", "velbrook-daemon.exe")), "the staged program stayed")
    again = service.daemon("--uninstall")
    check(again.returncode == 1 and again.stderr.strip() == "[daemon] uninstall failed: IO error in winapi call",
          "removing a service that is not there did not fail", again)


def main():
    exe, sc, pipe_status = sys.argv[1], sys.argv[2], sys.argv[3]
    service = Service(exe, sc, pipe_status)
    service.remove_if_registered()
    shutil.rmtree(DATA_DIR, ignore_errors=True)
    # Written before any service exists, so no running service owns it.
    os.makedirs(DATA_DIR)
    ahead = int(time.time()) + 3600
    with open(os.path.join(DATA_DIR, "clock.json"), "w", encoding="utf-8") as file:
        file.write(json.dumps({"guarded": ahead, "wall": ahead}))
    try:
        install_first_time(service, exe)
        service_runs(service)
        install_again_updates(service)
        removal_refused_while_locked(service)
        uninstall(service)
    finally:
        service.remove_if_registered()
        shutil.rmtree(DATA_DIR, ignore_errors=True)
    print("install, service run, update and removal: ok")


if __name__ == "__main__":
    run_test(main)
