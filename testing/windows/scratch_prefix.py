"""A Wine prefix made for one test alone, with its own wineserver: programs
installed there as services, and settings put into its system environment,
reach no other test."""
import json
import os
import shutil
import subprocess
import tempfile
import time

from wine_test import WINE_RUN, use_virtual_desktop, windows_path

STEP_LIMIT_S = 180
SYSTEM_ENVIRONMENT = r"HKLM\System\CurrentControlSet\Control\Session Manager\Environment"
DATA_DIR = "C:\\ProgramData\\Velbrook"
STATE_FILE = DATA_DIR + "\\state.json"
# Far beyond any test: a lock ends only when its test takes it out.
LOCK_S = 3600


class Prefix:
    def __init__(self, name, system_environment=None, display=None, virtual_desktop=None):
        """A new prefix in a scratch folder named after `name`. The settings
        of `system_environment` (name to value) go into the system
        environment, which Wine's service manager reads once, when the session
        starts, for every service it starts. Its windows go to the X display
        `display`, inside a virtual desktop of size `virtual_desktop` when one
        is given."""
        self.path = tempfile.mkdtemp(prefix=name)
        self.env = dict(os.environ, WINEPREFIX=self.path, WINEDEBUG="-all")
        if display is not None:
            self.env["DISPLAY"] = display
        try:
            self._set_up(system_environment or {}, virtual_desktop)
            self._start_session()
        except BaseException:
            self.close()
            raise

    def _set_up(self, system_environment, virtual_desktop):
        """The prefix is set up, and the settings written, in a session of its
        own, waited for to its end, so that the test's session starts on a
        whole prefix and its manager with the settings."""
        self._quiet_run("cmd", "/c", "exit")
        if virtual_desktop is not None:
            use_virtual_desktop(self.env, virtual_desktop, STEP_LIMIT_S)
        for name, value in system_environment.items():
            added = self._quiet_run("reg", "add", SYSTEM_ENVIRONMENT, "/v", name, "/t", "REG_SZ", "/d", value, "/f")
            assert added == 0, f"reg add {name}: exit {added}"
        subprocess.run(["wineserver", "-w"], env=self.env, timeout=STEP_LIMIT_S, check=True)

    def _start_session(self):
        # A server that stays until close(): without it Wine ends the session,
        # and an installed service with it, once the last program started
        # from here has ended, and every start of one boots it anew.
        subprocess.run(["wineserver", "-p"], env=self.env, timeout=STEP_LIMIT_S, check=True)
        self._quiet_run("cmd", "/c", "exit")

    def _quiet_run(self, *args):
        """Runs a program without capturing its streams: what Wine starts for
        a session keeps them open as long as the session lasts. Returns the
        exit code."""
        return subprocess.run([WINE_RUN, *args], env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, timeout=STEP_LIMIT_S).returncode

    def run(self, *args, timeout=STEP_LIMIT_S):
        return subprocess.run([WINE_RUN, *args], capture_output=True, text=True, env=self.env,
                              stdin=subprocess.DEVNULL, timeout=timeout)

    def unix(self, path):
        """The Unix path of a path on the prefix's drive C:."""
        return os.path.join(self.path, "drive_c", *path[3:].split("\\"))

    def lock_group(self, group, breach_key=None):
        """Writes the service's state file with a breach lock on `group`, for
        the service to find when it first starts. The file must not exist
        yet: the service's own is never overwritten."""
        lock = {"breach_release_at": int(time.time()) + LOCK_S}
        if breach_key:
            lock["breach_key"] = breach_key
        os.makedirs(self.unix(DATA_DIR), exist_ok=True)
        with open(self.unix(STATE_FILE), "x", encoding="utf-8") as state:
            json.dump({"groups": {group: lock}}, state)

    def remove_locks(self):
        """Takes the service's state, and its locks with it, away; only while
        the service is stopped."""
        os.remove(self.unix(STATE_FILE))

    def place_empty_program(self, path):
        """An empty file at the Windows path `path`, for a program the service
        only needs to find."""
        os.makedirs(os.path.dirname(self.unix(path)), exist_ok=True)
        open(self.unix(path), "xb").close()

    def service_state(self, service):
        """"RUNNING", "STOPPED", ... or None when no such service exists."""
        query = self.run("sc", "query", service)
        for line in query.stdout.splitlines():
            if "STATE" in line:
                return line.split()[-1]
        return None

    def pipe_status(self, pipe_status_exe):
        """The status the service answers on its pipe, or None while it does not answer."""
        asked = self.run(windows_path(pipe_status_exe))
        return json.loads(asked.stdout) if asked.returncode == 0 else None

    def close(self):
        subprocess.run(["wineserver", "-k"], env=self.env, timeout=STEP_LIMIT_S)
        subprocess.run(["wineserver", "-w"], env=self.env, timeout=STEP_LIMIT_S)
        shutil.rmtree(self.path, ignore_errors=True)
