"""A Tradovate group lock relayed from another device, held for a long time:
the service checks the trader's exposure without signing in to the broker on
every cloud poll, and writes a repeated finding into the event log once, not
once per poll; the lock still takes hold on the first poll that finds the
accounts flat, and a consented close still happens on the first pass that
sees a position. A manual block reads the sessions with their feed's token
too.

The cloud polls every second here: forty polls stand for twenty minutes of a
lock at the standard thirty seconds."""

import contextlib
import datetime
import json

import pytest

from broker import FakeBroker
from cloud import FakeCloud, access_token
from event_log import events
from pipe_client import PipeClient, wait_for_pipe
from polling import wait_until
from stored_rules import store_rules
from stored_sessions import store_password_session

OPEN_POSITION = {"json": [{"accountId": 7, "contractId": 3, "netPos": 1}]}
NO_POSITION = {"json": []}
FOUND_OPEN = ("tradovate/alice: observer-only mode found 1 position(s), 1 contract(s) and 0 working order(s); "
              "Velbrook did not modify broker state")
PENDING = "tradovate: cloud lock pending because exposure is not confirmed flat"
MANUAL_BLOCK = "tradovate: manual block proceeding despite unverified flatten (fail-closed)"


def rfc3339(seconds_from_now):
    moment = datetime.datetime.now(datetime.timezone.utc) + datetime.timedelta(seconds=seconds_from_now)
    return moment.replace(microsecond=0).isoformat().replace("+00:00", "Z")


def relayed_group_lock(version=5):
    """A one-hour lock of the Tradovate group, raised on another device."""
    entry = {"group": "tradovate", "locked": True, "until": rfc3339(3600), "reason": "daily_loss",
             "sourceDevice": "phone-1", "version": version}
    return {"locked": False, "version": version, "groupLocks": [entry]}


def script_session(broker, positions):
    broker.route("live", "GET", "/account/list", {"json": [{"id": 7, "name": "A7"}]})
    broker.route("live", "GET", "/fill/list", {"json": []})
    broker.route("live", "POST", "/cashBalance/getcashbalancesnapshot",
                 {"json": {"realizedPnL": 0, "openPnL": 0, "totalCashValue": 10000}})
    broker.route("live", "GET", "/position/list", positions)
    broker.route("live", "GET", "/order/list", {"json": []}, query="accountId=7")
    broker.route("live", "POST", "/order/liquidateposition", {"json": {"orderId": 1}})


def calls(broker, path):
    return sum(1 for r in broker.requests() if r["path"] == path)


def lock_polls(cloud):
    return sum(1 for r in cloud.requests() if (r["method"], r["path"]) == ("GET", "/lock"))


def group_locked(data_dir):
    try:
        group = json.loads((data_dir / "state.json").read_text()).get("groups", {}).get("tradovate") or {}
    except (FileNotFoundError, json.JSONDecodeError):
        return False
    return group.get("group_cloud_locked") is True


def ask(data_dir, request):
    with PipeClient(data_dir) as client:
        request = {**request, "token": (data_dir / "ipc_token").read_text()}
        return json.loads(client.request(json.dumps(request).encode()))


def sign_in(data_dir, cloud):
    reply = ask(data_dir, {"type": "set_cloud_auth", "api_base_url": cloud.url, "jwt": access_token("user-1"),
                           "user_id": "user-1", "device_id": "dev-1"})
    assert reply["type"] == "status", reply


@pytest.fixture
def broker():
    with FakeBroker() as fake:
        fake.logins("live", {"alice": "pw"})
        yield fake


@pytest.fixture
def cloud():
    with FakeCloud() as fake:
        yield fake


@contextlib.contextmanager
def running(daemon, broker, cloud_seconds):
    env = {"VELBROOK_TEST_BROKER_URL": broker.url, "VELBROOK_TEST_POLL_SECONDS": "1",
           "VELBROOK_TEST_CLOUD_SECONDS": cloud_seconds}
    proc = daemon.start("--console", env=env)
    try:
        wait_for_pipe(daemon.data_dir)
        yield proc
    finally:
        daemon.stop(proc)


def wait_for_polls(cloud, count):
    assert wait_until(lambda: lock_polls(cloud) >= count, timeout=count * 3), f"{lock_polls(cloud)} cloud polls"


def test_a_long_relayed_lock_neither_signs_in_on_every_poll_nor_floods_the_event_log(daemon, broker, cloud):
    store_password_session(daemon.data_dir, "alice")
    script_session(broker, OPEN_POSITION)
    cloud.set_lock(relayed_group_lock())
    with running(daemon, broker, cloud_seconds="1"):
        sign_in(daemon.data_dir, cloud)
        # A position is open: the lock waits, as it always has.
        wait_for_polls(cloud, 15)
        assert not group_locked(daemon.data_dir)
        broker.route("live", "GET", "/position/list", NO_POSITION)
        assert wait_until(lambda: group_locked(daemon.data_dir)), "the lock did not take hold once flat"
        orders_when_locked = calls(broker, "/order/list")
        wait_for_polls(cloud, lock_polls(cloud) + 25)
        # Once confirmed flat for this lock, the accounts are not asked again
        # while the feed shows no position (the feed never reads orders).
        assert calls(broker, "/order/list") == orders_when_locked
    # The feed signs in once and the checks reuse its token: not one sign-in per poll.
    assert calls(broker, "/auth/accesstokenrequest") <= 3
    assert events(daemon.data_dir, "flatten_failed") == [FOUND_OPEN]
    assert events(daemon.data_dir, "flatten") == [PENDING]


def test_a_lock_relayed_while_flat_holds_at_once_and_a_consented_close_is_not_skipped(daemon, broker, cloud):
    store_password_session(daemon.data_dir, "alice")
    store_rules(daemon.data_dir, {"active": True, "breach_action": "close_then_block"})
    script_session(broker, NO_POSITION)
    cloud.set_lock(relayed_group_lock())
    with running(daemon, broker, cloud_seconds="5"):
        sign_in(daemon.data_dir, cloud)
        assert wait_until(lambda: group_locked(daemon.data_dir)), "the lock did not take hold"
        # The sign-in's poll, and the event stream's catch-up at most: the
        # next cycle is five seconds off.
        assert lock_polls(cloud) <= 2
        broker.route("live", "GET", "/position/list", OPEN_POSITION)
        assert wait_until(lambda: calls(broker, "/order/liquidateposition"), timeout=30), "the position was not closed"
    assert calls(broker, "/auth/accesstokenrequest") <= 3


def test_a_manual_block_reads_the_sessions_with_their_feeds_token(daemon, broker):
    store_password_session(daemon.data_dir, "alice")
    script_session(broker, OPEN_POSITION)
    with running(daemon, broker, cloud_seconds="30"):
        # A second cycle's figures: the first one has ended, its token kept.
        assert wait_until(lambda: calls(broker, "/cashBalance/getcashbalancesnapshot") >= 2), "the feed did not poll"
        for done in range(1, 4):
            assert ask(daemon.data_dir, {"type": "apply_block", "targets": [{"kind": "tradovate"}]})["type"] == "status"
            # The broker is read after the reply; each block's read ends with its event.
            assert wait_until(lambda: events(daemon.data_dir, "flatten").count(MANUAL_BLOCK) == done), \
                "the block's broker read did not end"
    assert calls(broker, "/auth/accesstokenrequest") == 1
    assert events(daemon.data_dir, "flatten_failed") == [FOUND_OPEN]
