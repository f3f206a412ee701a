"""The schedule task through the console run: a blocked time window locks
the broker group and the lock goes once the window is over; a jump of the
wall clock is reported once."""

import datetime
import json
import re

import program_output
from conftest import Daemon, offset_clock_env, write_clock_offset
from event_log import events
from polling import wait_until
from stored_rules import store_rules

MONDAY_MORNING = {"days": 1, "start_min": 540, "end_min": 600}  # Monday 09:00-10:00 US Eastern
TEN_O_CLOCK = int(datetime.datetime(2026, 12, 14, 15, 0, tzinfo=datetime.timezone.utc).timestamp())


def tradovate_lock(data_dir):
    try:
        state = json.loads((data_dir / "state.json").read_text())
    except (FileNotFoundError, json.JSONDecodeError):
        return None
    return state.get("groups", {}).get("tradovate")


def test_a_window_locks_tradovate_until_its_end(daemon):
    store_rules(daemon.data_dir, {"active": True, "time_windows": [MONDAY_MORNING]})
    # Monday 14 December 2026, 09:59:50 US Eastern: the first cycle runs inside
    # the window, the second (15 s on) after it.
    proc = daemon.start("--console", fake_time="2026-12-14 14:59:50")
    try:
        assert Daemon.read_line(proc) is not None
        locked = wait_until(lambda: (lock := tradovate_lock(daemon.data_dir)) and lock.get("schedule_locked") and lock, 10)
        assert locked, "no schedule lock within the first cycle"
        assert (locked["schedule_release_at"], locked["schedule_reason"], locked["breach_key"]) == (
            TEN_O_CLOCK, "schedule", "schedule")
        released = wait_until(lambda: (lock := tradovate_lock(daemon.data_dir)) and not lock.get("schedule_locked"), 30)
        assert released, "the lock outlived its window"
    finally:
        Daemon.stop(proc)


def test_a_wall_clock_jump_is_reported_once(daemon, tmp_path):
    # The wall clock follows a file that the test moves ten minutes on; the
    # monotonic clock keeps real time.
    offset_file = tmp_path / "faketime.rc"
    write_clock_offset(offset_file, 0)
    proc = daemon.start("--console", env=offset_clock_env(offset_file))
    try:
        assert Daemon.read_line(proc) is not None
        # The first cycle ends by recording the clocks: the jump must come after it.
        assert wait_until(lambda: (daemon.data_dir / "clock.json").exists(), 30), "no first schedule cycle"
        write_clock_offset(offset_file, 600)
        assert wait_until(lambda: events(daemon.data_dir, "clock_anomaly") if (daemon.data_dir / "events.db").exists()
                        else None, 30), "no clock anomaly recorded"
        program_output.wait_for_log(proc, "[schedule] clock anomaly")
    finally:
        _, _, err = Daemon.stop(proc)
    lines = [line for line in err.splitlines() if line.startswith("[schedule] clock anomaly")]
    assert len(lines) == 1, err
    found = re.fullmatch(r"\[schedule\] clock anomaly detected: wall clock jumped forward by ~(\d+)s "
                         r"\(monotonic=(\d+)s, wall=(\d+)s\)", lines[0])
    assert found, lines[0]
    jump, monotonic, wall = map(int, found.groups())
    assert 590 <= jump <= 610 and 10 <= monotonic <= 20 and wall - monotonic in (jump, jump + 1)
    details = events(daemon.data_dir, "clock_anomaly")
    assert details == [f"wall clock jumped forward by ~{jump}s vs monotonic"]
