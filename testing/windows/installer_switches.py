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
  put elsewhere than the default with /D (a folder only the installing
  account may change).
- `/S /D=` and `/P /D=` to a folder that everyone may change, or to one
  inside it, are refused before anything is written or recorded: exit code
  1, and the passive run says why in a message (its OK pressed, then the
  aborted page's Cancel).
- `/S /D=` to what the installer cannot take at its word (a file, a share,
  forward slashes, a name ending in a blank or a dot, a relative path, a
  path longer than the installer and the service can take) is refused with
  exit code 1 before anything is written, never installed into the default
  folder instead.
- a first install whose service fails to install leaves nothing behind: no
  programs, no folder it made, no entry in Apps.
- an update whose service fails to register (a stand-in that answers
  --install with an error) puts the programs it replaced back: the folder
  holds the earlier app and service, byte for byte, and nothing beside them.

The desktop's shell exists only in a virtual desktop, so the prefix shows one
on an Xvfb display of the test's own.

Usage: installer_switches.py velbrook.nsi ICON record_args.exe service_stand_in.exe shell-start.exe
       program-folder-check.exe window_control.exe
Exits 0 when all hold, else prints what failed and exits 1.
"""
import filecmp
import os
import shutil
import subprocess
import sys
import tempfile
import time

from wine_test import WINE_RUN, run, use_virtual_desktop, windows_path
from xvfb_display import SCREEN, Display

STEP_LIMIT_S = 180
UNINSTALL_KEY = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Velbrook"
LIST_LIMIT_S = 30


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


def controls(env, window_control):
    """(class, id, enabled, text) of each control of the session's visible windows."""
    try:
        listed = subprocess.run([WINE_RUN, windows_path(window_control), "list"], env=env, capture_output=True,
                                text=True, stdin=subprocess.DEVNULL, timeout=LIST_LIMIT_S).stdout
    except subprocess.TimeoutExpired:
        return []  # Wine now and then leaves a program hanging: the caller asks again
    fields = (line.split("\t") for line in listed.splitlines())
    return [(f[1], int(f[2]), f[3] == "1", f[5].strip()) for f in fields if f[0] == "control" and len(f) == 6]


def wait_for_control(env, window_control, found, what, limit_s=STEP_LIMIT_S):
    deadline = time.monotonic() + limit_s
    while time.monotonic() < deadline:
        control = next((c for c in controls(env, window_control) if found(c)), None)
        if control is not None:
            return control
        time.sleep(0.5)
    raise AssertionError(f"{what}: not shown within {limit_s} s")


def click(env, window_control, control_id):
    clicked = subprocess.run([WINE_RUN, windows_path(window_control), "click", str(control_id)], env=env,
                             capture_output=True, text=True, stdin=subprocess.DEVNULL, timeout=STEP_LIMIT_S)
    assert clicked.returncode == 0, f"button {control_id}: {clicked.stderr.strip()}"


def main():
    script, icon, app, service, shell_start, folder_check, window_control = (
        os.path.abspath(path) for path in sys.argv[1:8])
    work = tempfile.mkdtemp(prefix="vb-wine-switches-")
    display = Display(tempfile.mkdtemp(dir=work))
    env = dict(os.environ, WINEPREFIX=os.path.join(work, "prefix"), WINEDEBUG="-all", DISPLAY=display.name)
    try:
        use_virtual_desktop(env, SCREEN, STEP_LIMIT_S)
        subprocess.run(["wineserver", "-w"], env=env, timeout=STEP_LIMIT_S, check=True)
        def packed(name, app_exe, service_exe):
            made = os.path.join(work, name)
            subprocess.run(["makensis", "-V1", "-DVERSION=0.0.1", f"-DOUTFILE={made}", f"-DAPP_EXE={app_exe}",
                            f"-DDAEMON_EXE={service_exe}", f"-DSHELL_START_EXE={shell_start}",
                            f"-DFOLDER_CHECK_EXE={folder_check}", f"-DICON_FILE={icon}", script],
                           check=True, timeout=STEP_LIMIT_S)
            return made

        installer = packed("setup.exe", app, service)
        # window_control.exe answers --install with its usage and exit code 2,
        # as a service does that fails to install or to start.
        failing_update = packed("failing-update.exe", folder_check, window_control)
        drive = os.path.join(work, "prefix", "drive_c")

        def install(*switches, code=0, program=installer):
            done = subprocess.run([WINE_RUN, windows_path(program), *switches], env=env, capture_output=True,
                                  stdin=subprocess.DEVNULL, timeout=STEP_LIMIT_S)
            assert done.returncode == code, f"install {switches}: exit {done.returncode}"

        # What the installer cannot take at its word: each is refused, and
        # nothing goes into the default folder in its place.
        with open(os.path.join(drive, "a-file"), "w", encoding="ascii") as file:
            file.write("not a folder")
        # A blank in an argument has Wine quote it: NSIS leaves a quoted /D=
        # alone, the installer reads it as written, closing quote included.
        # Paths longer than the installer and the service can take (230
        # characters at most) are refused too, whatever their length.
        too_long = ["C:\\Written\\" + "\\".join(["v" * 99] * parts) for parts in (3, 9)]
        for folder in ("C:\\a-file", "\\\\server\\share\\Velbrook", "C:/Written/Velbrook", "C:\\Written\\Velbrook ",
                       "C:\\Written\\Velbrook.", "Velbrook", *too_long):
            install("/S", f"/D={folder}", code=1)
        assert not os.path.exists(os.path.join(drive, "Program Files", "Velbrook")), "a refused /D= went to the default"
        assert not os.path.exists(os.path.join(drive, "Written")), "a refused /D= was written"
        # A first install whose service fails leaves nothing behind: no
        # programs, no folders it made, no entry in Apps.
        install("/S", "/D=C:\\Written\\Velbrook", code=1, program=failing_update)
        assert not os.path.exists(os.path.join(drive, "Written")), \
            f"a failed first install left {list(os.walk(os.path.join(drive, 'Written')))}"
        apps_entry = subprocess.run([WINE_RUN, "reg", "query", UNINSTALL_KEY], env=env, capture_output=True,
                                    stdin=subprocess.DEVNULL, timeout=STEP_LIMIT_S)
        assert apps_entry.returncode != 0, "a failed first install has an entry in Apps"
        # The control: the same folder written plainly is taken.
        install("/S", "/D=C:\\Written\\Velbrook")
        assert os.path.isfile(os.path.join(drive, "Written", "Velbrook", "Velbrook.exe")), "no install with /D"

        # Everyone may change C:\Open (Wine keeps that as the Unix mode), so
        # neither it nor a protected folder inside it may take the programs.
        open_folder = os.path.join(drive, "Open")
        os.makedirs(os.path.join(open_folder, "Inside"))
        os.chmod(open_folder, 0o777)
        for folder in ("C:\\Open", "C:\\Open\\Velbrook", "C:\\Open\\Inside"):
            install("/S", f"/D={folder}", code=1)
        passive = subprocess.Popen([WINE_RUN, windows_path(installer), "/P", "/D=C:\\Open\\Velbrook"], env=env,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            refusal = "Velbrook cannot be installed in C:\\Open\\Velbrook: C:\\Open can be changed by accounts other than"
            wait_for_control(env, window_control, lambda c: c[3].startswith(refusal), "the passive run's refusal")
            ok = wait_for_control(env, window_control, lambda c: c[0] == "Button" and c[3] == "OK", "its OK")
            click(env, window_control, ok[1])
            # The aborted run's page: only Cancel is left to end it.
            wait_for_control(env, window_control, lambda c: c[3] == "Installation Aborted", "the aborted page")
            cancel = wait_for_control(env, window_control, lambda c: c[3] == "Cancel" and c[2], "Cancel enabled")
            click(env, window_control, cancel[1])
            assert passive.wait(timeout=STEP_LIMIT_S) == 1, f"the refused passive run ended with {passive.returncode}"
        finally:
            if passive.poll() is None:
                passive.kill()
                passive.wait(timeout=STEP_LIMIT_S)
        assert sorted(os.listdir(open_folder)) == ["Inside"] and os.listdir(os.path.join(open_folder, "Inside")) == [], \
            f"a refused run wrote into the folder: {os.listdir(open_folder)}"
        recorded = subprocess.run([WINE_RUN, "reg", "query", "HKLM\\Software\\Velbrook", "/v", "InstallDir"], env=env,
                                  capture_output=True, text=True, stdin=subprocess.DEVNULL, timeout=STEP_LIMIT_S)
        assert "Open" not in recorded.stdout, f"a refused folder was recorded: {recorded.stdout}"

        install("/S", "/D=C:\\Elsewhere\\Velbrook")
        assert os.path.isfile(os.path.join(drive, "Elsewhere", "Velbrook", "Velbrook.exe")), "no install with /D"
        assert not os.path.exists(os.path.join(drive, "Elsewhere", "Velbrook", "args.txt")), "started without /R"

        install("/S", "/P", "/UPDATE", "/R", "/ARGS", "--minimized", "/P", "two words")
        recorded = os.path.join(drive, "Elsewhere", "Velbrook", "args.txt")
        assert wait_for_file(recorded) == ["--minimized", "/P", "two words"], wait_for_file(recorded)
        parent = wait_for_file(os.path.join(drive, "Elsewhere", "Velbrook", "parent.txt"))
        assert [name.lower() for name in parent] == ["explorer.exe"], f"the app was started by {parent}"
        assert not os.path.exists(os.path.join(drive, "Program Files", "Velbrook")), "/UPDATE went to the default"

        install("/S", "/P", "/UPDATE", code=1, program=failing_update)
        installed = os.path.join(drive, "Elsewhere", "Velbrook")
        for name, earlier in (("Velbrook.exe", app), ("velbrook-daemon.exe", service)):
            assert filecmp.cmp(os.path.join(installed, name), earlier, shallow=False), f"{name} was not put back"
        left = [name for name in os.listdir(installed) if name.endswith(".previous")]
        assert left == [], f"a failed update left {left}"
    finally:
        subprocess.run(["wineserver", "-k"], env=env, timeout=STEP_LIMIT_S)
        display.close()
        shutil.rmtree(work, ignore_errors=True)
    print("installer switches: ok")


if __name__ == "__main__":
    run(main)
