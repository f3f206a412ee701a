#!/usr/bin/env python3
"""The installer's switches under Wine, in a scratch prefix of its own, with
stand-ins for the two programs (so that nothing here needs the service): the
app is a program that records its arguments, the service one that answers
--install with success.

- `/S /R /ARGS ...` starts the app again when done, with the arguments after
  /ARGS exactly as given (a switch among them is the app's, not the
  installer's), through the desktop's shell: the app's parent is Wine's
  Explorer, not the elevated installer; without /R the app is not started.
- `/S /P /UPDATE` installs into the folder of the installed copy, which was
  put elsewhere than the default with /D.

The desktop's shell exists only in a virtual desktop, so the prefix shows one
on an Xvfb display of the test's own.

Usage: installer_switches.py velbrook.nsi ICON record_args.exe service_stand_in.exe shell-start.exe
Exits 0 when all hold, else prints what failed and exits 1.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

from wine_test import WINE_RUN, run, use_virtual_desktop, windows_path
from xvfb_display import SCREEN, Display

STEP_LIMIT_S = 180


def wait_for_file(path, limit_s=STEP_LIMIT_S):
    deadline = time.monotonic() + limit_s
    while time.monotonic() < deadline:
        if os.path.isfile(path):
            with open(path, encoding="utf-8") as file:
                text = file.read()
            if text.endswith("\n") or text == "":
                return text.splitlines()
        time.sleep(0.5)
    raise AssertionError(f"{path}: not written within {limit_s} s")


def main():
    script, icon, app, service, shell_start = (os.path.abspath(path) for path in sys.argv[1:6])
    work = tempfile.mkdtemp(prefix="vb-wine-switches-")
    display = Display(tempfile.mkdtemp(dir=work))
    env = dict(os.environ, WINEPREFIX=os.path.join(work, "prefix"), WINEDEBUG="-all", DISPLAY=display.name)
    try:
        use_virtual_desktop(env, SCREEN, STEP_LIMIT_S)
        subprocess.run(["wineserver", "-w"], env=env, timeout=STEP_LIMIT_S, check=True)
        installer = os.path.join(work, "setup.exe")
        subprocess.run(["makensis", "-V1", "-DVERSION=0.0.1", f"-DOUTFILE={installer}", f"-DAPP_EXE={app}",
                        f"-DDAEMON_EXE={service}", f"-DSHELL_START_EXE={shell_start}", f"-DICON_FILE={icon}", script],
                       check=True, timeout=STEP_LIMIT_S)
        drive = os.path.join(work, "prefix", "drive_c")

        def install(*switches):
            done = subprocess.run([WINE_RUN, windows_path(installer), *switches], env=env, capture_output=True,
                                  stdin=subprocess.DEVNULL, timeout=STEP_LIMIT_S)
            assert done.returncode == 0, f"install {switches}: exit {done.returncode}"

        install("/S", "/D=C:\\Elsewhere\\Velbrook")
        assert os.path.isfile(os.path.join(drive, "Elsewhere", "Velbrook", "Velbrook.exe")), "no install with /D"
        assert not os.path.exists(os.path.join(drive, "Elsewhere", "Velbrook", "args.txt")), "started without /R"

        install("/S", "/P", "/UPDATE", "/R", "/ARGS", "--minimized", "/P", "two words")
        recorded = os.path.join(drive, "Elsewhere", "Velbrook", "args.txt")
        assert wait_for_file(recorded) == ["--minimized", "/P", "two words"], wait_for_file(recorded)
        parent = wait_for_file(os.path.join(drive, "Elsewhere", "Velbrook", "parent.txt"))
        assert [name.lower() for name in parent] == ["explorer.exe"], f"the app was started by {parent}"
        assert not os.path.exists(os.path.join(drive, "Program Files", "Velbrook")), "/UPDATE went to the default"
    finally:
        subprocess.run(["wineserver", "-k"], env=env, timeout=STEP_LIMIT_S)
        display.close()
        shutil.rmtree(work, ignore_errors=True)
    print("installer switches: ok")


if __name__ == "__main__":
    run(main)
