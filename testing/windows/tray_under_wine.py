#!/usr/bin/env python3
"""Velbrook.exe's notification icon under Wine on Xvfb, in a scratch prefix
of its own: window `main` shows once the start-up update has ended (empty:
Wine has no WebView2 runtime) and is moved off the tray, which the display
has no window manager to keep clear; the icon in Wine's system tray shows
the program's mark (its orange disc). Taken out of the tray, as a restarting
Explorer forgets it, the icon comes back when a new taskbar is announced
(a broadcast "TaskbarCreated"). With window `main` minimised, a second
launch ends at once and the first's window shows again. A right click opens
the tray menu, and the menu's last item, Quit, ends the program with exit
code 0. Saves what the screen showed, with the icon, with the icon back and
with the menu open, as tray-icon.png, tray-icon-back.png and tray-menu.png in
OUTPUT_FOLDER.

Usage: tray_under_wine.py PATH/Velbrook.exe PATH/window_control.exe OUTPUT_FOLDER
Exits 0 when all hold, else prints what failed and exits 1.
"""
import os
import shutil
import subprocess
import sys
import tempfile

from wine_test import WINE_RUN, run, wait_for, windows_path
from xvfb_display import SCREEN, STEP_LIMIT_S, Display, write_png

# The mark's orange (#f97316), as the tray shows it.
MARK = (0xF9, 0x73, 0x16)


def mark_pixels(rows, box):
    x, y, w, h = box
    return sum(1 for row in rows[y:y + h] for (r, g, b) in row[x:x + w]
               if abs(r - MARK[0]) < 24 and abs(g - MARK[1]) < 24 and abs(b - MARK[2]) < 24)


def main():
    exe, window_control, output = sys.argv[1], windows_path(sys.argv[2]), sys.argv[3]
    os.makedirs(output, exist_ok=True)
    work = tempfile.mkdtemp(prefix="vb-wine-tray-")
    prefix = os.path.join(work, "prefix")
    display = Display(tempfile.mkdtemp(dir=work))
    env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all", DISPLAY=display.name)
    app = None
    try:
        subprocess.run([WINE_RUN, "cmd", "/c", "exit"], env=env, timeout=STEP_LIMIT_S, capture_output=True)
        app = subprocess.Popen([WINE_RUN, windows_path(exe)], env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        def shown_main():
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Velbrook$"], env=env,
                                   capture_output=True, text=True, timeout=STEP_LIMIT_S).stdout.split()
            return found[0] if found else None

        main = wait_for("window main shown after the start-up update", shown_main, STEP_LIMIT_S)
        subprocess.run(["xdotool", "windowmove", main, "0", str(SCREEN[1] // 2)], env=env, timeout=STEP_LIMIT_S,
                       check=True)
        tray = wait_for("Wine's system tray with the icon",
                        lambda: next((w for w in display.windows() if w[0] == "Wine System Tray" and w[2] > 1), None),
                        STEP_LIMIT_S)
        _, _, width, height, x, y = tray
        icon_box = (x, y, min(width, height), height)

        def mark_shown():
            screen = display.screen()
            return screen if mark_pixels(screen[2], icon_box) > 20 else None

        write_png(os.path.join(output, "tray-icon.png"), *wait_for("the mark in the tray", mark_shown, STEP_LIMIT_S))

        def tool(*args):
            done = subprocess.run([WINE_RUN, window_control, *args], env=env, capture_output=True, text=True,
                                  stdin=subprocess.DEVNULL, timeout=STEP_LIMIT_S)
            assert done.returncode == 0, f"window_control {args}: exit {done.returncode} {done.stderr.strip()}"
            return done.stdout

        # Explorer forgets every icon when it restarts, and then announces
        # its new taskbar.
        tool("remove-icon", "VelbrookTray")
        wait_for("the icon gone from the tray", lambda: not mark_shown(), STEP_LIMIT_S)
        tool("broadcast", "TaskbarCreated")
        write_png(os.path.join(output, "tray-icon-back.png"),
                  *wait_for("the icon back after TaskbarCreated", mark_shown, STEP_LIMIT_S))

        # A second launch hands over to the running app, whose window shows.
        def main_minimised():
            return next((line.split("\t")[1] == "1" for line in tool("list").splitlines()
                         if line.startswith("window\t") and line.split("\t")[2] == "Velbrook"), None)

        tool("minimize", "Velbrook")
        wait_for("window main minimised", main_minimised, STEP_LIMIT_S)
        try:
            second = subprocess.run([WINE_RUN, windows_path(exe)], env=env, capture_output=True,
                                    stdin=subprocess.DEVNULL, timeout=STEP_LIMIT_S)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"the second launch still runs after {STEP_LIMIT_S} s") from None
        assert second.returncode == 0, f"the second launch ended with exit code {second.returncode}"
        wait_for("window main shown again after the second launch", lambda: main_minimised() is False, STEP_LIMIT_S)
        assert app.poll() is None, "the first app ended"

        # Wine names a window's program in lower case.
        before = {w for w in display.windows() if w[1].lower() == "velbrook.exe"}
        subprocess.run(["xdotool", "mousemove", str(x + height // 2), str(y + height // 2), "click", "3"],
                       env=env, timeout=STEP_LIMIT_S, check=True)
        menu = wait_for("the tray menu", lambda: next(
            (w for w in display.windows() if w[1].lower() == "velbrook.exe" and w[2] > 40 and w[3] > 20 and w not in before),
            None), STEP_LIMIT_S)
        write_png(os.path.join(output, "tray-menu.png"), *display.screen())

        # Quit is the menu's last item: Up from the top wraps to it.
        subprocess.run(["xdotool", "key", "Up", "Return"], env=env, timeout=STEP_LIMIT_S, check=True)
        code = app.wait(timeout=STEP_LIMIT_S)
        assert code == 0, f"Quit ended Velbrook.exe with exit code {code}"
        print(f"window main, tray icon, its menu ({menu[2]}x{menu[3]}) and Quit: ok; screenshots in {output}")
    finally:
        if app is not None and app.poll() is None:
            os.killpg(app.pid, 9)
            app.wait(timeout=STEP_LIMIT_S)
        subprocess.run(["wineserver", "-k"], env=env, timeout=STEP_LIMIT_S)
        display.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    run(main)
