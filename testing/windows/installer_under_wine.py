#!/usr/bin/env python3
"""The Windows installer under Wine, in a scratch prefix of its own:

1. installed silently (/S), it puts Velbrook.exe, velbrook-daemon.exe and the
   uninstaller into Program Files\\Velbrook and registers the service, which
   runs and answers on its pipe that a lock is active;
2. while a lock holds (a breach lock in the service's state, written before
   the service exists), the uninstaller is refused with exit code 2 and
   leaves the programs and the service in place;
3. once the lock is gone (taken out of the state while the service is
   stopped, and the service started again answers that no lock is active),
   the uninstaller removes the service and the programs.

Usage: installer_under_wine.py PATH/Velbrook_<version>_x64-setup.exe PATH/pipe_status.exe
Exits 0 when all hold, else prints what failed and exits 1.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

from wine_test import WINE_RUN, run, windows_path

STEP_LIMIT_S = 180
# Far beyond the test: the lock ends only when the test takes it out.
LOCK_S = 3600
INSTALL_DIR = "C:\\Program Files\\Velbrook"
SERVICE = "Velbrook"


class Prefix:
    """A Wine prefix made for this test alone, and its wineserver."""

    def __init__(self):
        self.path = tempfile.mkdtemp(prefix="vb-wine-installer-")
        self.env = dict(os.environ, WINEPREFIX=self.path, WINEDEBUG="-all")
        # A server that stays until close(): without it Wine ends the session,
        # and the installed service with it, once the last program started
        # from here has ended, and every start of one boots it anew.
        subprocess.run(["wineserver", "-p"], env=self.env, timeout=STEP_LIMIT_S, check=True)

    def run(self, *args, timeout=STEP_LIMIT_S):
        return subprocess.run([WINE_RUN, *args], capture_output=True, text=True, env=self.env,
                              stdin=subprocess.DEVNULL, timeout=timeout)

    def unix(self, path):
        return os.path.join(self.path, "drive_c", *path[3:].split("\\"))

    def uninstall(self):
        """The uninstaller run in place (`_?=`), so that its exit code is the
        removal's; a batch file passes the folder with its blank unquoted, as
        the switch wants it."""
        with open(self.unix("C:\\uninstall.bat"), "w", encoding="ascii", newline="\r\n") as batch:
            batch.write(f'@"{INSTALL_DIR}\\uninstall.exe" /S _?={INSTALL_DIR}\n@exit /b %errorlevel%\n')
        return self.run("cmd", "/c", "C:\\uninstall.bat").returncode

    def service_state(self):
        """"RUNNING", "STOPPED", ... or None when no such service exists."""
        query = self.run("sc", "query", SERVICE)
        for line in query.stdout.splitlines():
            if "STATE" in line:
                return line.split()[-1]
        return None

    def pipe_status(self, pipe_status_exe):
        """The status the service answers on its pipe, or None while it does not answer."""
        asked = self.run(windows_path(pipe_status_exe))
        return json.loads(asked.stdout) if asked.returncode == 0 else None

    def close(self):
        subprocess.run(["wineserver", "-k"], env=self.env, timeout=STEP_LIMIT_S)
        shutil.rmtree(self.path, ignore_errors=True)


def wait_for(what, check, limit_s):
    """The first true answer of `check`, asked once a second within the limit."""
    deadline = time.monotonic() + limit_s
    while time.monotonic() < deadline:
        if answer := check():
            return answer
        time.sleep(1)
    raise AssertionError(f"{what}: not within {limit_s} s")


def programs_in_place(prefix):
    return [name for name in ("Velbrook.exe", "velbrook-daemon.exe")
            if os.path.isfile(prefix.unix(INSTALL_DIR + "\\" + name))]


def main():
    installer, pipe_status = sys.argv[1], sys.argv[2]
    prefix = Prefix()
    try:
        # Brings the prefix up; what Wine starts for the session keeps its
        # streams open as long as the server stays, so none are captured.
        subprocess.run([WINE_RUN, "cmd", "/c", "exit"], env=prefix.env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=STEP_LIMIT_S)
        # The lock the service finds when it first starts.
        data_dir = prefix.unix("C:\\ProgramData\\Velbrook")
        os.makedirs(data_dir)
        release_at = int(time.time()) + LOCK_S
        with open(os.path.join(data_dir, "state.json"), "w", encoding="utf-8") as state:
            json.dump({"groups": {"tradovate": {"breach_release_at": release_at}}}, state)

        installed = prefix.run(windows_path(installer), "/S")
        assert installed.returncode == 0, f"install exit {installed.returncode}: {installed.stderr}"
        assert programs_in_place(prefix) == ["Velbrook.exe", "velbrook-daemon.exe"], programs_in_place(prefix)
        assert os.path.isfile(prefix.unix(INSTALL_DIR + "\\uninstall.exe")), "no uninstaller"
        wait_for("the service running", lambda: prefix.service_state() == "RUNNING", STEP_LIMIT_S)
        status = wait_for("the service's answer on its pipe", lambda: prefix.pipe_status(pipe_status), STEP_LIMIT_S)
        assert status.get("lock_active") is True, f"the service does not see the lock: {status}"

        refused = prefix.uninstall()
        assert refused == 2, f"uninstall under a lock: exit {refused}, expected the refusal (2)"
        assert programs_in_place(prefix) == ["Velbrook.exe", "velbrook-daemon.exe"], "a refused uninstall removed files"
        assert prefix.service_state() == "RUNNING", "a refused uninstall stopped the service"

        # The lock taken out while the service is stopped, never under it.
        prefix.run("sc", "stop", SERVICE)
        wait_for("the service stopped", lambda: prefix.service_state() == "STOPPED", STEP_LIMIT_S)
        os.remove(os.path.join(data_dir, "state.json"))
        prefix.run("sc", "start", SERVICE)
        status = wait_for("the service's answer on its pipe after its restart", lambda: prefix.pipe_status(pipe_status),
                          STEP_LIMIT_S)
        assert status.get("lock_active") is False, f"the service still sees a lock: {status}"
        removed = prefix.uninstall()
        assert removed == 0, f"uninstall once clear: exit {removed}"
        assert programs_in_place(prefix) == [], programs_in_place(prefix)
        assert prefix.service_state() is None, "the service is still registered"
    finally:
        prefix.close()
    print("installer: installed, refused under a lock, removed after: ok")


if __name__ == "__main__":
    run(main)
