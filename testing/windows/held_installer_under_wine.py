#!/usr/bin/env python3
"""The start-up update's installer, started through its hold, reads what was
checked: an installer opens its own file again once it runs, by its name, so
the moment the app lets go of its hold another file could take that name.
The app keeps the hold until the started installer shows its window, which it
does only once it holds its own file itself.

In a scratch prefix on an Xvfb display of its own, two small installers are
made (`marker_installer.nsi`): the checked one writes "checked" into a marker
file, the other "other". `start_held_installer.exe` starts the checked one as
the app does and, as soon as the start has returned and its hold is let go,
tries to rename it aside and put the other in its place: refused, and the
marker says "checked". The control: once the installer has ended, the same
swap goes through.

Usage: held_installer_under_wine.py marker_installer.nsi start_held_installer.exe
Exits 0 when all hold, else prints what failed and exits 1.
"""
import os
import shutil
import subprocess
import sys
import tempfile

from scratch_prefix import STEP_LIMIT_S, Prefix
from wine_test import run, wait_for, windows_path
from xvfb_display import Display


def main():
    script, program = (os.path.abspath(path) for path in sys.argv[1:3])
    work = tempfile.mkdtemp(prefix="vb-wine-held-installer-")
    display = Display(tempfile.mkdtemp(dir=work))
    prefix = None
    try:
        prefix = Prefix("vb-wine-held-installer-prefix-", display=display.name)
        marker = os.path.join(work, "marker.txt")

        def made(who):
            path = os.path.join(work, f"{who}.exe")
            subprocess.run(["makensis", "-V1", f"-DOUTFILE={path}", f"-DWHO={who}", f"-DMARKER={windows_path(marker)}",
                            script], check=True, timeout=STEP_LIMIT_S)
            return path

        checked, other = made("checked"), made("other")
        started = prefix.run(windows_path(program), windows_path(checked), windows_path(other))
        assert started.returncode == 0, f"start: exit {started.returncode}: {started.stdout}{started.stderr}"
        assert started.stdout.startswith("refused: "), f"a swap right after the start: {started.stdout.strip()}"
        written = wait_for("the installer's marker", lambda: os.path.exists(marker) and open(marker).read(), STEP_LIMIT_S)
        assert written == "checked", f"the installer ran {written}'s script"

        # The control: with the installer ended, nothing holds the file.
        wait_for("the installer's end", lambda: not held_by_installer(prefix, program, checked, other), STEP_LIMIT_S)
    finally:
        if prefix is not None:
            prefix.close()
        display.close()
        shutil.rmtree(work, ignore_errors=True)


def held_by_installer(prefix, program, checked, other):
    """Tries the swap alone: False once it went through."""
    swapped = prefix.run(windows_path(program), "swap", windows_path(checked), windows_path(other))
    assert swapped.returncode == 0, f"swap: exit {swapped.returncode}"
    return swapped.stdout.startswith("refused: ")


if __name__ == "__main__":
    run(main)
