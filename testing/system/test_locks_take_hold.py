"""Locks take hold whatever a local process or a broken broker does, and the
status, `--lock-status` and the guarded removal see every lock in force: a
made-up broker session, a slow broker, a schedule lock, a pending breach
whose session goes away (shown as pending, not as a lock, while trading is
still allowed), and a data folder that cannot be written.

The broker is strict here, as the real one is: only known logins sign in,
and only tokens it issued are taken."""

import errno
import json
import re
import signal
import subprocess
import time

import pytest

from broker import FakeBroker
from cloud import FakeCloud, access_token
from conftest import Daemon, offset_clock_env, write_clock_offset
from desktop_app import desktop_app
from event_log import events
from pipe_client import PipeClient, wait_for_pipe
from polling import wait_until
from test_schedule import store_rules

# Wednesday 16 December 2026, 10:00:10 US Eastern; the next daily boundary
# (17:00) is 22:00 UTC.
START = "2026-12-16 15:00:10"
DAILY_RELEASE = 1797458400
# Wednesday 10:00-11:00 US Eastern, open at START; it ends 16:00 UTC.
WEDNESDAY_WINDOW = {"days": 4, "start_min": 600, "end_min": 660}
WINDOW_END = 1797436800
LOGINS = {"alice": "pw"}
REFUSAL = "[daemon] enforcement removal refused: a lock is active."
TRAY_ALLOWED = "\u25cf Trading Allowed"
TRAY_LOCKED = "\u25cf Accounts Locked"


def session_entry(name, password, origin="confirmed"):
    creds = {"name": name, "password": password, "app_id": "app", "app_version": "1.0", "cid": 8, "sec": "s",
             "device_id": "dev", "demo": False}
    return {"auth": {"kind": "password", "creds": creds, "broker": "tradovate"}, "origin": origin,
            "owner_user_id": None}


def store_sessions(data_dir, sessions):
    """Broker sessions in session.json before the service starts: {name: password}."""
    data_dir.mkdir(parents=True, exist_ok=True)
    entries = {f"tradovate/{name}": session_entry(name, password) for name, password in sessions.items()}
    (data_dir / "session.json").write_text(json.dumps(entries))


def script_accounts(broker, realized=0, positions=None, delay=0):
    """Every signed-in session sees account 7 with these figures and positions."""
    broker.route("live", "GET", "/account/list", {"json": [{"id": 7, "name": "A7"}], "delay": delay})
    broker.route("live", "GET", "/fill/list", {"json": []})
    broker.route("live", "POST", "/cashBalance/getcashbalancesnapshot",
                 {"json": {"realizedPnL": realized, "openPnL": 0, "totalCashValue": 10000}})
    broker.route("live", "GET", "/position/list", {"json": positions or []})
    broker.route("live", "GET", "/order/list", {"json": []}, query="accountId=7")


def ask(daemon, request):
    token = (daemon.data_dir / "ipc_token").read_text()
    with PipeClient(daemon.data_dir, timeout=30) as client:
        return json.loads(client.request(json.dumps({**request, "token": token}).encode()))


def tradovate_lock(daemon):
    try:
        return json.loads((daemon.data_dir / "state.json").read_text()).get("groups", {}).get("tradovate") or {}
    except (FileNotFoundError, json.JSONDecodeError):
        return {}


def breach_locked(daemon):
    return tradovate_lock(daemon).get("breach_release_at") == DAILY_RELEASE


def schedule_locked(daemon):
    lock = tradovate_lock(daemon)
    return lock.get("schedule_locked") and lock.get("schedule_release_at") == WINDOW_END


class Running:
    """The service in a console run on the fake clock, with the fake broker."""

    def __init__(self, daemon, broker, fake_time=START, env=None):
        self.daemon = daemon
        env = {"VELBROOK_TEST_BROKER_URL": broker.url, "VELBROOK_TEST_POLL_SECONDS": "1", **(env or {})}
        self.proc = daemon.start("--console", fake_time=fake_time, env=env)
        wait_for_pipe(daemon.data_dir, timeout=20)

    def stop(self):
        return Daemon.stop(self.proc, signal.SIGINT)


def status_shows_lock(daemon):
    """The status shows the lock state.json holds: within moments, as the
    service takes it up once the save, and the copy users read, are done."""
    return wait_until(lambda: ask(daemon, {"type": "get_status"})["lock_active"] is True, 10)


def assert_lock_seen_everywhere(daemon, in_state, fake_time=START):
    """The lock is in state.json, in the status, in `--lock-status`, and the removal is refused."""
    assert in_state(daemon), tradovate_lock(daemon)
    assert status_shows_lock(daemon)
    status = daemon.run("--lock-status", fake_time=fake_time)
    assert (status.returncode, status.stdout.splitlines()[0]) == (2, "locked"), status
    removal = daemon.run("--uninstall", fake_time=fake_time)
    assert (removal.returncode, removal.stderr.splitlines()[0]) == (2, REFUSAL), removal


def assert_lock_seen_everywhere_offline(daemon, in_state):
    assert in_state(daemon)
    for option in ("--lock-status", "--uninstall"):
        assert daemon.run(option, fake_time=START).returncode == 2, option


def assert_lock_holds(daemon, broker, in_state, polls=3):
    """Through several polls of the broker."""
    seen = len(broker.requests())
    assert wait_until(lambda: len(broker.requests()) >= seen + polls * 4, 30), "the broker was not polled"
    assert_lock_seen_everywhere(daemon, in_state)


def assert_lock_holds_after_a_restart(daemon, broker, in_state):
    """In a new run of the service (the last one has stopped), through several polls."""
    run = Running(daemon, broker)
    try:
        assert_lock_holds(daemon, broker, in_state)
    finally:
        run.stop()


@pytest.fixture
def broker():
    with FakeBroker() as fake:
        fake.logins("live", LOGINS)
        yield fake


def test_a_made_up_session_holds_back_neither_a_breach_nor_a_window(daemon, broker):
    store_sessions(daemon.data_dir, {"alice": "pw"})
    script_accounts(broker, realized=-500)
    run = Running(daemon, broker)
    try:
        # Any local process can store a session the broker refuses.
        made_up = {"name": "mallory", "password": "guess", "app_id": "app", "app_version": "1.0", "cid": 8,
                   "sec": "s", "device_id": "dev", "demo": False}
        assert ask(daemon, {"type": "connect_feed", "creds": made_up})["type"] == "feed"
        assert "tradovate/mallory" in json.loads((daemon.data_dir / "session.json").read_text())
        assert ask(daemon, {"type": "set_rules", "rules": {"active": True, "loss_limit": 500,
                                                           "time_windows": [WEDNESDAY_WINDOW]},
                            "sync_cloud": False})["type"] == "status"
        assert wait_until(lambda: breach_locked(daemon) and schedule_locked(daemon), 40), tradovate_lock(daemon)
        assert_lock_holds(daemon, broker, lambda d: breach_locked(d) and schedule_locked(d))
    finally:
        run.stop()
    assert_lock_holds_after_a_restart(daemon, broker, lambda d: breach_locked(d) and schedule_locked(d))


def test_a_made_up_session_does_not_hold_back_another_devices_cloud_lock(daemon, broker):
    store_sessions(daemon.data_dir, {"alice": "pw", "mallory": "guess"})
    script_accounts(broker)
    with FakeCloud() as cloud:
        cloud.set_lock({"locked": True, "until": "2099-01-01T00:00:00Z", "sourceDevice": "phone-1", "version": 5})
        run = Running(daemon, broker, fake_time=None, env={"VELBROOK_TEST_CLOUD_SECONDS": "1"})
        try:
            reply = ask(daemon, {"type": "set_cloud_auth", "api_base_url": cloud.url, "jwt": access_token("user-1"),
                                 "user_id": "user-1", "device_id": "dev-1"})
            assert reply["type"] == "status", reply
            # The lock is saved as it is applied, and the status follows within the apply.
            assert wait_until(lambda: cloud_locked(daemon) and ask(daemon, {"type": "get_status"})["lock_active"], 40), \
                "the cloud lock was not applied"
            assert_lock_seen_everywhere(daemon, cloud_locked, fake_time=None)
        finally:
            run.stop()


def cloud_locked(daemon):
    try:
        return json.loads((daemon.data_dir / "state.json").read_text()).get("cloud_version") == 5
    except (FileNotFoundError, json.JSONDecodeError):
        return False


def test_a_slow_broker_does_not_delay_a_window_across_many_sessions(daemon, broker):
    logins = {f"trader{n:02}": "pw" for n in range(12)}
    broker.logins("live", logins)
    store_sessions(daemon.data_dir, logins)
    store_rules(daemon.data_dir, {"active": True, "time_windows": [WEDNESDAY_WINDOW]})
    # Asked one after another, twelve sessions would take almost three minutes.
    script_accounts(broker, delay=14)
    run = Running(daemon, broker)
    try:
        assert wait_until(lambda: schedule_locked(daemon), 45), "the window was not locked in time"
        assert_lock_seen_everywhere(daemon, schedule_locked)
    finally:
        run.stop()


SCHEDULE_PENDING = "tradovate: schedule block pending until exposure is flat"


def wait_held_back(daemon, cycles, what):
    """`cycles` schedule cycles in which the broker's open position held `what` back."""
    for held in range(1, cycles + 1):
        assert wait_until(lambda: events(daemon.data_dir, "flatten").count(SCHEDULE_PENDING) >= held, 40), (
            f"cycle {held} did not hold {what} back", tradovate_lock(daemon))
        assert not tradovate_lock(daemon).get("schedule_locked"), tradovate_lock(daemon)


def test_an_open_position_holds_a_window_lock_back_until_it_is_flat(daemon, broker):
    store_sessions(daemon.data_dir, {"alice": "pw"})
    store_rules(daemon.data_dir, {"active": True, "time_windows": [WEDNESDAY_WINDOW]})
    script_accounts(broker, positions=[{"accountId": 7, "contractId": 3, "netPos": 1}])
    run = Running(daemon, broker)
    try:
        # Six cycles held back (75 s and more) while the broker answers that the position is open.
        wait_held_back(daemon, 6, "the lock")
        assert ask(daemon, {"type": "get_status"})["lock_active"] is False

        script_accounts(broker)  # the trader closed the position
        assert wait_until(lambda: schedule_locked(daemon), 40), tradovate_lock(daemon)
        assert_lock_seen_everywhere(daemon, schedule_locked)
    finally:
        run.stop()


def test_a_schedule_lock_refuses_the_removal(daemon, broker):
    store_rules(daemon.data_dir, {"active": True, "time_windows": [WEDNESDAY_WINDOW]})
    run = Running(daemon, broker)
    try:
        assert wait_until(lambda: schedule_locked(daemon), 30)
        assert_lock_seen_everywhere(daemon, schedule_locked)
        status = daemon.run("--lock-status", fake_time=START)
        assert status.stdout == "locked\nYour lock remains active until Wed Dec 16 2026 11:00 AM ET.\n"
    finally:
        run.stop()
    assert_lock_seen_everywhere_offline(daemon, schedule_locked)


def pending_breach(daemon):
    lock = tradovate_lock(daemon)
    return lock.get("pending_breach_release_at") == DAILY_RELEASE and not lock.get("breach_release_at")


def tray_text(event):
    """The tray's status line that an event of the app shows, if any."""
    if event.get("event") == "tray_created":
        return event["menu"][0]["text"]
    return event.get("text") if event.get("event") == "tray_set_item_text" and event.get("id") == "status" else None


def assert_waiting_lock_shown_as_waiting(daemon, tmp_path, brokers, in_state, what):
    """Trading is still allowed while `what` waits for open positions to
    close: the status (its groups' pending and breach flags as `brokers`)
    and the tray say so; `--lock-status` and the removal count it as a lock, through several
    polls."""
    app = desktop_app(tmp_path, daemon.program_data).start()
    try:
        app.wait_for(lambda e: tray_text(e) == TRAY_ALLOWED, 30)
        for _ in range(3):
            status = ask(daemon, {"type": "get_status"})
            assert (status["lock_active"], status["enforcing"]) == (False, False), status
            assert [(g["group"], g["breach_pending"], g["breach_locked"]) for g in status["brokers"]] == brokers, status
            result = daemon.run("--lock-status", fake_time=START)
            assert (result.returncode, result.stdout.splitlines()[0]) == (2, "locked"), result
            removal = daemon.run("--uninstall", fake_time=START)
            assert (removal.returncode, removal.stderr.splitlines()[0]) == (2, REFUSAL), removal
            assert in_state(daemon), tradovate_lock(daemon)
        app.mark()
        assert TRAY_LOCKED not in [tray_text(e) for e in app.events], f"the tray showed {what} as a lock"
    finally:
        app.stop()


def test_a_cooldown_waiting_for_flat_counts_as_a_lock_but_not_as_one_taken_hold(daemon, broker, tmp_path):
    cooldown_end = DAILY_RELEASE - 3600
    daemon.data_dir.mkdir(parents=True, exist_ok=True)
    (daemon.data_dir / "cooldowns.json").write_text(json.dumps({"cooldowns": {"tradovate": cooldown_end}}))
    store_sessions(daemon.data_dir, {"alice": "pw"})
    store_rules(daemon.data_dir, {"active": True, "cooldown_minutes": 30})
    script_accounts(broker, positions=[{"accountId": 7, "contractId": 3, "netPos": 1}])
    run = Running(daemon, broker)
    try:
        wait_held_back(daemon, 2, "the cooldown")
        assert_waiting_lock_shown_as_waiting(daemon, tmp_path, [("tradovate", True, False)], lambda d: json.loads(
            (d.data_dir / "cooldowns.json").read_text())["cooldowns"] == {"tradovate": cooldown_end}, "the waiting cooldown")

        script_accounts(broker)  # the trader closed the position
        assert wait_until(lambda: tradovate_lock(daemon).get("schedule_release_at") == cooldown_end, 40), \
            tradovate_lock(daemon)
        assert_lock_seen_everywhere(daemon, lambda d: tradovate_lock(d).get("schedule_locked") is True)
    finally:
        run.stop()


def test_a_pending_breach_counts_keeps_its_consent_and_latches_once_its_session_is_gone(daemon, broker, tmp_path):
    store_sessions(daemon.data_dir, {"alice": "pw"})
    # The position stays open: nothing here closes it.
    script_accounts(broker, realized=-500, positions=[{"accountId": 7, "contractId": 3, "netPos": 1}])
    run = Running(daemon, broker)
    try:
        rules = {"active": True, "loss_limit": 500, "breach_action": "close_then_block"}
        assert ask(daemon, {"type": "set_rules", "rules": rules, "sync_cloud": False})["type"] == "status"
        assert wait_until(lambda: pending_breach(daemon), 60), tradovate_lock(daemon)
        assert_waiting_lock_shown_as_waiting(daemon, tmp_path, [("tradovate", True, False)], pending_breach,
                                             "the pending breach")

        # Withdrawing the consent to close would leave the breach waiting on the position.
        rules["breach_action"] = "wait_until_flat"
        assert ask(daemon, {"type": "set_rules", "rules": rules, "sync_cloud": False})["type"] == "status"
        assert ask(daemon, {"type": "get_rules"})["breach_action"] == "close_then_block"

        assert ask(daemon, {"type": "disconnect", "login": "tradovate/alice"})["type"] == "feed"
        assert "tradovate/alice" not in json.loads((daemon.data_dir / "session.json").read_text())
        assert wait_until(lambda: breach_locked(daemon), 90), tradovate_lock(daemon)
        assert_lock_seen_everywhere(daemon, breach_locked)
    finally:
        run.stop()
    assert_lock_seen_everywhere_offline(daemon, breach_locked)


@pytest.fixture
def small_data_folder(daemon):
    """The service's data folder on a 2 MB tmpfs of its own, so that the test can fill it; only its
    owner writes there (a tmpfs is open to everyone unless told), as the service asks of its folder."""
    daemon.data_dir.mkdir(parents=True)
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=2m,mode=0755", "tmpfs", str(daemon.data_dir)],
                             capture_output=True, text=True)
    if mounted.returncode != 0:
        pytest.skip(f"a small tmpfs cannot be mounted here: {mounted.stderr.strip()}")
    try:
        yield daemon.data_dir
    finally:
        subprocess.run(["umount", "-l", str(daemon.data_dir)], check=False)


def fill(folder):
    """Fills the folder's file system with one file of the test's own; returns it."""
    filler = folder / "filler"
    with open(filler, "wb", buffering=0) as out:
        for chunk in (65536, 4096, 1):
            try:
                for _ in range(4096):
                    out.write(b"\0" * chunk)
            except OSError as full:
                assert full.errno == errno.ENOSPC, full
    return filler


def test_a_lock_that_cannot_be_saved_keeps_holding_and_is_saved_once_it_can(daemon, broker, small_data_folder):
    store_sessions(daemon.data_dir, {"alice": "pw"})
    store_rules(daemon.data_dir, {"active": True, "loss_limit": 500})
    script_accounts(broker, realized=0)
    run = Running(daemon, broker)
    try:
        assert wait_until(lambda: any(r["path"] == "/cashBalance/getcashbalancesnapshot" for r in broker.requests()), 20)
        filler = fill(small_data_folder)
        broker.route("live", "POST", "/cashBalance/getcashbalancesnapshot",
                     {"json": {"realizedPnL": -500, "openPnL": 0, "totalCashValue": 10000}})
        assert wait_until(lambda: ask(daemon, {"type": "get_status"})["lock_active"], 30)
        assert_lock_seen_everywhere(daemon, lambda d: not breach_locked(d))
        assert ask(daemon, {"type": "get_status"})["lock_state_unsaved"] is True

        # A change that cannot be stored is not answered as done.
        reply = ask(daemon, {"type": "disconnect", "login": "tradovate/alice"})
        assert reply["type"] == "error" and reply["message"].startswith("broker session not removed: "), reply
        assert "tradovate/alice" in json.loads((daemon.data_dir / "session.json").read_text())

        filler.unlink()
        assert wait_until(lambda: breach_locked(daemon), 40), "the lock was not saved once it could be"
        assert ask(daemon, {"type": "get_status"})["lock_state_unsaved"] is False
    finally:
        _, _, err = run.stop()
    assert "[poller] auto-block failed for tradovate: No space left on device\n" in err
    assert_lock_holds_after_a_restart(daemon, broker, breach_locked)


def test_a_wall_clock_set_back_is_recorded(daemon, tmp_path):
    # The service alone runs on a wall clock that follows a file; its
    # monotonic clock keeps real time.
    offset_file = tmp_path / "faketime.rc"
    write_clock_offset(offset_file, 0)
    proc = daemon.start("--console", env=offset_clock_env(offset_file))
    try:
        wait_for_pipe(daemon.data_dir, timeout=20)
        # The first cycle has read the clocks once the event log exists.
        assert wait_until(lambda: (daemon.data_dir / "events.db").exists(), 20)
        write_clock_offset(offset_file, -86400)
        found = wait_until(lambda: events(daemon.data_dir, "clock_anomaly"), 40)
    finally:
        Daemon.stop(proc)
    assert found and re.fullmatch(r"wall clock jumped backward by ~(\d+)s vs monotonic", found[0]), found
    # Whole seconds of the wall clock against fractions of the monotonic one.
    assert 86399 <= int(re.search(r"~(\d+)s", found[0]).group(1)) <= 86460


START_UNIX = 1797433210  # START as Unix seconds
DAY = 86400


class ClockedRun(Running):
    """The service on a wall clock the test moves, as an administrator could:
    it starts at START and its elapsed time stays real."""

    def __init__(self, daemon, broker, offset_file, env=None):
        self.offset_file = offset_file
        if not offset_file.exists():
            self.move_clock(0)
        super().__init__(daemon, broker, fake_time=None, env={**offset_clock_env(offset_file), **(env or {})})

    def move_clock(self, seconds_from_start):
        write_clock_offset(self.offset_file, START_UNIX + seconds_from_start - time.time())

    def clock_record(self):
        try:
            return json.loads((self.daemon.data_dir / "clock.json").read_text())
        except (FileNotFoundError, json.JSONDecodeError):
            return {}

    def assert_lock_seen_everywhere(self, in_state):
        """As assert_lock_seen_everywhere, every process on this clock."""
        assert in_state(self.daemon), tradovate_lock(self.daemon)
        assert status_shows_lock(self.daemon)
        env = offset_clock_env(self.offset_file)
        status = self.daemon.run("--lock-status", env=env)
        assert (status.returncode, status.stdout.splitlines()[0]) == (2, "locked"), status
        removal = self.daemon.run("--uninstall", env=env)
        assert (removal.returncode, removal.stderr.splitlines()[0]) == (2, REFUSAL), removal


def test_a_clock_moved_two_days_on_and_back_does_not_end_a_breach(daemon, broker, tmp_path):
    store_sessions(daemon.data_dir, {"alice": "pw"})
    store_rules(daemon.data_dir, {"active": True, "loss_limit": 500})
    script_accounts(broker, realized=-600)
    offset_file = tmp_path / "faketime.rc"
    run = ClockedRun(daemon, broker, offset_file)
    try:
        assert wait_until(lambda: breach_locked(daemon), 30), tradovate_lock(daemon)
        run.move_clock(2 * DAY)
        # The cycle that sees the jump keeps the gap in clock.json.
        assert wait_until(lambda: run.clock_record().get("wall", 0) - run.clock_record().get("guarded", 0) > DAY, 90), \
            run.clock_record()
        assert_lock_holds(daemon, broker, breach_locked)
        run.assert_lock_seen_everywhere(breach_locked)
    finally:
        run.stop()
    # Two days on across a restart still do not count as time elapsed.
    run = ClockedRun(daemon, broker, offset_file)
    try:
        assert_lock_holds(daemon, broker, breach_locked)
        run.assert_lock_seen_everywhere(breach_locked)
        run.move_clock(60)
        assert wait_until(lambda: run.clock_record().get("wall", 0) < START_UNIX + DAY, 90), run.clock_record()
        run.assert_lock_seen_everywhere(breach_locked)
    finally:
        run.stop()


def test_a_clock_set_a_day_back_keeps_the_schedule_lock_and_is_recorded_across_a_restart(daemon, broker, tmp_path):
    store_rules(daemon.data_dir, {"active": True, "time_windows": [WEDNESDAY_WINDOW]})
    offset_file = tmp_path / "faketime.rc"
    run = ClockedRun(daemon, broker, offset_file)
    try:
        assert wait_until(lambda: schedule_locked(daemon), 30)
        run.move_clock(-DAY)
        # The cycle that sees the clock back writes it down after applying the windows.
        assert wait_until(lambda: 0 < run.clock_record().get("wall", 0) < START_UNIX - DAY + 3600, 90), \
            run.clock_record()
        assert wait_until(lambda: events(daemon.data_dir, "clock_anomaly"), 20)
        run.assert_lock_seen_everywhere(schedule_locked)
    finally:
        run.stop()
    # Set back again while the service is not running: noticed at its start.
    run.move_clock(-2 * DAY)
    run = ClockedRun(daemon, broker, offset_file)
    try:
        found = wait_until(lambda: [e for e in events(daemon.data_dir, "clock_anomaly") if "not running" in e], 20)
        assert found and re.fullmatch(r"wall clock set back by ~(\d+)s while the service was not running", found[0])
        run.assert_lock_seen_everywhere(schedule_locked)
    finally:
        run.stop()


def cloud_lock_polls(cloud):
    return len([r for r in cloud.requests() if (r["method"], r["path"]) == ("GET", "/lock")])


def test_a_clock_set_ahead_across_a_restart_keeps_a_breach_until_the_clouds_time_agrees(daemon, broker, tmp_path):
    store_sessions(daemon.data_dir, {"alice": "pw"})
    store_rules(daemon.data_dir, {"active": True, "loss_limit": 500})
    script_accounts(broker, realized=-600)
    cloud_clock = tmp_path / "cloud-clock.rc"
    write_clock_offset(cloud_clock, START_UNIX - time.time())
    offset_file = tmp_path / "faketime.rc"
    cloud_env = {"VELBROOK_TEST_CLOUD_SECONDS": "1"}
    with FakeCloud(env=offset_clock_env(cloud_clock)) as cloud:
        cloud.route("GET", "/device-connections", {"json": {"data": {"connections": []}}})
        cloud.route("GET", "/device-rules", {"json": {"data": {"rules": None, "version": 1}}})

        def sign_in_and_poll():
            reply = ask(daemon, {"type": "set_cloud_auth", "api_base_url": cloud.url, "jwt": access_token("user-1"),
                                 "user_id": "user-1", "device_id": "dev-1"})
            assert reply["type"] == "status", reply
            polled = cloud_lock_polls(cloud)
            assert wait_until(lambda: cloud_lock_polls(cloud) >= polled + 3, 40), "the cloud was not polled"

        def holds(run):
            assert_lock_holds(daemon, broker, breach_locked)
            run.assert_lock_seen_everywhere(breach_locked)

        run = ClockedRun(daemon, broker, offset_file, env=cloud_env)
        try:
            assert wait_until(lambda: breach_locked(daemon), 30), tradovate_lock(daemon)
            # Signed in, the service's wall clock is the cloud's time.
            sign_in_and_poll()
            run.move_clock(2 * DAY)
            holds(run)
        finally:
            run.stop()
        # Started with the computer's clock two days ahead of the last run's
        # time and a few seconds elapsed: the gap is not time that passed.
        run = ClockedRun(daemon, broker, offset_file, env=cloud_env)
        try:
            holds(run)
            sign_in_and_poll()  # the cloud's time, two days behind, confirms nothing
            holds(run)
        finally:
            run.stop()
        run = ClockedRun(daemon, broker, offset_file, env=cloud_env)
        try:
            run.assert_lock_seen_everywhere(breach_locked)
            # The cloud's time two days on too: the computer was off that
            # long, and the broker shows the new day's figures.
            script_accounts(broker, realized=0)
            write_clock_offset(cloud_clock, START_UNIX + 2 * DAY - time.time())
            sign_in_and_poll()
            assert wait_until(lambda: not tradovate_lock(daemon).get("breach_release_at"), 40), tradovate_lock(daemon)
            # Once the service has written down its time again.
            status = lambda: daemon.run("--lock-status", env=offset_clock_env(offset_file))  # noqa: E731
            assert wait_until(lambda: status().returncode == 0, 40), status()
            assert status().stdout.splitlines()[0] == "clear"
        finally:
            run.stop()
