#!/usr/bin/env python3
"""The installer as a user meets it, under Wine on an Xvfb display of its own
(a virtual desktop, where Wine's Explorer serves the desktop's shell), in a
scratch prefix with a lock in the service's state:

1. the welcome page names Velbrook and its version; Next;
2. the folder page offers Program Files\\Velbrook and refuses a folder
   outside Program Files (its Install button disabled); Install;
3. the progress page shows the service's output line by line and ends
   with Next enabled; Next;
4. the finish page offers "Run Velbrook", ticked; Finish starts Velbrook.exe
   (through the desktop's shell: that the shell is its parent shows in the
   installer's switch test, whose stand-in app reads its parent);
5. the uninstaller's confirmation; Uninstall: the service refuses under the
   lock, and the message shows the service's text without its log tag;
6. the uninstaller's window then says Velbrook stays installed, with Close
   enabled; Close ends it with exit code 2, the programs in place and
   Velbrook.exe still running;
7. with the lock taken out of the stopped service's state, the uninstaller
   run again while Velbrook.exe runs: the app ends, the details say so, and
   Close ends the uninstaller with exit code 0, the programs gone.

Each page is worked through its buttons (window_control.exe, inside the
session) and saved as installer-N-<page>.png in OUTPUT_FOLDER, for a person
to look at.

Usage: installer_pages_under_wine.py PATH/Velbrook_<version>_x64-setup.exe PATH/window_control.exe OUTPUT_FOLDER
Exits 0 when all hold, else prints what failed and exits 1.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

from scratch_prefix import STEP_LIMIT_S, Prefix
from wine_test import ROOT, WINE_RUN, run, wait_for, windows_path
from xvfb_display import SCREEN, Display, write_png

INSTALL_DIR = "C:\\Program Files\\Velbrook"
SERVICE = "Velbrook"
USERS_FOLDER = "C:\\Users\\Public\\Velbrook"
APP_CLOSED = "Velbrook was closed."
NEXT, CANCEL = 1, 2  # the buttons of every page, by control id
RUN_CHECKBOX = 1203  # the finish page's "Run Velbrook"


def app_version():
    with open(os.path.join(ROOT, "app", "config", "app_version.hpp"), encoding="utf-8") as header:
        return re.search(r'app_version = "([0-9.]+)"', header.read()).group(1)


class Session:
    """The windows of the prefix's session, as window_control.exe reads them."""

    def __init__(self, prefix, window_control):
        self.prefix = prefix
        self.tool = windows_path(window_control)

    def windows(self):
        """[(title, [(class, id, enabled, checked, text)])] of the visible windows."""
        listed = self.prefix.run(self.tool, "list").stdout
        found = []
        for line in listed.splitlines():
            fields = line.split("\t")
            if fields[0] == "window" and len(fields) == 3:
                found.append((fields[2].strip(), []))
            elif fields[0] == "control" and found and len(fields) == 6:
                found[-1][1].append((fields[1], int(fields[2]), fields[3] == "1", fields[4] == "1", fields[5].strip()))
        return found

    def control(self, text, start=False):
        """(class, id, enabled, checked, text) of the first control showing
        exactly `text` (with `start`, a text that starts with it), or None."""
        return next((c for _, controls in self.windows() for c in controls
                     if c[4] == text or (start and c[4].startswith(text))), None)

    def texts(self):
        return [c[4] for _, controls in self.windows() for c in controls if c[4]]

    def details(self):
        """The lines of the installer's details, as its list view holds them."""
        listed = self.prefix.run(self.tool, "items")
        assert listed.returncode == 0, f"window_control items: {listed.stderr.strip()}"
        return [line.partition("\t")[2].strip() for line in listed.stdout.splitlines() if line.startswith("item\t")]

    def type(self, control_id, text):
        typed = self.prefix.run(self.tool, "type", str(control_id), text)
        assert typed.returncode == 0, f"control {control_id}: {typed.stderr.strip()}"

    def click(self, control_id):
        clicked = self.prefix.run(self.tool, "click", str(control_id))
        assert clicked.returncode == 0, f"button {control_id}: {clicked.stderr.strip()}"


def started_app(prefix):
    """The Unix process id of the installed Velbrook.exe running in this
    prefix, or None while there is none."""
    program = (INSTALL_DIR + "\\Velbrook.exe").lower()
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as file:
                command = file.read().replace(b"\0", b" ").decode(errors="replace").strip().strip('"').lower()
            with open(f"/proc/{pid}/environ", "rb") as file:
                ours = f"WINEPREFIX={prefix.path}".encode() in file.read().split(b"\0")
        except OSError:
            continue
        if ours and command == program:
            return pid
    return None


def main():
    installer, window_control, output = sys.argv[1], sys.argv[2], sys.argv[3]
    os.makedirs(output, exist_ok=True)
    version = app_version()
    work = tempfile.mkdtemp(prefix="vb-wine-pages-")
    display = Display(work)
    prefix = None
    running = []
    try:
        prefix = Prefix("vb-wine-pages-", display=display.name, virtual_desktop=SCREEN)
        prefix.lock_group("tradovate")
        session = Session(prefix, window_control)
        shots = []

        def screenshot(name):
            shots.append(name)
            write_png(os.path.join(output, f"installer-{len(shots)}-{name}.png"), *display.screen())

        def page(what, text):
            return wait_for(what, lambda: session.control(text), STEP_LIMIT_S)

        setup = subprocess.Popen([WINE_RUN, windows_path(installer)], env=prefix.env, stdin=subprocess.DEVNULL,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        running.append(setup)
        page("the welcome page", f"Welcome to Velbrook {version} Setup")
        screenshot("welcome")
        session.click(NEXT)

        folder = page("the folder page", INSTALL_DIR)
        screenshot("folder")
        # A folder outside Program Files, which standard users may write in,
        # is refused: Next is disabled until the folder is one inside it.
        for typed, taken in ((USERS_FOLDER, False), (INSTALL_DIR + "\\..\\..\\Users\\Public\\Velbrook", False),
                             (INSTALL_DIR, True)):
            session.type(folder[1], typed)
            wait_for(f"Next {'enabled' if taken else 'disabled'} for {typed}",
                     lambda: (lambda c: c is not None and c[2] == taken)(session.control("&Install")), STEP_LIMIT_S)
        session.click(NEXT)

        wait_for("the progress page done", lambda: (lambda c: c if c and c[2] else None)(session.control("&Next >")),
                 STEP_LIMIT_S)
        texts = session.texts()
        assert "Installation Complete" in texts, f"the progress page did not complete: {texts}"
        screenshot("progress")
        session.click(NEXT)

        run_box = page("the finish page", "Run Velbrook")
        assert run_box[3], "Run Velbrook is not ticked"
        assert f"Completing Velbrook {version} Setup" in session.texts(), session.texts()
        screenshot("finish")
        session.click(NEXT)
        assert setup.wait(timeout=STEP_LIMIT_S) == 0, f"the installer ended with exit code {setup.returncode}"
        wait_for("Velbrook.exe started", lambda: started_app(prefix), STEP_LIMIT_S)

        # The uninstaller run in place (`_?=`), so that its exit code is the removal's.
        with open(prefix.unix("C:\\uninstall.bat"), "w", encoding="ascii", newline="\r\n") as batch:
            batch.write(f'@"{INSTALL_DIR}\\uninstall.exe" _?={INSTALL_DIR}\n@exit /b %errorlevel%\n')

        def start_uninstaller():
            started = subprocess.Popen([WINE_RUN, "cmd", "/c", "C:\\uninstall.bat"], env=prefix.env,
                                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            running.append(started)
            return started

        uninstall = start_uninstaller()
        page("the uninstaller's confirmation", "&Uninstall")
        screenshot("uninstall-confirm")
        session.click(NEXT)

        message = wait_for("the refusal", lambda: session.control("enforcement removal refused: a lock is active.",
                                                                  start=True), STEP_LIMIT_S)[4]
        assert "Enforcement stays running until then" in message, message
        assert not any("[daemon]" in text for text in session.texts()), f"a log tag is shown: {session.texts()}"
        screenshot("refusal")
        ok = next(c for _, controls in session.windows() for c in controls if c[0] == "Button" and c[4] == "OK")
        session.click(ok[1])

        closable = wait_for("the uninstaller closable", lambda: (lambda c: c if c and c[2] else None)(
            session.control("&Close")), STEP_LIMIT_S)
        assert "Velbrook stays installed" in session.texts(), session.texts()
        screenshot("refused")
        session.click(closable[1])
        code = uninstall.wait(timeout=STEP_LIMIT_S)
        assert code == 2, f"the refused uninstaller ended with exit code {code}"
        for name in ("Velbrook.exe", "velbrook-daemon.exe"):
            assert os.path.isfile(prefix.unix(INSTALL_DIR + "\\" + name)), f"a refused uninstall removed {name}"
        assert started_app(prefix), "a refused uninstall ended Velbrook.exe"

        prefix.run("sc", "stop", SERVICE)
        wait_for("the service stopped", lambda: prefix.service_state(SERVICE) == "STOPPED", STEP_LIMIT_S)
        prefix.remove_locks()
        uninstall = start_uninstaller()
        page("the uninstaller's confirmation", "&Uninstall")
        session.click(NEXT)
        closable = wait_for("the uninstaller done", lambda: (lambda c: c if c and c[2] else None)(
            session.control("&Close")), STEP_LIMIT_S)
        details = session.details()
        assert APP_CLOSED in details, f"the details do not say the app was closed: {details}"
        assert not any(line.startswith("[") for line in details), f"a log tag is shown: {details}"
        assert started_app(prefix) is None, "Velbrook.exe still runs after the uninstall"
        screenshot("removed")
        session.click(closable[1])
        code = uninstall.wait(timeout=STEP_LIMIT_S)
        assert code == 0, f"the uninstaller ended with exit code {code}"
        for name in ("Velbrook.exe", "velbrook-daemon.exe"):
            assert not os.path.exists(prefix.unix(INSTALL_DIR + "\\" + name)), f"the uninstall left {name}"
    finally:
        for process in running:
            if process.poll() is None:
                process.kill()
                process.wait(timeout=STEP_LIMIT_S)
        if prefix is not None:
            prefix.close()
        display.close()
        shutil.rmtree(work, ignore_errors=True)
    print(f"installer pages and the refusal: ok; screenshots in {output}")


if __name__ == "__main__":
    run(main)
