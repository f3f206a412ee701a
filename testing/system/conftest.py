"""Harness for end-to-end tests of the built binaries.

Every test gets its own ProgramData folder; the service's files land in
<ProgramData>/Velbrook. Binaries come from build/dev/bin (VELBROOK_BIN_DIR
overrides). Clock cases run under libfaketime. With
VELBROOK_TEST_PLATFORM=windows the service is the Windows build's, from
build/windows/bin, run under Wine (testing/system/wine.py).
"""

import os
import pathlib
import signal
import socket
import subprocess
import sys
import time

import pytest

import program_output
from eastern import next_daily_release

REPO = pathlib.Path(__file__).resolve().parents[2]
UNDER_WINE = os.environ.get("VELBROOK_TEST_PLATFORM", "linux") == "windows"
BIN_DIR = pathlib.Path(os.environ.get("VELBROOK_BIN_DIR", REPO / "build" / ("windows" if UNDER_WINE else "dev") / "bin"))


def linux_only(reason):
    """Marks a case about the Linux build alone (its stand-ins for Windows
    interfaces), skipped under Wine with the reason."""
    return pytest.mark.skipif(UNDER_WINE, reason=reason)


def windows_only(reason):
    """Marks a case about the Windows build alone, skipped on Linux."""
    return pytest.mark.skipif(not UNDER_WINE, reason=reason)
# libfaketime, behind a shim that keeps the event loops' timers firing
# (testing/preload): every process on a fake clock preloads both.
FAKE_CLOCK_PRELOAD = f"{BIN_DIR / 'real_timerfd.so'} /usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"


def offset_clock_env(path: pathlib.Path, time_passes=False):
    """The environment of a process whose wall clock is libfaketime's, offset
    by what `path` holds. Its clocks of elapsed time keep real time, so a
    new offset is a clock set by hand; with `time_passes` they move with the
    offset too, so a new offset is time going by. The file is read again
    once a second at most, so a new offset holds within two seconds: read on
    every call instead, multithreaded processes now and then got the real
    date."""
    env = {"LD_PRELOAD": FAKE_CLOCK_PRELOAD, "FAKETIME_TIMESTAMP_FILE": str(path), "FAKETIME_CACHE_DURATION": "1"}
    if not time_passes:
        env["FAKETIME_DONT_FAKE_MONOTONIC"] = "1"
    return env


def write_clock_offset(path: pathlib.Path, seconds: float):
    """Sets the offset of the clocks of `offset_clock_env(path)`. Replaced
    whole, never truncated and rewritten: a process reading in between would
    find no offset and run on the real date."""
    staged = path.with_name(path.name + ".new")
    staged.write_text(f"{seconds:+.0f}\n")
    os.replace(staged, path)

# The fake servers' scripting modules, imported by name: `from broker import FakeBroker`.
FAKES = REPO / "testing" / "fakes"
sys.path[:0] = [str(FAKES / "broker"), str(FAKES / "cloud")]


class Daemon:
    """Runs velbrook-daemon with one ProgramData folder."""

    def __init__(self, program_data: pathlib.Path):
        self.program_data = program_data
        self.data_dir = program_data / "Velbrook"
        self.binary = BIN_DIR / "velbrook-daemon"

    def env(self, fake_time=None, extra=None):
        # Machine-wide things (service manager, hosts file, machine key)
        # live beside ProgramData, so no test touches the real ones.
        machine = self.program_data.parent
        env = {
            "PATH": f"{BIN_DIR}:{REPO / 'tools'}:/usr/bin:/bin",
            "ProgramData": str(self.program_data),
            "HOME": str(self.program_data),
            "LANG": "C.UTF-8",
            "VELBROOK_SCM_DIR": str(machine / "scm"),
            "VELBROOK_HOSTS_FILE": str(machine / "hosts"),
            "VELBROOK_MACHINE_KEY_FILE": str(machine / "machine.key"),
            # The login manager's record of the seat: this test's user is
            # the signed-in desktop user.
            "VELBROOK_DESKTOP_SEAT_FILE": str(machine / "seat0"),
            # The blocked-access detector takes any free loopback ports, never 443 or 80.
            "VELBROOK_ATTEMPT_HTTPS_PORT": "0",
            "VELBROOK_ATTEMPT_HTTP_PORT": "0",
        }
        if fake_time is not None:
            # "@YYYY-MM-DD hh:mm:ss" starts the clock there and lets it run.
            env["LD_PRELOAD"] = FAKE_CLOCK_PRELOAD
            env["FAKETIME"] = f"@{fake_time}"
            env["FAKETIME_DONT_RESET"] = "1"
        env.update(extra or {})
        return env

    def run(self, *args, fake_time=None, env=None, timeout=20):
        """Runs to completion; returns the CompletedProcess (text mode)."""
        return subprocess.run(
            [str(self.binary), *args],
            env=self.env(fake_time, env),
            capture_output=True,
            text=True,
            timeout=timeout,
        )

    def start(self, *args, fake_time=None, env=None, **popen_args):
        """Starts in the background; the caller stops it with stop(). Its
        output goes to files beside ProgramData (`proc.output_files`)."""
        return program_output.start([str(self.binary), *args], self.program_data.parent, "daemon",
                                    env=self.env(fake_time, env), **popen_args)

    @staticmethod
    def read_line(proc, timeout=10):
        """The next stdout line of a started process, or None at timeout."""
        return program_output.read_line(proc, timeout)

    @staticmethod
    def stop(proc, sig=signal.SIGINT, timeout=10):
        """Signals the process it started and waits; returns (code, stdout, stderr)."""
        if proc.poll() is None:
            proc.send_signal(sig)
        try:
            proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
        return (proc.returncode, *program_output.output(proc))


# The locks the tests take on the real clock last until the trading day's end (17:00 New York); a
# test begun in its last minutes would see its lock end while it runs, so it starts after that.
TRADING_DAY_END_MARGIN = 300


def start_clear_of_the_trading_days_end():
    left = next_daily_release(time.time()) - time.time()
    if left < TRADING_DAY_END_MARGIN:
        time.sleep(left + 1)


@pytest.fixture
def daemon(tmp_path):
    start_clear_of_the_trading_days_end()
    program_data = tmp_path / "ProgramData"
    program_data.mkdir()
    # Every machine has a hosts file; the service edits only its own section.
    (tmp_path / "hosts").write_text("127.0.0.1 localhost\n")
    (tmp_path / "seat0").write_text(f"ACTIVE_UID={os.geteuid()}\n")
    if not UNDER_WINE:
        yield Daemon(program_data)
        return
    from wine import WineDaemon  # imports this module: loaded once it is complete

    wine_daemon = WineDaemon(program_data, BIN_DIR)
    yield wine_daemon
    wine_daemon.close()


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    """A failed case under Wine shows what each daemon it started wrote:
    there they write to files, which the failure would otherwise hide."""
    outcome = yield
    report = outcome.get_result()
    daemon_under_test = item.funcargs.get("daemon") if hasattr(item, "funcargs") else None
    if report.failed and UNDER_WINE and daemon_under_test is not None:
        report.sections.extend(daemon_under_test.output_sections())


def free_port():
    """A loopback port that nothing listens on now."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def files_under(path: pathlib.Path):
    return sorted(str(p.relative_to(path)) for p in path.rglob("*"))
