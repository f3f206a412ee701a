"""A cooldown that waits for open positions to close is served in full: the
trader holds one lot through a losing trade and goes flat only after the
cooldown's minutes have passed on the clock; the cooldown still takes hold
then, for its whole length, and while it waited the status showed it as
pending and `--lock-status` as a lock. A stop longer than the minutes while
it waits does not end it; one that has taken hold ends as its lock does. The
real service on a clock the test moves on (time passing, not a clock set by
hand) with the strict fake broker."""

import json
import time

import pytest

from broker import FakeBroker
from conftest import offset_clock_env, write_clock_offset
from polling import wait_until
from stored_rules import store_rules
from event_log import events
from test_locks_take_hold import (LOGINS, SCHEDULE_PENDING, START_UNIX, Running, ask, script_accounts, store_sessions,
                                  tradovate_lock)

COOLDOWN_MINUTES = 1


def fill(second, contract, action, price):
    return {"timestamp": f"2026-12-16T15:00:{second:02d}Z", "contractId": contract, "action": action, "qty": 1,
            "price": price}


# A lot held; a second one bought and sold at a loss while the first stays.
HELD_LOT = [fill(0, 2, "Buy", 100.0)]
SECOND_LOT = HELD_LOT + [fill(1, 2, "Buy", 100.0)]
SECOND_LOT_LOST = SECOND_LOT + [fill(2, 2, "Sell", 99.0)]
HELD_LOT_CLOSED = SECOND_LOT_LOST + [fill(3, 2, "Sell", 101.0)]
# Flat throughout: one losing round trip.
LOSING_TRADE = [fill(1, 1, "Buy", 100.0), fill(2, 1, "Sell", 99.0)]


@pytest.fixture
def broker():
    with FakeBroker() as fake:
        fake.logins("live", LOGINS)
        yield fake


class PassingClockRun(Running):
    """The service on a clock that the test moves on as time going by."""

    def __init__(self, daemon, broker, offset_file):
        self.broker = broker
        self.offset_file = offset_file
        self.offset = START_UNIX - time.time()
        write_clock_offset(offset_file, self.offset)
        super().__init__(daemon, broker, fake_time=None, env=offset_clock_env(offset_file, time_passes=True))

    def stopped_for(self, seconds):
        """The service stopped (the computer off) while `seconds` go by, then started again."""
        self.stop()
        self.offset += seconds
        write_clock_offset(self.offset_file, self.offset)
        super().__init__(self.daemon, self.broker, fake_time=None, env=offset_clock_env(self.offset_file, time_passes=True))

    def pass_time(self, seconds, step=10):
        """Time goes by `step` seconds at a time, several times per schedule cycle."""
        for _ in range(0, seconds, step):
            self.offset += step
            write_clock_offset(self.offset_file, self.offset)
            time.sleep(2)

    def now(self):
        return time.time() + self.offset

    def lock_status(self):
        result = self.daemon.run("--lock-status", env=offset_clock_env(self.offset_file, time_passes=True))
        return result.returncode, result.stdout.splitlines()[0]


def set_figures(broker, realized, fills, lots):
    broker.route("live", "POST", "/cashBalance/getcashbalancesnapshot",
                 {"json": {"realizedPnL": realized, "openPnL": 0, "totalCashValue": 10000 + realized}})
    broker.route("live", "GET", "/fill/list", {"json": fills})
    positions = [{"accountId": 7, "contractId": 2, "netPos": lots}] if lots else []
    broker.route("live", "GET", "/position/list", {"json": positions})


def cooldowns_file(daemon):
    try:
        return json.loads((daemon.data_dir / "cooldowns.json").read_text())
    except (FileNotFoundError, json.JSONDecodeError):
        return {}


def cooldown_end(daemon):
    return cooldowns_file(daemon).get("cooldowns", {}).get("tradovate")


def cooldown_owed(daemon):
    """The minutes the waiting cooldown owes, none once it took hold."""
    return cooldowns_file(daemon).get("waiting", {}).get("tradovate")


def status_of_tradovate_lock(daemon):
    status = ask(daemon, {"type": "get_status"})
    entry = next((g for g in status["brokers"] if g["group"] == "tradovate"), {})
    return status["lock_active"], entry.get("breach_pending"), entry.get("schedule_locked")


def status_shows(daemon, expected):
    """The status shows what state.json already holds: within moments, as the service takes a lock up once its save,
    and the copy users read, are done."""
    return wait_until(lambda: status_of_tradovate_lock(daemon) == expected, 10) or status_of_tradovate_lock(daemon)


def prepare_cooldown(daemon, broker, held_through):
    """The cooldown a losing trade started just before the run; a lot held through it or not."""
    store_sessions(daemon.data_dir, {"alice": "pw"})
    store_rules(daemon.data_dir, {"active": True, "cooldown_minutes": COOLDOWN_MINUTES})
    script_accounts(broker)
    daemon.data_dir.mkdir(parents=True, exist_ok=True)
    (daemon.data_dir / "cooldowns.json").write_text(json.dumps({"cooldowns": {"tradovate": START_UNIX + 60}}))
    set_figures(broker, -100, SECOND_LOT_LOST if held_through else LOSING_TRADE, 1 if held_through else 0)


@pytest.mark.parametrize("held_through", [False, True], ids=["flat-at-the-loss", "a-lot-held-past-the-minutes"])
def test_a_cooldown_is_served_in_full_from_when_it_takes_hold(daemon, broker, tmp_path, held_through):
    prepare_cooldown(daemon, broker, held_through)
    run = PassingClockRun(daemon, broker, tmp_path / "faketime.rc")
    try:
        assert cooldown_end(daemon) is not None
        started_end = cooldown_end(daemon)
        if held_through:
            assert wait_until(lambda: events(daemon.data_dir, "flatten").count(SCHEDULE_PENDING) >= 1, 40)
            # The cooldown's minutes pass while the lot is held.
            run.pass_time(2 * COOLDOWN_MINUTES * 60)
            held_back = events(daemon.data_dir, "flatten").count(SCHEDULE_PENDING)
            assert wait_until(lambda: events(daemon.data_dir, "flatten").count(SCHEDULE_PENDING) >= held_back + 2, 60)
            # Waiting, not cleared: pending in the status, a lock for the command line.
            assert status_of_tradovate_lock(daemon) == (False, True, False), ask(daemon, {"type": "get_status"})
            assert run.lock_status() == (2, "locked")
            assert cooldown_end(daemon) > run.now(), "the waiting cooldown's end moved on"
            set_figures(broker, -99, HELD_LOT_CLOSED, 0)  # flat, at a profit
        flat_at = run.now()
        assert wait_until(lambda: tradovate_lock(daemon).get("schedule_locked") is True, 40), \
            (tradovate_lock(daemon), cooldown_end(daemon))
        release = tradovate_lock(daemon)["schedule_release_at"]
        assert tradovate_lock(daemon)["schedule_reason"] == "cooldown"
        if held_through:
            # Its whole length from when it took hold, give or take a cycle.
            assert release >= flat_at + COOLDOWN_MINUTES * 60 - 15, (release, flat_at)
        else:
            assert release == started_end, "a cooldown that never waited keeps its end"
        assert status_shows(daemon, (True, False, True)) is True
        assert run.lock_status() == (2, "locked")
    finally:
        run.stop()


@pytest.mark.parametrize("held_through", [False, True], ids=["taken-hold-then-stopped", "waiting-then-stopped"])
def test_a_stop_past_the_minutes_ends_a_cooldown_that_took_hold_and_never_one_that_waits(daemon, broker, tmp_path,
                                                                                         held_through):
    prepare_cooldown(daemon, broker, held_through)
    run = PassingClockRun(daemon, broker, tmp_path / "faketime.rc")
    try:
        if held_through:
            assert wait_until(lambda: cooldown_owed(daemon) == COOLDOWN_MINUTES, 40), cooldowns_file(daemon)
        else:
            assert wait_until(lambda: tradovate_lock(daemon).get("schedule_locked") is True, 40), tradovate_lock(daemon)
        assert status_shows(daemon, (False, True, False) if held_through else (True, False, True)) is True

        run.stopped_for(3 * COOLDOWN_MINUTES * 60)
        if not held_through:
            assert wait_until(lambda: not any(status_of_tradovate_lock(daemon)), 40), ask(daemon, {"type": "get_status"})
            assert run.lock_status() == (0, "clear")
            return
        held_back = events(daemon.data_dir, "flatten").count(SCHEDULE_PENDING)
        assert wait_until(lambda: events(daemon.data_dir, "flatten").count(SCHEDULE_PENDING) >= held_back + 2, 60)
        # Still owed, and still waiting while the lot is held.
        assert status_of_tradovate_lock(daemon) == (False, True, False), ask(daemon, {"type": "get_status"})
        assert run.lock_status() == (2, "locked")
        assert cooldown_owed(daemon) == COOLDOWN_MINUTES

        set_figures(broker, -99, HELD_LOT_CLOSED, 0)  # flat, at a profit
        flat_at = run.now()
        assert wait_until(lambda: tradovate_lock(daemon).get("schedule_locked") is True, 40), \
            (tradovate_lock(daemon), cooldowns_file(daemon))
        lock = tradovate_lock(daemon)
        assert lock["schedule_reason"] == "cooldown"
        # Its whole length from when it took hold, give or take a cycle.
        assert lock["schedule_release_at"] >= flat_at + COOLDOWN_MINUTES * 60 - 15, (lock, flat_at)
        assert status_shows(daemon, (True, False, True)) is True
        assert wait_until(lambda: cooldown_owed(daemon) is None, 10), "taken hold, it owes no wait"
    finally:
        run.stop()
