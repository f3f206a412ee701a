"""The desktop app's headless test mode against the Windows build under Wine:
Velbrook.exe from build/windows/bin, started through scripts/wine-run in the
run's own prefix (WINEPREFIX, as for the daemon in wine.py).

Wine sets LOCALAPPDATA and TEMP itself when a program starts, so a command
shell sets them to the test's folders first. The service starter runs the
recording `sc.exe` of the tool stand-ins (VELBROOK_TEST_TOOLS_DIR), which
logs each run to VELBROOK_FAKE_LOG and answers a query with
VELBROOK_FAKE_SC_STATE. The app's pipe is one of the test's own
(VELBROOK_TEST_PIPE_NAME): the daemon's when a test runs both. Installers are
handed to recorder.exe, which appends its arguments to VELBROOK_RECORDER_LOG.
"""

import os
import pathlib

from conftest import BIN_DIR
from desktop_app import DesktopApp
from wine import (LAUNCH_TRIES, STOP_LIMIT_S, TOOL_STAND_INS, WINE_RUN, end_programs, kill_until_gone, launch_failed,
                  unique_pipe_name, windows_path)


def _programs_with_environment_entry(entry: bytes):
    """The processes whose environment holds `entry`, but the wineserver (one
    started by the first program of a prefix has that program's environment)."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            if (entry in pathlib.Path(f"/proc/{pid}/environ").read_bytes().split(b"\0")
                    and pathlib.Path(f"/proc/{pid}/comm").read_text().strip() != "wineserver"):
                found.append(int(pid))
        except (FileNotFoundError, ProcessLookupError, PermissionError):
            pass  # ended while listed, or not ours to read
    return found


def end_programs_with_environment_entry(entry: str, limit=STOP_LIMIT_S):
    """Ends, and waits (bounded) until gone, the programs that carry `entry`
    (unique to one test) in their environment: the programs a program of the
    test started, each in a session of its own under Wine. One whose starter
    ended while it was starting up stays hung under Wine (seen with the tool
    stand-ins when the app quits at once) and would hold the test's pipes."""
    kill_until_gone(lambda: _programs_with_environment_entry(entry.encode()), limit)


def unix_path(path: str) -> pathlib.Path:
    """A path on Wine's drive Z: (the Unix root) as Linux names it."""
    assert path[:3].upper() == "Z:\\", f"not on drive Z: {path}"
    return pathlib.Path(path[2:].replace("\\", "/"))


class WineDesktopApp(DesktopApp):
    """One run of build/windows/bin/Velbrook.exe under Wine in a scratch home."""

    def __init__(self, root: pathlib.Path, program_data: pathlib.Path, sc_state="RUNNING", env=None):
        super().__init__(root, program_data, sc_state=sc_state, env=env)
        self.temp = root / "Temp"
        self.temp.mkdir(exist_ok=True)
        self.env = {
            **os.environ,
            **self.env,
            "VELBROOK_TEST_TOOLS_DIR": windows_path(TOOL_STAND_INS),
            "VELBROOK_FAKE_LOG": windows_path(self.sc_log),
        }
        self.env.setdefault("VELBROOK_TEST_PIPE_NAME", unique_pipe_name())
        # Unique to this run: names its programs when they are ended.
        self.setting = f"LOCALAPPDATA={windows_path(self.local_app_data)}&&"
        self.program = BIN_DIR / "Velbrook.exe"

    def start(self):
        # Its events' timeouts count from a running app, not from a shell
        # that Wine is slow to start or that could not start the app.
        for _ in range(LAUNCH_TRIES):
            self._launch()
            if not launch_failed(self.proc, self.setting, self.program, self.errors):
                break
        return self

    def command(self):
        temp = windows_path(self.temp)
        return [str(WINE_RUN), "cmd", "/c", "set", self.setting, "set", f"TEMP={temp}&&", "set", f"TMP={temp}&&",
                windows_path(self.program)]

    def sc_runs(self):
        return [run["argv"] for run in super().sc_runs() if run["program"] == "sc"]

    def end_remaining(self):
        end_programs(self.proc, self.setting)
        end_programs_with_environment_entry("VELBROOK_FAKE_LOG=" + self.env["VELBROOK_FAKE_LOG"])


class InstallerLauncher:
    """recorder.exe in place of starting an installer: each start is the
    list of its arguments, the installer's path (as Linux names it) first."""

    def __init__(self, folder: pathlib.Path):
        self.log = folder / "launched.log"
        self.program = windows_path(BIN_DIR / "recorder.exe")

    def env(self, program=None):
        return {"VELBROOK_TEST_INSTALLER_LAUNCHER": windows_path(program) if program else self.program,
                "VELBROOK_RECORDER_LOG": windows_path(self.log)}

    def starts(self):
        if not self.log.exists():
            return []
        lines = self.log.read_text().splitlines()
        starts = []
        while lines:
            count, lines = int(lines[0]), lines[1:]
            (installer, *args), lines = lines[:count], lines[count:]
            starts.append([str(unix_path(installer)), *args])
        return starts
