#!/usr/bin/env python3
"""velbrook-daemon.exe --install over a data folder that another program
made first, in a scratch prefix of its own, under Wine's service manager:

1. a folder open to everyone, C:\\ProgramData\\Velbrook\\bin, holds a planted
   bcrypt.dll (a library the service imports; the planted one notes each
   process it is loaded into) and a
   velbrook-daemon.exe that its maker (hold_open.exe) holds open for
   writing. Wine's DLL override prefers the planted library to its built-in
   one, given in the registry (DllOverrides), as the WINEDLLOVERRIDES
   variable does not reach a service that Wine's manager starts. Beside the
   test, a copy of the program with the library in its folder loads it: the
   check would see a load (a service adopting the tree loads it too);
2. --install moves the data folder aside whole and says so, makes a new one
   and stages the program there; the service runs from it, and the planted
   library is never loaded; a write through the held handle reaches the
   moved-aside file, not the staged program;
3. the new data folder's and bin's owner and access list, read back, are the
   installation's own: owned by the installing account, and no one else may
   do more than read and execute (the moved-aside folder gives everyone full
   access);
4. an upgrade over that installation keeps the data folder, its state.json
   and the lock in it, and makes the copy of it users read (public\\state.json):
   the service started by the second --install reports the lock; the planted library, put into the kept bin before the upgrade,
   is moved aside (and said so), bin holds the program alone, and the
   library is never loaded.

Usage: fresh_tree_under_wine.py PATH/velbrook-daemon.exe PATH/hold_open.exe
       PATH/folder_security.exe PATH/planted.dll PATH/pipe_status.exe
Exits 0 when all holds, else prints what failed and exits 1.
"""
import filecmp
import glob
import json
import os
import shutil
import subprocess
import sys

from scratch_prefix import DATA_DIR, STATE_FILE, STEP_LIMIT_S, Prefix
from wine_test import WINE_RUN, run, wait_for, windows_path

SERVICE = "Velbrook"
DLL_OVERRIDES = "HKCU\\Software\\Wine\\DllOverrides"
MARKER = "C:\\tests\\planted-dll-loaded.txt"
CONTROL_DIR = "C:\\tests\\control"
STAGED = DATA_DIR + "\\bin\\velbrook-daemon.exe"
# Users' rights on the installation's folders (Wine shows them as everyone's,
# as it keeps them in the Unix mode's bits for others).
READ_AND_EXECUTE = ("FRFX", "0x1200a9")
FILE_WRITE_DATA = 0x2
MOVED = f"[service] {DATA_DIR} was not made by the installation and was moved aside to {DATA_DIR}.moved-aside-"


class Holder:
    """hold_open.exe holding the pre-made program open for writing."""

    def __init__(self, prefix, exe, path):
        self.proc = subprocess.Popen([WINE_RUN, windows_path(exe), path], env=prefix.env, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.expect("held")

    def expect(self, line):
        said = self.proc.stdout.readline().strip()
        assert said == line, f"hold_open.exe said {said!r}, not {line!r}: {self.proc.stderr.read() if not said else ''}"

    def write(self):
        self.proc.stdin.write("write\n")
        self.proc.stdin.flush()
        self.expect("written")

    def end(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=STEP_LIMIT_S)


def read(prefix, path, mode="r"):
    with open(prefix.unix(path), mode) as file:
        return file.read()


def loads_noted(prefix):
    return read(prefix, MARKER).splitlines() if os.path.exists(prefix.unix(MARKER)) else []


def security(prefix, tool, path):
    """The folder's owner and access list as text, and the account the tool ran as."""
    shown = prefix.run(windows_path(tool), path)
    assert shown.returncode == 0, f"folder_security.exe {path}: {shown.stdout}{shown.stderr}"
    descriptor, account = shown.stdout.split()
    return descriptor, account


def entries(descriptor):
    """The access list's entries, each as its fields (kind, flags, rights, ..., account)."""
    rules = descriptor.partition("D:")[2]
    return [entry.split(";") for entry in rules.strip("P").strip("(").rstrip(")").split(")(") if entry]


def writes(rights):
    """Whether the rights, as an access list's text gives them, hold writing data."""
    return rights in ("FA", "GA", "FW", "GW") or (rights.startswith("0x") and int(rights, 16) & FILE_WRITE_DATA != 0)


def control_load(prefix, exe, planted):
    """A copy of the program with the planted library in its folder loads it:
    what the test watches for is there to be seen."""
    os.makedirs(prefix.unix(CONTROL_DIR))
    shutil.copy(exe, prefix.unix(CONTROL_DIR + "\\velbrook-daemon.exe"))
    shutil.copy(planted, prefix.unix(CONTROL_DIR + "\\bcrypt.dll"))
    subprocess.run([WINE_RUN, CONTROL_DIR + "\\velbrook-daemon.exe", "--lock-status"], env=prefix.env,
                   stdin=subprocess.DEVNULL, capture_output=True, timeout=STEP_LIMIT_S)
    assert loads_noted(prefix) == [CONTROL_DIR + "\\velbrook-daemon.exe"], \
        f"the planted library was not loaded from the program's own folder: {loads_noted(prefix)}"
    os.remove(prefix.unix(MARKER))


def install(prefix, exe):
    done = prefix.run(windows_path(exe), "--install")
    assert done.returncode == 0, f"install exit {done.returncode}: {done.stdout}{done.stderr}"
    return done.stdout


def fresh_tree(prefix, exe, tool):
    """The new tree's checks once the service runs from it."""
    aside = glob.glob(prefix.unix(DATA_DIR) + ".moved-aside-*")
    assert len(aside) == 1, f"not one moved-aside folder: {aside}"
    assert sorted(os.listdir(os.path.join(aside[0], "bin"))) == ["bcrypt.dll", "velbrook-daemon.exe"], \
        os.listdir(os.path.join(aside[0], "bin"))
    assert os.listdir(prefix.unix(DATA_DIR + "\\bin")) == ["velbrook-daemon.exe"], \
        os.listdir(prefix.unix(DATA_DIR + "\\bin"))
    assert filecmp.cmp(exe, prefix.unix(STAGED), shallow=False), "the staged program is not the installed one"
    for folder in (DATA_DIR, DATA_DIR + "\\bin"):
        descriptor, account = security(prefix, tool, folder)
        assert descriptor.startswith(f"O:{account}D:"), f"{folder} is not the installing account's: {descriptor}"
        others = [entry for entry in entries(descriptor) if entry[-1] not in ("SY", "BA", account)]
        assert all(entry[0] == "A" and entry[2] in READ_AND_EXECUTE for entry in others), \
            f"{folder} lets others change it: {descriptor}"
        print(f"{folder}: {descriptor}")
    moved_windows = "C:\\ProgramData\\" + os.path.basename(aside[0])
    descriptor, _ = security(prefix, tool, moved_windows + "\\bin")
    assert any(entry[-1] == "WD" and writes(entry[2]) for entry in entries(descriptor)), \
        f"the moved-aside bin's list was changed: {descriptor}"
    print(f"{moved_windows}\\bin: {descriptor}")
    return aside[0]


def main():
    exe, hold_open, tool, planted, pipe_status = sys.argv[1:6]
    prefix = Prefix("vb-wine-fresh-tree-")
    holder = None
    try:
        overridden = prefix.run("reg", "add", DLL_OVERRIDES, "/v", "bcrypt", "/d", "native,builtin", "/f")
        assert overridden.returncode == 0, f"reg add: {overridden.stdout}{overridden.stderr}"
        os.makedirs(os.path.dirname(prefix.unix(MARKER)), exist_ok=True)
        control_load(prefix, exe, planted)
        holder = Holder(prefix, hold_open, STAGED)
        shutil.copy(planted, prefix.unix(DATA_DIR + "\\bin\\bcrypt.dll"))

        said = install(prefix, exe)
        assert MOVED in said, f"the install did not say it moved the folder aside:\n{said}"
        wait_for("the service running", lambda: prefix.service_state(SERVICE) == "RUNNING", STEP_LIMIT_S)
        answer = wait_for("the service's answer on its pipe", lambda: prefix.pipe_status(pipe_status), STEP_LIMIT_S)
        assert answer["lock_active"] is False, answer
        aside = fresh_tree(prefix, exe, tool)
        holder.write()
        assert filecmp.cmp(exe, prefix.unix(STAGED), shallow=False), "a write through the held handle reached the program"
        with open(os.path.join(aside, "bin", "velbrook-daemon.exe"), "rb") as held:
            assert held.read() == b"tampered", "the held handle's write went elsewhere"
        assert loads_noted(prefix) == [], f"the planted library was loaded: {loads_noted(prefix)}"

        # The upgrade: the stopped service's state holds a lock.
        prefix.run("sc", "stop", SERVICE)
        wait_for("the service stopped", lambda: prefix.service_state(SERVICE) == "STOPPED", STEP_LIMIT_S)
        if os.path.exists(prefix.unix(STATE_FILE)):
            os.remove(prefix.unix(STATE_FILE))
        prefix.lock_group("tradovate")
        locked_state = read(prefix, STATE_FILE)
        shutil.copy(planted, prefix.unix(DATA_DIR + "\\bin\\bcrypt.dll"))
        said = install(prefix, exe)
        assert MOVED not in said, f"the upgrade moved the installation's tree aside:\n{said}"
        kept_bin = os.listdir(prefix.unix(DATA_DIR + "\\bin"))
        assert kept_bin == ["velbrook-daemon.exe"], f"the upgrade left more than the program in bin: {kept_bin}"
        leftovers = glob.glob(prefix.unix(DATA_DIR + "\\bin.moved-aside-*"))
        assert len(leftovers) == 1 and os.listdir(leftovers[0]) == ["bcrypt.dll"], leftovers
        moved_dll = f"{DATA_DIR}\\bin.moved-aside-{leftovers[0].rpartition('bin.moved-aside-')[2]}\\bcrypt.dll"
        assert (f"[service] {DATA_DIR}\\bin\\bcrypt.dll was not written by the installation and was moved aside to "
                f"{moved_dll}") in said, f"the upgrade did not say it moved the library aside:\n{said}"
        wait_for("the service running", lambda: prefix.service_state(SERVICE) == "RUNNING", STEP_LIMIT_S)
        answer = wait_for("the service's answer on its pipe", lambda: prefix.pipe_status(pipe_status), STEP_LIMIT_S)
        assert answer["lock_active"] is True, f"the upgraded service lost the lock: {answer}"
        kept = json.loads(read(prefix, STATE_FILE))
        assert kept["groups"]["tradovate"]["breach_release_at"] == \
            json.loads(locked_state)["groups"]["tradovate"]["breach_release_at"], kept
        assert len(glob.glob(prefix.unix(DATA_DIR) + ".moved-aside-*")) == 1, "the upgrade moved a folder aside"
        # Users go by the copy of the lock record, which the upgrade made.
        copy = json.loads(read(prefix, DATA_DIR + "\\public\\state.json"))
        assert copy["groups"]["tradovate"]["breach_release_at"] == kept["groups"]["tradovate"]["breach_release_at"], copy

        prefix.run("sc", "stop", SERVICE)
        wait_for("the service stopped", lambda: prefix.service_state(SERVICE) == "STOPPED", STEP_LIMIT_S)
        prefix.remove_locks()
        removed = prefix.run(windows_path(exe), "--uninstall")
        assert removed.returncode == 0, f"uninstall exit {removed.returncode}: {removed.stdout}{removed.stderr}"
        assert loads_noted(prefix) == [], f"the planted library was loaded: {loads_noted(prefix)}"
    finally:
        if holder is not None:
            holder.end()
        prefix.close()
    print("the install moved the pre-made tree aside, the upgrade kept the lock and moved the library left in bin "
          "aside, the planted library never loaded: ok")


if __name__ == "__main__":
    run(main)
