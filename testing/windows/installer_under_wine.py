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
import os
import sys

from scratch_prefix import STEP_LIMIT_S, Prefix
from wine_test import run, wait_for, windows_path

INSTALL_DIR = "C:\\Program Files\\Velbrook"
SERVICE = "Velbrook"


def uninstall(prefix):
    """The uninstaller run in place (`_?=`), so that its exit code is the
    removal's; a batch file passes the folder with its blank unquoted, as the
    switch wants it."""
    with open(prefix.unix("C:\\uninstall.bat"), "w", encoding="ascii", newline="\r\n") as batch:
        batch.write(f'@"{INSTALL_DIR}\\uninstall.exe" /S _?={INSTALL_DIR}\n@exit /b %errorlevel%\n')
    return prefix.run("cmd", "/c", "C:\\uninstall.bat").returncode


def programs_in_place(prefix):
    return [name for name in ("Velbrook.exe", "velbrook-daemon.exe")
            if os.path.isfile(prefix.unix(INSTALL_DIR + "\\" + name))]


def main():
    installer, pipe_status = sys.argv[1], sys.argv[2]
    prefix = Prefix("vb-wine-installer-")
    try:
        # The lock the service finds when it first starts.
        prefix.lock_group("tradovate")

        installed = prefix.run(windows_path(installer), "/S")
        assert installed.returncode == 0, f"install exit {installed.returncode}: {installed.stderr}"
        assert programs_in_place(prefix) == ["Velbrook.exe", "velbrook-daemon.exe"], programs_in_place(prefix)
        assert os.path.isfile(prefix.unix(INSTALL_DIR + "\\uninstall.exe")), "no uninstaller"
        wait_for("the service running", lambda: prefix.service_state(SERVICE) == "RUNNING", STEP_LIMIT_S)
        status = wait_for("the service's answer on its pipe", lambda: prefix.pipe_status(pipe_status), STEP_LIMIT_S)
        assert status.get("lock_active") is True, f"the service does not see the lock: {status}"

        refused = uninstall(prefix)
        assert refused == 2, f"uninstall under a lock: exit {refused}, expected the refusal (2)"
        assert programs_in_place(prefix) == ["Velbrook.exe", "velbrook-daemon.exe"], "a refused uninstall removed files"
        assert prefix.service_state(SERVICE) == "RUNNING", "a refused uninstall stopped the service"

        # The lock taken out while the service is stopped, never under it.
        prefix.run("sc", "stop", SERVICE)
        wait_for("the service stopped", lambda: prefix.service_state(SERVICE) == "STOPPED", STEP_LIMIT_S)
        prefix.remove_locks()
        prefix.run("sc", "start", SERVICE)
        status = wait_for("the service's answer on its pipe after its restart", lambda: prefix.pipe_status(pipe_status),
                          STEP_LIMIT_S)
        assert status.get("lock_active") is False, f"the service still sees a lock: {status}"
        removed = uninstall(prefix)
        assert removed == 0, f"uninstall once clear: exit {removed}"
        assert programs_in_place(prefix) == [], programs_in_place(prefix)
        assert prefix.service_state(SERVICE) is None, "the service is still registered"
    finally:
        prefix.close()
    print("installer: installed, refused under a lock, removed after: ok")


if __name__ == "__main__":
    run(main)
