"""The app and the locks get through whatever a local process does to the
service's files and pipe: the real service with a fake broker session and
two fake cloud accounts, while a local process (it can read `ipc_token`)
keeps every place of the pipe busy with queued requests that wait on the
service's records, or holds a read transaction open on `events.db` and keeps
256 connections switching the signed-in account back and forth. The app's
sign-ins are answered within seconds and the phone's lock is then taken, and
a daily-loss breach and a blocked window lock within their usual time, as
they do without the interference (the control)."""

import contextlib
import sqlite3
import time

import pytest

from cloud import access_token
from event_log import events
from polling import wait_until
from queued_flood import FloodProcess
from test_cloud_accounts import phone_lock
from test_kept_out import App, app_request
from test_lock_integrity import LOSS_RULES, SCHEDULE_RULES, USER_A, USER_B, running_machine, set_balance

# A breach is locked within this of the loss, as on a quiet machine.
BREACH_WITHIN = 10
# A window is locked at the schedule's next cycle (15 s) and within the
# breach's time after it.
WINDOW_WITHIN = 15 + BREACH_WITHIN


def sign_in_request(machine, user):
    cloud = machine.clouds[user]
    return {"type": "set_cloud_auth", "token": (machine.data_dir / "ipc_token").read_text(), "api_base_url": cloud.url,
            "jwt": access_token(user), "user_id": user, "device_id": "dev-1"}


@contextlib.contextmanager
def held_event_log(data_dir):
    """Another process's read transaction on `events.db`, open while the block lasts."""
    db = sqlite3.connect(data_dir / "events.db", isolation_level=None)
    db.execute("BEGIN")
    db.execute("SELECT count(*) FROM events").fetchone()
    try:
        yield
    finally:
        db.execute("COMMIT")
        db.close()


@contextlib.contextmanager
def switch_flood(machine):
    """256 connections that keep sign-ins of two accounts in turn queued."""
    requests = [sign_in_request(machine, USER_A), sign_in_request(machine, USER_B)]
    with FloodProcess(machine.data_dir, requests, machine.data_dir.parent / "flood.json") as flood:
        yield flood


@contextlib.contextmanager
def interference(machine, kind):
    if kind == "quiet":
        yield None
        return
    with held_event_log(machine.data_dir), switch_flood(machine) as flood:
        yield flood


def lock_breach(machine):
    set_balance(machine.broker, 10000, -600)
    assert wait_until(lambda: machine.group().get("breach_key") == "daily_loss", BREACH_WITHIN), machine.state()


def lock_window(machine):
    reply = app_request(machine, {"type": "set_rules", "rules": SCHEDULE_RULES, "sync_cloud": False})
    assert reply and reply["type"] == "status", reply
    assert wait_until(lambda: machine.group().get("schedule_locked"), WINDOW_WITHIN), machine.state()


@pytest.mark.parametrize("kind", ["quiet", "held log and switch flood"])
@pytest.mark.parametrize("lock", [lock_breach, lock_window], ids=["breach", "window"])
def test_a_breach_and_a_window_lock_on_time_with_the_event_log_held_and_a_switch_flood(daemon, kind, lock):
    with running_machine(daemon) as machine:
        set_balance(machine.broker, 10000, 0)
        assert machine.sign_in(USER_A)["type"] == "status"
        machine.set_rules(LOSS_RULES)
        with interference(machine, kind) as flood:
            served = flood.counts().get("status", 0) if flood else 0
            lock(machine)
            if flood is None:
                return
            # The flood is answered all along, and its switches are written
            # while the reader holds its transaction: once, not once per
            # sign-in.
            assert wait_until(lambda: flood.counts().get("status", 0) > served + 256, 10), flood.counts()
            assert wait_until(lambda: events(machine.data_dir, "user_switch"), 10), "no switch written"
            assert len(events(machine.data_dir, "user_switch")) == 1


# Each sign-in of the app is answered within this.
SIGN_IN_WITHIN = 10


def queued_requests(machine):
    """The requests that wait on the service's records: the rules in force
    set again, the feed (which needs no token), and a sign-in of the
    trader's second account."""
    token = (machine.data_dir / "ipc_token").read_text()
    return [{"type": "set_rules", "token": token, "rules": LOSS_RULES, "sync_cloud": False},
            {"type": "get_feed"},
            sign_in_request(machine, USER_B)]


@contextlib.contextmanager
def every_place_busy(machine, kind):
    if kind == "quiet":
        yield None
        return
    with FloodProcess(machine.data_dir, queued_requests(machine), machine.data_dir.parent / "flood.json") as flood:
        yield flood


@pytest.mark.parametrize("kind", ["quiet", "every place kept busy"])
def test_the_apps_sign_ins_get_through_a_pipe_whose_every_place_keeps_requests_queued(daemon, kind):
    with running_machine(daemon) as machine:
        set_balance(machine.broker, 10000, 0)
        assert machine.sign_in(USER_A)["type"] == "status"
        machine.set_rules(LOSS_RULES)
        # A sign-out first, as a hostile process would start.
        assert app_request(machine, {"type": "clear_cloud_auth"})["type"] == "status"
        sign_in = App(machine).sign_in()
        with every_place_busy(machine, kind) as flood:
            served = flood.counts() if flood else {}
            slowest = 0.0
            for _ in range(20):
                began = time.monotonic()
                reply = app_request(machine, sign_in)
                slowest = max(slowest, time.monotonic() - began)
                assert reply and reply["type"] == "status", reply
            assert slowest < SIGN_IN_WITHIN, slowest
            # The phone's lock reaches the signed-in trader within a cycle or two.
            machine.clouds[USER_A].set_lock(phone_lock(5))
            assert wait_until(lambda: machine.state().get("cloud_locked") is True, SIGN_IN_WITHIN), machine.state()
            if flood is None:
                return
            # The flood went on meanwhile, served, and gave places up to the sign-ins.
            assert wait_until(lambda: flood.closed() >= 1, 10), flood.seen()
            assert wait_until(lambda: sum(flood.counts().values()) > sum(served.values()) + 256, 10), flood.counts()
            print("slowest sign-in", slowest, flood.counts())
