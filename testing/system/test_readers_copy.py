"""Users' programs read copies of the service's lock records, never the
records themselves, so no user can keep a lock from being saved: a manual
block is saved, and outlasts an abrupt stop, while a user's program holds
the readers' copy of state.json open (under Wine sharing reading alone,
which keeps the copy itself from being replaced until it lets go; on Linux
as another account, which may open the copy and not the record), and
`--lock-status` run by another account with the service down goes by the
copies."""

import json
import os
import signal
import stat
import subprocess

import pytest

from conftest import BIN_DIR, UNDER_WINE, linux_only
from other_account import NOBODY, OtherAccountAttempt
from pipe_client import wait_for_pipe
from polling import wait_until
from test_pipe import ask, recording_tools

LOCK_LIMIT_S = 120 if UNDER_WINE else 30
# The schedule pass that copies the records again comes every 15 s.
COPY_CATCH_UP_S = 60


def ninja_blocked(path):
    try:
        state = json.loads(path.read_text())
    except (FileNotFoundError, json.JSONDecodeError):
        return False
    return state.get("groups", {}).get("ninjatrader", {}).get("ninja_blocked") is True


class CopyHolder:
    """A user's program holding `copy` open: under Wine hold_for_reading.exe
    (reading shared alone); on Linux a process of `nobody`, which also tries
    the service's own record."""

    def __init__(self, data_dir, copy):
        if UNDER_WINE:
            from wine import WINE_RUN, windows_path

            self.argument = windows_path(copy)
            self.proc = subprocess.Popen([str(WINE_RUN), str(BIN_DIR / "hold_for_reading.exe"), self.argument],
                                         stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                                         start_new_session=True)
            line = self.proc.stdout.readline().strip()
            assert line == "held", f"hold_for_reading.exe said {line!r}"
            self.seen = None
        else:
            self.attempt = OtherAccountAttempt(data_dir, ["state.json", "public/state.json"], "nobody")
            self.seen = self.attempt.outcome()

    def release(self):
        if UNDER_WINE:
            from wine import end_programs

            end_programs(self.proc, self.argument)
        else:
            self.attempt.release()


def start(daemon, env):
    proc = daemon.start("--console", env=env)
    wait_for_pipe(daemon.data_dir, timeout=LOCK_LIMIT_S)
    return proc


def abrupt_stop(daemon, proc):
    # Under Wine every stop is a kill.
    return daemon.stop(proc, signal.SIGKILL)


@pytest.fixture
def ninjatrader(tmp_path):
    exe = tmp_path / "Program Files" / "NinjaTrader 8" / "bin" / "NinjaTrader.exe"
    exe.parent.mkdir(parents=True)
    exe.write_text("stand-in")
    env, _ = recording_tools(tmp_path, exe)
    return env


def test_a_manual_block_is_saved_and_outlasts_an_abrupt_stop_while_a_user_holds_the_copy_open(daemon, ninjatrader):
    record = daemon.data_dir / "state.json"
    copy = daemon.data_dir / "public" / "state.json"
    # An earlier run's record, which the service's first pass copies for users.
    daemon.data_dir.mkdir(parents=True)
    record.write_text("{}")
    proc = start(daemon, ninjatrader)
    holder = None
    try:
        assert wait_until(copy.exists, LOCK_LIMIT_S)
        holder = CopyHolder(daemon.data_dir, copy)
        if not UNDER_WINE:
            assert holder.seen == {"state.json": "refused", "public/state.json": "opened"}
        reply = ask(daemon, {"type": "apply_block", "targets": [{"kind": "ninja_trader", "exe_path": "ignored"}]})
        assert (reply["type"], reply.get("lock_active")) == ("status", True), reply
        assert ninja_blocked(record)
        # The control: the copy the holder holds could not be replaced under
        # Wine, which enforces the sharing it asked for.
        assert ninja_blocked(copy) is not UNDER_WINE
        abrupt_stop(daemon, proc)

        proc = start(daemon, ninjatrader)
        assert ask(daemon, {"type": "get_status"})["lock_active"] is True
        assert ninja_blocked(record)
        holder.release()
        holder = None
        # Once let go, the copy catches up with the record.
        assert wait_until(lambda: ninja_blocked(copy), COPY_CATCH_UP_S)
    finally:
        if holder is not None:
            holder.release()
        daemon.stop(proc)


@pytest.fixture
def reachable_by_nobody(tmp_path):
    """Lets `nobody` search the test's folders down to its data folder: each
    folder above it that this account owns and others may not search (the
    test run's temporary folders) gets the search bit alone until the test
    ends."""
    changed = []
    for folder in [tmp_path, *tmp_path.parents]:
        info = folder.stat()
        if info.st_mode & stat.S_IXOTH:
            break
        if info.st_uid != os.geteuid():
            pytest.skip(f"{folder} is not this account's to open")
        changed.append((folder, stat.S_IMODE(info.st_mode)))
        os.chmod(folder, stat.S_IMODE(info.st_mode) | stat.S_IXOTH)
    yield
    for folder, mode in changed:
        os.chmod(folder, mode)


def lock_status_of_nobody(daemon):
    return subprocess.run([str(daemon.binary), "--lock-status"], env=daemon.env(), capture_output=True, text=True,
                          timeout=20, user=NOBODY, group=NOBODY, extra_groups=[])


@linux_only("another account's run needs Linux accounts")
@pytest.mark.skipif(os.geteuid() != 0, reason="another account's run needs root to start")
def test_lock_status_of_another_account_goes_by_the_copies_while_the_service_is_down(daemon, ninjatrader,
                                                                                     reachable_by_nobody):
    record = daemon.data_dir / "state.json"
    daemon.data_dir.mkdir(parents=True)
    record.write_text("{}")
    proc = start(daemon, ninjatrader)
    try:
        assert wait_until((daemon.data_dir / "public" / "state.json").exists, LOCK_LIMIT_S)
    finally:
        abrupt_stop(daemon, proc)
    # The control: no lock, the service down, and the record closed to nobody.
    clear = lock_status_of_nobody(daemon)
    assert (clear.returncode, clear.stdout) == (0, "clear\n"), clear

    proc = start(daemon, ninjatrader)
    try:
        reply = ask(daemon, {"type": "apply_block", "targets": [{"kind": "ninja_trader", "exe_path": "ignored"}]})
        assert reply.get("lock_active") is True, reply
    finally:
        abrupt_stop(daemon, proc)
    for status in (lock_status_of_nobody(daemon), daemon.run("--lock-status")):
        assert (status.returncode, status.stdout.splitlines()[:1]) == (2, ["locked"]), status
    assert os.stat(record).st_mode & 0o777 == 0o600
