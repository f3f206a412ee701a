"""The system tests against the Windows build, run under Wine.

`scripts/test-windows-system` sets VELBROOK_TEST_PLATFORM=windows (and the
prefix's WINEPREFIX with one wineserver for the whole run); the `daemon`
fixture then hands out a WineDaemon, which starts velbrook-daemon.exe through
scripts/wine-run with the test's own ProgramData and, at each start, a pipe
name of its own. Tests
on the Linux side reach that named pipe through pipe_relay.exe, a test-only
Windows program that relays 127.0.0.1 TCP connections to pipe connections;
pipe_client.PipeClient connects through it for the daemon's data folder.
"""

import itertools
import os
import pathlib
import signal
import subprocess
import time

import pipe_client
import program_output
from conftest import BIN_DIR, REPO, Daemon

WINE_RUN = REPO / "scripts" / "wine-run"
# Wine's first start of a program in a busy prefix takes a while.
START_LIMIT_S = 120
STOP_LIMIT_S = 30
# What Wine's command shell says when it could not start a program at all
# (its CreateProcess failed). Seen rarely, always at the launch, never from
# the program itself: such a launch is tried again.
LAUNCH_FAILED = "Can't recognize"
LAUNCH_TRIES = 3
# The recording stand-ins of the system tools (testing/fakes/windows).
TOOL_STAND_INS = BIN_DIR.parent / "tool-stand-ins"

_pipe_numbers = itertools.count()


def windows_path(path) -> str:
    """The path as Wine's drive Z: (the Unix root) shows it."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def unique_pipe_name() -> str:
    """A pipe of the test's own: tests running at once share one prefix."""
    return rf"\\.\pipe\velbrook-test-{os.getpid()}-{next(_pipe_numbers)}"


def _sessions_with_argument(argument):
    """The sessions of the processes that were given `argument`. Wine starts
    each Windows program in a session of its own, so the session, not the
    process group of the process started here, holds a program and what it
    started."""
    sessions = set()
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            args = pathlib.Path(f"/proc/{entry}/cmdline").read_bytes().split(b"\0")
            if argument.encode() in args:
                stat = pathlib.Path(f"/proc/{entry}/stat").read_text()
                sessions.add(int(stat.rsplit(")", 1)[1].split()[3]))
        except (FileNotFoundError, ProcessLookupError):
            pass  # ended while listed
    return sessions


def _session_members(sessions):
    members = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            stat = pathlib.Path(f"/proc/{entry}/stat").read_text()
        except (FileNotFoundError, ProcessLookupError):
            continue
        fields = stat.rsplit(")", 1)[1].split()
        # An ended child stays listed until its parent collects it: it is gone.
        if fields[0] != "Z" and int(fields[3]) in sessions:
            members.append(int(entry))
    return members


def _shell_could_not_start(returncode, stderr):
    return returncode != 0 and stderr.startswith(LAUNCH_FAILED)


def _first_argument(pid):
    try:
        return pathlib.Path(f"/proc/{pid}/cmdline").read_bytes().split(b"\0")[0].decode(errors="replace")
    except (FileNotFoundError, ProcessLookupError):
        return None  # ended while listed


def kill_until_gone(find_pids, limit=STOP_LIMIT_S):
    """Kills the processes `find_pids()` names until it names none or the
    limit passes."""
    deadline = time.monotonic() + limit
    while (pids := find_pids()) and time.monotonic() < deadline:
        for pid in pids:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        time.sleep(0.05)


def launch_failed(proc, argument, program: pathlib.Path, shell_errors) -> bool:
    """Waits (bounded) until `program` runs, started by the command shell
    `proc` with `argument` (unique to one test), or the shell has ended; true
    when the shell ended saying it could not start it (`shell_errors()` reads
    the shell's standard error)."""
    program = windows_path(program)
    deadline = time.monotonic() + START_LIMIT_S
    while time.monotonic() < deadline:
        sessions = _sessions_with_argument(argument) | {proc.pid}
        if any(_first_argument(pid) == program for pid in _session_members(sessions)):
            return False
        if proc.poll() is not None:
            return _shell_could_not_start(proc.returncode, shell_errors())
        time.sleep(0.02)
    return False


def end_programs(proc, argument, limit=STOP_LIMIT_S):
    """Ends the process started here and the Windows programs started with
    `argument` (unique to one test), with everything in their sessions, and
    waits (bounded) until none is left."""
    # Wine's programs outlast SIGTERM for a long while; nothing is lost by
    # ending them at once (the daemon writes its log lines unbuffered and its
    # stores whenever they change).
    sessions = _sessions_with_argument(argument) | {proc.pid}
    kill_until_gone(lambda: _session_members(sessions), limit)
    proc.kill()
    proc.wait(timeout=limit)


class PipeRelay:
    """pipe_relay.exe for one pipe name; registered with pipe_client for the
    daemon's data folder until closed."""

    def __init__(self, bin_dir: pathlib.Path, pipe_name: str, data_dir: pathlib.Path):
        self.data_dir = data_dir
        self.pipe_name = pipe_name
        # Its output goes beside ProgramData, with the daemon's.
        self.proc = program_output.start([str(WINE_RUN), str(bin_dir / "pipe_relay.exe"), pipe_name],
                                         data_dir.parent.parent, "pipe-relay", start_new_session=True)
        line = program_output.read_line(self.proc, START_LIMIT_S)
        if not line or not line.startswith("port "):
            self.close()
            raise AssertionError(f"pipe_relay.exe did not start: {line!r}")
        pipe_client.register_relay(data_dir, int(line.split()[1]), START_LIMIT_S)

    def close(self):
        pipe_client.unregister_relay(self.data_dir)
        end_programs(self.proc, self.pipe_name)


class WineDaemon(Daemon):
    """velbrook-daemon.exe under Wine with one ProgramData folder."""

    def __init__(self, program_data: pathlib.Path, bin_dir: pathlib.Path):
        super().__init__(program_data)
        self.bin_dir = bin_dir
        self.binary = bin_dir / "velbrook-daemon.exe"
        self.pipe_name = unique_pipe_name()
        self.relay = None
        self.output_files = []

    def env(self, fake_time=None, extra=None):
        if fake_time is not None:
            raise NotImplementedError("no fake clock under Wine")
        # The machine-wide files are the test's own, as Daemon.env gives them
        # to the Linux build: the hosts file beside ProgramData (never the
        # prefix's own), and the recording stand-ins of the system tools in
        # place of Wine's, which keep no firewall rules; they record each run
        # in runs.log beside ProgramData and keep the rules in
        # firewall-rules.json there.
        machine = self.program_data.parent
        env = dict(os.environ)
        env.update({
            "VELBROOK_TEST_PIPE_NAME": self.pipe_name,
            # The blocked-access detector takes any free loopback ports, never 443 or 80.
            "VELBROOK_ATTEMPT_HTTPS_PORT": "0",
            "VELBROOK_ATTEMPT_HTTP_PORT": "0",
            "VELBROOK_HOSTS_FILE": windows_path(machine / "hosts"),
            "VELBROOK_TEST_TOOLS_DIR": windows_path(TOOL_STAND_INS),
            "VELBROOK_FAKE_LOG": windows_path(machine / "runs.log"),
            "VELBROOK_FIREWALL_FILE": windows_path(machine / "firewall-rules.json"),
        })
        env.update(extra or {})
        return env

    def program_data_setting(self):
        # Wine sets ProgramData itself when a program starts, so a command
        # shell sets it for the daemon ("&&" right after the value: a blank
        # before it would end the value).
        return "ProgramData=" + windows_path(self.program_data) + "&&"

    def command(self, *args):
        return [str(WINE_RUN), "cmd", "/c", "set", self.program_data_setting(), windows_path(self.binary), *args]

    def run(self, *args, fake_time=None, env=None, timeout=START_LIMIT_S):
        for _ in range(LAUNCH_TRIES):
            result = subprocess.run(self.command(*args), env=self.env(fake_time, env), capture_output=True, text=True,
                                    stdin=subprocess.DEVNULL, timeout=timeout)
            if not _shell_could_not_start(result.returncode, result.stderr):
                break
        return result

    def start(self, *args, fake_time=None, env=None):
        """Starts in the background; its output goes to files beside
        ProgramData (`proc.output_files`), as the Linux build's does."""
        # Each start serves a pipe of its own name: an ended daemon's pipe
        # lingers in the wineserver for a moment, and a client reaching it
        # would take the old daemon for the new one.
        self.close()
        self.pipe_name = unique_pipe_name()
        self.relay = PipeRelay(self.bin_dir, self.pipe_name, self.data_dir)
        for _ in range(LAUNCH_TRIES):
            proc = program_output.start(self.command(*args), self.program_data.parent, "daemon",
                                        env=self.env(fake_time, env), start_new_session=True)
            self.output_files.extend(proc.output_files)
            if not launch_failed(proc, self.program_data_setting(), self.binary,
                                 lambda: program_output.output(proc)[1]):
                break
        return proc

    def stop(self, proc, sig=None, timeout=STOP_LIMIT_S):
        """Ends the daemon and the shell that started it and returns (code,
        stdout, stderr); Wine has no console to deliver Ctrl+C, so `sig` is
        not used."""
        end_programs(proc, self.program_data_setting(), timeout)
        return (proc.returncode, *program_output.output(proc))

    def output_sections(self):
        """(title, text) of each output file of the daemons started."""
        return [(f"daemon output {path.name}", path.read_text(encoding="utf-8", errors="replace"))
                for path in self.output_files if path.exists()]

    def close(self):
        if self.relay is not None:
            self.relay.close()
            self.relay = None
