#!/usr/bin/env python3
"""The installer's switches under Wine, in a scratch prefix of its own, with
stand-ins for the two programs (so that nothing here needs the service): the
app is a program that records its arguments, the service one that answers
--install with success.

- `/S /R /ARGS ...` starts the app again when done, with the arguments after
  /ARGS exactly as given (a switch among them is the app's, not the
  installer's); without /R the app is not started.
- `/S /P /UPDATE` installs into the folder of the installed copy, which was
  put elsewhere than the default with /D.

Usage: installer_switches.py velbrook.nsi ICON record_args.exe service_stand_in.exe
Exits 0 when all hold, else prints what failed and exits 1.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

from wine_test import WINE_RUN, run, windows_path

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
    script, icon, app, service = (os.path.abspath(path) for path in sys.argv[1:5])
    work = tempfile.mkdtemp(prefix="vb-wine-switches-")
    env = dict(os.environ, WINEPREFIX=os.path.join(work, "prefix"), WINEDEBUG="-all")
    try:
        installer = os.path.join(work, "setup.exe")
        subprocess.run(["makensis", "-V1", "-DVERSION=0.0.1", f"-DOUTFILE={installer}", f"-DAPP_EXE={app}",
                        f"-DDAEMON_EXE={service}", f"-DICON_FILE={icon}", script], check=True, timeout=STEP_LIMIT_S)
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
        assert not os.path.exists(os.path.join(drive, "Program Files", "Velbrook")), "/UPDATE went to the default"
    finally:
        subprocess.run(["wineserver", "-k"], env=env, timeout=STEP_LIMIT_S)
        shutil.rmtree(work, ignore_errors=True)
    print("installer switches: ok")


if __name__ == "__main__":
    run(main)
