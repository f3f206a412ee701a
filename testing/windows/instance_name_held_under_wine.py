#!/usr/bin/env python3
"""Velbrook.exe under Wine on Xvfb, in a scratch prefix of its own, while
another program of the session holds the name of the session's instance
(`Local\\Velbrook.App`, which any program may take): the launch cannot reach a
running Velbrook, and says why in a message instead of ending without a word;
once its OK is pressed it ends. The control: with the holder ended, the same
launch opens, its window `main` shown once the start-up update has ended.

Usage: instance_name_held_under_wine.py Velbrook.exe user_hold.exe window_control.exe
Exits 0 when all hold, else prints what failed and exits 1.
"""
import os
import shutil
import subprocess
import sys
import tempfile

from wine_test import WINE_RUN, run, wait_for, windows_path
from xvfb_display import STEP_LIMIT_S, Display

INSTANCE = "Local\\Velbrook.App"
MESSAGE = ("Velbrook cannot open: another program in this session holds the name Velbrook uses to find its running "
           "window (Local\\Velbrook.App), and no running Velbrook answers.")


def main():
    exe, holder, window_control = (os.path.abspath(path) for path in sys.argv[1:4])
    work = tempfile.mkdtemp(prefix="vb-wine-instance-")
    display = Display(tempfile.mkdtemp(dir=work))
    env = dict(os.environ, WINEPREFIX=os.path.join(work, "prefix"), WINEDEBUG="-all", DISPLAY=display.name)
    started = []

    def start(*args, **kwargs):
        process = subprocess.Popen([WINE_RUN, *args], env=env, start_new_session=True, **kwargs)
        started.append(process)
        return process

    def controls():
        try:
            listed = subprocess.run([WINE_RUN, windows_path(window_control), "list"], env=env, capture_output=True,
                                    text=True, stdin=subprocess.DEVNULL, timeout=STEP_LIMIT_S).stdout
        except subprocess.TimeoutExpired:
            return []  # Wine now and then leaves a program hanging: asked again
        fields = (line.split("\t") for line in listed.splitlines())
        return [(f[1], int(f[2]), f[5]) for f in fields if f[0] == "control" and len(f) == 6]

    def shown_main():
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Velbrook$"], env=env,
                               capture_output=True, text=True, timeout=STEP_LIMIT_S).stdout.split()
        return found[0] if found else None

    try:
        subprocess.run([WINE_RUN, "cmd", "/c", "exit"], env=env, timeout=STEP_LIMIT_S, capture_output=True)
        hold = start(windows_path(holder), "mutex", INSTANCE, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        assert hold.stdout.readline().strip() == "held", "the instance's name could not be held"

        app = start(windows_path(exe), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for("the message that the launch cannot open",
                 lambda: any(text.startswith(MESSAGE) for _, _, text in controls()), STEP_LIMIT_S)
        ok = wait_for("its OK", lambda: next((c for c in controls() if c[0] == "Button" and c[2] == "OK"), None),
                      STEP_LIMIT_S)
        clicked = subprocess.run([WINE_RUN, windows_path(window_control), "click", str(ok[1])], env=env,
                                 capture_output=True, stdin=subprocess.DEVNULL, timeout=STEP_LIMIT_S)
        assert clicked.returncode == 0, "OK could not be pressed"
        assert app.wait(timeout=STEP_LIMIT_S) == 0, f"the launch ended with {app.returncode}"

        # The control: nothing else holds the name, and the launch opens.
        hold.stdin.close()
        assert hold.wait(timeout=STEP_LIMIT_S) == 0, "the holder did not end"
        opened = start(windows_path(exe), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for("window main shown after the start-up update", shown_main, STEP_LIMIT_S)
        assert opened.poll() is None, "the launch ended"
        assert not any(text.startswith(MESSAGE) for _, _, text in controls()), "the opened launch said it cannot open"
    finally:
        subprocess.run(["wineserver", "-k"], env=env, timeout=STEP_LIMIT_S)
        for process in started:
            try:
                process.wait(timeout=STEP_LIMIT_S)
            except subprocess.TimeoutExpired:
                process.kill()
        display.close()
        shutil.rmtree(work, ignore_errors=True)
    print("instance name held: ok")


if __name__ == "__main__":
    run(main)
