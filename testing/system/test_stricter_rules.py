"""A rule set sent over the pipe never lifts a schedule lock in force: windows
that only look stricter are refused, windows that never end keep the lock,
and large rule sets neither stall enforcement nor pass an upper bound."""

import datetime
import json
import threading
import time

from conftest import Daemon
from pipe_client import PipeClient, wait_for_pipe
from polling import wait_until
from test_schedule import store_rules, tradovate_lock

TUESDAY_HOURS = {"days": 2, "start_min": 540, "end_min": 1020}  # Tuesday 09:00-17:00 US Eastern
# Tuesday 15 December 2026: 12:00 and 17:00 US Eastern.
TUESDAY_NOON_UTC = "2026-12-15 17:00:00"
TUESDAY_FIVE_PM = int(datetime.datetime(2026, 12, 15, 22, 0, tzinfo=datetime.timezone.utc).timestamp())
MAX_WINDOWS = 128
TICK = 15


def new_machine(tmp_path, name):
    """A daemon with its own ProgramData, hosts file and firewall file."""
    machine = tmp_path / name
    (machine / "ProgramData").mkdir(parents=True)
    (machine / "hosts").write_text("127.0.0.1 localhost\n")
    return Daemon(machine / "ProgramData"), {"VELBROOK_FIREWALL_FILE": str(machine / "firewall.json")}


def ask(daemon, request):
    with PipeClient(daemon.data_dir) as client:
        return json.loads(client.request(json.dumps(request).encode()))


def set_rules(daemon, windows):
    token = (daemon.data_dir / "ipc_token").read_text()
    rules = {"active": True, "time_windows": windows}
    return ask(daemon, {"type": "set_rules", "rules": rules, "sync_cloud": False, "token": token})


def schedule_lock(daemon):
    lock = tradovate_lock(daemon.data_dir)
    return lock if lock and lock.get("schedule_locked") else None


def test_windows_that_only_look_stricter_leave_the_tuesday_lock_in_force(tmp_path):
    # Each request reached the merge as stricter than Tuesday 09:00-17:00,
    # while enforcement read it as blocking less (or found it never ending)
    # and let the lock go within one cycle.
    variants = {
        # A Monday window running for a week by its end bound.
        "week-long-monday": ([{"days": 1, "start_min": 0, "end_min": 10080}], False),
        # A Monday window whose bounds name Tuesday's hours.
        "monday-naming-tuesday": ([{"days": 1, "start_min": 1440 + 540, "end_min": 1440 + 1020}], False),
        # Every minute of every day: adopted, and the lock holds on.
        "every-minute": ([{"days": 127, "start_min": 0, "end_min": 1440}], True),
    }
    runs = {}
    try:
        for number, name in enumerate(variants):
            daemon, env = new_machine(tmp_path, str(number))  # short: the socket path has a length limit
            store_rules(daemon.data_dir, {"active": True, "time_windows": [TUESDAY_HOURS]})
            runs[name] = (daemon, daemon.start("--console", fake_time=TUESDAY_NOON_UTC, env=env))
        for name, (daemon, _) in runs.items():
            wait_for_pipe(daemon.data_dir, timeout=30)
            locked = wait_until(lambda: schedule_lock(daemon), 10)
            assert locked and locked["schedule_release_at"] == TUESDAY_FIVE_PM, name
            assert set_rules(daemon, variants[name][0])["type"] == "status", name

        # Three more cycles; the lock is looked at throughout.
        deadline = time.monotonic() + 3 * TICK + 2
        while time.monotonic() < deadline:
            for name, (daemon, _) in runs.items():
                lock = schedule_lock(daemon)
                assert lock, f"{name}: the schedule lock was lifted"
                assert lock["schedule_release_at"] >= TUESDAY_FIVE_PM, name
            time.sleep(0.5)

        for name, (daemon, _) in runs.items():
            windows, adopted = variants[name]
            assert ask(daemon, {"type": "get_rules"})["time_windows"] == (windows if adopted else [TUESDAY_HOURS]), name
        # A window that never ends holds for the whole search, renewed each cycle.
        assert schedule_lock(runs["every-minute"][0])["schedule_release_at"] > TUESDAY_FIVE_PM + 7 * 86400
    finally:
        for daemon, proc in runs.values():
            Daemon.stop(proc)


def wide_windows(count):
    """Windows as wide as a day can hold, none of them on Tuesday."""
    return [{"days": 0b1111101, "start_min": 0, "end_min": 1440} for _ in range(count)]


def test_too_many_windows_is_a_bad_request(daemon):
    proc = daemon.start("--console")
    try:
        wait_for_pipe(daemon.data_dir, timeout=30)
        assert set_rules(daemon, wide_windows(MAX_WINDOWS + 1)) == {
            "type": "error",
            "message": f"bad request: too many time windows: {MAX_WINDOWS + 1}, at most {MAX_WINDOWS}",
        }
        assert set_rules(daemon, wide_windows(MAX_WINDOWS))["type"] == "status"
        assert len(ask(daemon, {"type": "get_rules"})["time_windows"]) == MAX_WINDOWS
    finally:
        Daemon.stop(proc)


def test_rule_sets_arriving_in_a_loop_do_not_hold_back_a_window_lock(daemon, tmp_path):
    # The window opens at 12:00:00, on the second cycle (about 15 s after
    # start); rule sets of the largest size keep arriving on four connections.
    store_rules(daemon.data_dir, {"active": True, "time_windows": [{"days": 2, "start_min": 720, "end_min": 1020}]})
    proc = daemon.start("--console", fake_time="2026-12-15 16:59:55",
                        env={"VELBROOK_FIREWALL_FILE": str(tmp_path / "firewall.json")})
    started = time.monotonic()
    stop = threading.Event()
    answers = []

    def send_in_a_loop():
        for _ in range(100_000):
            if stop.is_set():
                return
            answers.append(set_rules(daemon, wide_windows(MAX_WINDOWS))["type"])

    senders = [threading.Thread(target=send_in_a_loop) for _ in range(4)]
    try:
        wait_for_pipe(daemon.data_dir, timeout=30)
        for sender in senders:
            sender.start()
        locked = wait_until(lambda: schedule_lock(daemon), 2 * TICK)
        latched_after = time.monotonic() - started
        stop.set()
        for sender in senders:
            sender.join(timeout=30)
        assert locked, "no schedule lock while rule sets kept arriving"
        # Due on the second cycle; a held-back cycle would come a whole cycle late or more.
        assert latched_after < 2 * TICK - 1, latched_after
        assert answers and set(answers) == {"status"}
    finally:
        stop.set()
        Daemon.stop(proc)
