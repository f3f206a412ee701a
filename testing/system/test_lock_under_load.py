"""The app and the locks get through whatever a local process does to the
service's files and pipe: the real service with a fake broker session and
two fake cloud accounts, while a local process (it can read `ipc_token`)
keeps every place of the pipe busy with queued requests that wait on the
service's records, or holds a read transaction open on `events.db` and keeps
256 connections switching the signed-in account back and forth, or while
enforcement holds the lock state at slow work. The app's sign-ins are
answered within seconds and the phone's lock is then taken, a daily-loss
breach and a blocked window lock within their usual time, and every kind of
request is answered (its reply, or "busy" having changed nothing), as they
are without the interference (the control)."""

import contextlib
import json
import socket
import sqlite3
import threading
import time

import pytest

from cloud import access_token
from conftest import REPO, linux_only
from event_log import events
from pipe_client import PipeClient
from polling import wait_until
from queued_flood import FloodProcess
from test_cloud_accounts import phone_lock, rfc3339
from test_kept_out import App, app_request
from test_lock_integrity import LOSS_RULES, SCHEDULE_RULES, USER_A, USER_B, Machine, running_machine, set_balance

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


class SlowToolMachine(Machine):
    """The service with the recording stand-ins of the system tools and
    NinjaTrader installed; a firewall rule added while the gate file exists
    takes until it is removed, as a slow firewall tool would."""

    def __init__(self, *args):
        super().__init__(*args)
        self.folder = self.daemon.program_data.parent
        self.gate = self.folder / "netsh-gate"
        self.firewall = self.folder / "firewall-rules.json"
        self.runs = self.folder / "runs.log"

    def more_env(self):
        exe = self.folder / "NinjaTrader.exe"
        exe.write_text("stand-in")
        return {"PATH": f"{REPO / 'testing' / 'fakes' / 'bin'}:{REPO / 'tools'}:/usr/bin:/bin",
                "VELBROOK_FAKE_LOG": str(self.runs), "VELBROOK_FIREWALL_FILE": str(self.firewall),
                "VELBROOK_NINJATRADER_EXE": str(exe), "VELBROOK_FAKE_HOLD": f"netsh:add:{self.gate}"}

    def rules_added(self):
        if not self.runs.exists():
            return 0
        runs = [json.loads(line) for line in self.runs.read_text().splitlines()]
        return len([r for r in runs if r["program"] == "netsh" and "add" in r["argv"]])


# Every request is answered within this while the lock state is held for
# as long as the test needs (up to two minutes).
ANSWERED_WITHIN = 10
# A status probes the block layers afresh once its last probe is this old.
PROBE_LIFETIME = 10

STRICTER_RULES = {"active": True, "loss_limit": 400}
CREDS = {"name": "mallory", "password": "guess", "app_id": "app", "app_version": "1.0", "cid": 8, "sec": "s",
         "device_id": "dev", "demo": False}


def every_request_kind(machine):
    """Each kind of request with its reply on a quiet service and while
    enforcement holds the lock state: "busy" for those that need the state
    settled before they change anything, their own reply for the rest."""
    return [
        ({"type": "ping"}, "pong", "pong"),
        ({"type": "get_status"}, "status", "status"),
        ({"type": "apply_block", "targets": [{"kind": "tradovate"}]}, "status", "busy"),
        ({"type": "set_rules", "rules": STRICTER_RULES, "sync_cloud": False}, "status", "busy"),
        ({"type": "get_rules"}, "rules", "rules"),
        ({"type": "get_feed"}, "feed", "feed"),
        ({"type": "connect_feed", "creds": CREDS}, "feed", "feed"),
        ({"type": "connect_oauth", "access_token": "opaque-token"}, "feed", "feed"),
        ({"type": "disconnect", "login": "tradovate/nobody"}, "feed", "feed"),
        (sign_in_request(machine, USER_A), "status", "status"),
        ({"type": "clear_cloud_auth"}, "status", "status"),
    ]


def answer_within(machine, request, limit):
    """The reply's type (an error's message), or None when none came within `limit`."""
    body = dict(request, token=(machine.data_dir / "ipc_token").read_text())
    try:
        with PipeClient(machine.data_dir, timeout=limit) as client:
            reply = json.loads(client.request(json.dumps(body).encode()))
    except (OSError, socket.timeout):
        return None
    return reply["message"] if reply["type"] == "error" else reply["type"]


def answers_at_once(machine, requests):
    """Every request sent at the same time, each on a connection of its own."""
    answers = [None] * len(requests)

    def ask(index):
        answers[index] = answer_within(machine, requests[index], ANSWERED_WITHIN)

    threads = [threading.Thread(target=ask, args=(i,)) for i in range(len(requests))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(timeout=ANSWERED_WITHIN + 20)
    return answers


def phone_locks_group(machine, group):
    """The trader's phone locks `group` too, in the signed-in trader's lock document."""
    cloud = machine.clouds[USER_A]
    document = cloud.lock_document()
    version = document.get("version", 0) + 1
    cloud.set_lock(dict(document, version=version, groupLocks=[
        {"group": group, "locked": True, "until": rfc3339(3600), "version": version, "reason": "Locked from the phone",
         "sourceDevice": "phone-1"}]))


@contextlib.contextmanager
def state_held(machine, kind, blocked_at):
    """While the block lasts, with kind "held": the lock state held by the
    cloud lock task, which applies the phone's lock of a NinjaTrader group
    with the firewall tool at slow work. By then the status's last probe of
    the layers (the block of NinjaTrader before) is stale, so a status
    probes them again."""
    if kind == "quiet":
        yield
        return
    machine.gate.write_text("")
    added = machine.rules_added()
    phone_locks_group(machine, "ninjatrader-demo")
    try:
        assert wait_until(lambda: machine.rules_added() > added, 10), machine.runs.read_text()
        time.sleep(max(0.0, blocked_at + PROBE_LIFETIME + 1 - time.monotonic()))
        yield
    finally:
        machine.gate.unlink()
    assert wait_until(lambda: machine.group("ninjatrader-demo").get("ninja_blocked"), 10), machine.state()


@linux_only("the stand-in that keeps the firewall tool at work is Linux's")
@pytest.mark.parametrize("kind", ["quiet", "held"])
def test_every_request_is_answered_while_enforcement_holds_the_lock_state_and_a_busy_one_changes_nothing(daemon, kind):
    with running_machine(daemon, SlowToolMachine) as machine:
        set_balance(machine.broker, 10000, 0)
        assert machine.sign_in(USER_A)["type"] == "status"
        machine.set_rules(LOSS_RULES)
        assert machine.ask({"type": "apply_block", "targets": [{"kind": "ninja_trader"}]})["type"] == "status"
        blocked_at = time.monotonic()
        table = every_request_kind(machine)
        with state_held(machine, kind, blocked_at):
            answers = answers_at_once(machine, [request for request, _, _ in table])
        expected = [quiet if kind == "quiet" else held for _, quiet, held in table]
        assert [(r["type"], a) for (r, _, _), a in zip(table, answers)] == [
            (r["type"], e) for (r, _, _), e in zip(table, expected)]
        # What answered "busy" changed nothing; on a quiet service it took
        # effect. (The rules are shown to their owner, signed out above.)
        assert machine.sign_in(USER_A)["type"] == "status"
        rules = machine.ask({"type": "get_rules"})
        assert rules["loss_limit"] == (400 if kind == "quiet" else 500), rules
        assert (machine.group("tradovate").get("breach_key") == "manual") == (kind == "quiet"), machine.state()
        assert machine.group("ninjatrader").get("breach_key") == "manual", machine.state()
