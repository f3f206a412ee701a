"""The feed poller and the breach handling, end to end: a stored Tradovate
session polled at the fake broker, a rule set sent over the pipe, and the
breach lock, the console line, the event the breach leaves and the lock
status. On Linux the service runs on libfaketime's clock from a fixed
Wednesday; under Wine, which libfaketime does not reach, on the real clock."""

import json
import sqlite3
import time

import pytest

import program_output
from broker import FakeBroker
from conftest import UNDER_WINE
from eastern import format_et, next_daily_release
from pipe_client import PipeClient, wait_for_pipe
from stored_sessions import store_password_session

# Wednesday 16 December 2026, 10:00 US Eastern; the next 17:00 boundary is
# the same day's 22:00 UTC.
START = "2026-12-16 15:00:00"
DAILY_RELEASE = 1797458400  # 2026-12-16T22:00:00Z
FAKE_TIME = None if UNDER_WINE else START


def script_session(broker, realized, positions):
    broker.route("live", "POST", "/auth/accesstokenrequest", {"json": {"accessToken": "TOKEN-1"}})
    broker.route("live", "GET", "/account/list", {"json": [{"id": 7, "name": "A7"}]})
    broker.route("live", "GET", "/fill/list", {"json": []})
    broker.route("live", "POST", "/cashBalance/getcashbalancesnapshot",
                 {"json": {"realizedPnL": realized, "openPnL": 0, "totalCashValue": 10000}})
    broker.route("live", "GET", "/position/list", *positions)
    broker.route("live", "GET", "/order/list", {"json": []}, query="accountId=7")


def events(data_dir, kind):
    path = data_dir / "events.db"
    if not path.exists():
        return []
    with sqlite3.connect(path) as db:
        return db.execute("SELECT detail, pnl, rule_id FROM events WHERE kind = ? ORDER BY id", (kind,)).fetchall()


def wait_for_event(data_dir, kind, timeout=30):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        found = events(data_dir, kind)
        if found:
            return found
        time.sleep(0.2)
    return []


def run_with_rules(daemon, broker, rules, until_kind, log_line=None):
    """Runs until an event of `until_kind` is recorded (and `log_line` is
    logged). Returns the event found, standard error and the release times the
    breach lock may name: under Wine the next 17:00 New York time after the
    start or after the stop (the real clock may pass one meanwhile)."""
    started = time.time()
    proc = daemon.start("--console", fake_time=FAKE_TIME,
                        env={"VELBROOK_TEST_BROKER_URL": broker.url, "VELBROOK_TEST_POLL_SECONDS": "1"})
    try:
        wait_for_pipe(daemon.data_dir)
        token = (daemon.data_dir / "ipc_token").read_text()
        with PipeClient(daemon.data_dir) as client:
            reply = json.loads(client.request(json.dumps({"type": "set_rules", "rules": rules, "token": token}).encode()))
        assert reply["type"] != "error", reply
        found = wait_for_event(daemon.data_dir, until_kind)
        if log_line is not None:
            program_output.wait_for_log(proc, log_line)
    finally:
        _, _, err = daemon.stop(proc)
    releases = {next_daily_release(started), next_daily_release(time.time())} if UNDER_WINE else {DAILY_RELEASE}
    return found, err, releases


def group_lock(data_dir):
    return json.loads((data_dir / "state.json").read_text())["groups"]["tradovate"]


@pytest.fixture
def broker():
    with FakeBroker() as fake:
        yield fake


# The day's loss, read at the account's first poll, is the week's too.
DETAIL = "group=tradovate, pnl=-500, trades=0, contracts=0, symbol=0, positions=0, weekly=-500, streak=0, psi=100"


def test_loss_at_the_limit_latches_until_the_next_daily_boundary(daemon, broker):
    store_password_session(daemon.data_dir, "alice")
    script_session(broker, -500, [{"json": []}])
    breached = f"[poller] rule breached (daily_loss: {DETAIL}) — block applied"
    found, err, releases = run_with_rules(daemon, broker, {"active": True, "loss_limit": 500}, "rule_breach", breached)

    assert found == [(DETAIL, -500.0, "daily_loss")]
    assert f"[poller] rule breached (daily_loss: {DETAIL}) — block applied\n" in err
    lock = group_lock(daemon.data_dir)
    assert lock["breach_key"] == "daily_loss"
    assert lock["breach_release_at"] in releases
    calls = [r["path"] for r in broker.requests()]
    assert "/order/liquidateposition" not in calls
    status = daemon.run("--lock-status", fake_time=FAKE_TIME)
    assert (status.returncode, status.stdout) == (
        2, f"locked\nYour lock remains active until {format_et(lock['breach_release_at'])}.\n")


@pytest.mark.parametrize("realized, balances", [
    # An idle account's answer may carry null for a figure.
    (-500, {"openPnL": None, "totalCashValue": None, "cashBalance": 9500}),
    # A balance that is not a number reads 0: it checks no rule of its own.
    (-600, {"openPnL": 0, "totalCashValue": "9400"}),
], ids=["null-figures", "text-balance"])
def test_a_figure_that_reads_as_zero_leaves_the_loss_beside_it_latching(daemon, broker, realized, balances):
    # The poll goes on, and the rules see the loss.
    store_password_session(daemon.data_dir, "alice")
    script_session(broker, realized, [{"json": []}])
    broker.route("live", "POST", "/cashBalance/getcashbalancesnapshot", {"json": {"realizedPnL": realized, **balances}})
    found, err, releases = run_with_rules(daemon, broker, {"active": True, "loss_limit": 500}, "rule_breach")

    detail = DETAIL.replace("pnl=-500", f"pnl={realized}").replace("weekly=-500", f"weekly={realized}")
    assert found == [(detail, float(realized), "daily_loss")]
    assert "rules not checked" not in err
    assert group_lock(daemon.data_dir)["breach_release_at"] in releases


def test_open_position_under_wait_until_flat_stays_pending_until_flat(daemon, broker):
    store_password_session(daemon.data_dir, "alice")
    open_position = {"json": [{"accountId": 7, "contractId": 3, "netPos": 1}]}
    # The cycle and the gate see the position three times, then it is closed.
    script_session(broker, -500, [open_position, open_position, open_position, {"json": []}])
    rules = {"active": True, "loss_limit": 500, "breach_action": "wait_until_flat"}
    found, err, releases = run_with_rules(daemon, broker, rules, "rule_breach")

    assert ("tradovate: positions not confirmed flat — breach remains pending", None, None) in events(daemon.data_dir, "flatten")
    lock = group_lock(daemon.data_dir)
    assert lock["breach_release_at"] in releases
    assert lock["breach_key"] == "daily_loss"
    assert lock.get("pending_breach_key") is None
    assert "/order/liquidateposition" not in [r["path"] for r in broker.requests()]


def test_close_then_block_liquidates_before_the_lock(daemon, broker):
    store_password_session(daemon.data_dir, "alice")
    open_position = {"json": [{"accountId": 7, "contractId": 3, "netPos": 2}]}
    script_session(broker, -500, [open_position, open_position, {"json": []}])
    broker.route("live", "POST", "/order/liquidateposition", {"json": {"orderId": 1}})
    rules = {"active": True, "loss_limit": 500, "breach_action": "close_then_block"}
    found, err, releases = run_with_rules(daemon, broker, rules, "rule_breach")

    assert found and found[0][2] == "daily_loss"
    paths = [r["path"] for r in broker.requests()]
    assert "/order/liquidateposition" in paths
    assert group_lock(daemon.data_dir)["breach_release_at"] in releases


def test_a_fills_report_the_broker_does_not_serve_is_asked_again_only_after_a_back_off(daemon, broker):
    store_password_session(daemon.data_dir, "alice")
    script_session(broker, 0, [{"json": []}])  # no report route: the fake answers 404
    proc = daemon.start("--console", fake_time=FAKE_TIME,
                        env={"VELBROOK_TEST_BROKER_URL": broker.url, "VELBROOK_TEST_POLL_SECONDS": "1"})
    try:
        wait_for_pipe(daemon.data_dir)
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            if sum(r["path"] == "/account/list" for r in broker.requests()) >= 5:
                break
            time.sleep(0.2)
    finally:
        _, _, err = daemon.stop(proc)
    paths = [r["path"] for r in broker.requests()]
    assert paths.count("/account/list") >= 5, paths
    assert paths.count("/reports/requestReport") == 1, paths
    assert err.count("[poller] historical fills report failed for A7: status 404 Not Found\n") == 1, err
