"""The service against hostile peers: a cloud and a broker that answer with
endless or trickling bodies, a cloud whose Date lies decades ahead or whose
lock document carries a huge version, and a broker whose figures cannot be
read. Whatever they answer, the service's memory stays bounded, a blocked
time window still locks the Tradovate group on time, and no lock moves.

Each run starts on Monday 14 December 2026 at 08:59:52 US Eastern (fake
clock), eight seconds before the blocked window 09:00-10:00; the schedule
task's second cycle, 15 s in, lies inside it."""

import contextlib
import datetime
import json

import pytest

import program_output
from broker import FakeBroker
from cloud import FakeCloud, access_token
from conftest import FAKE_CLOCK_PRELOAD, Daemon
from pipe_client import PipeClient, wait_for_pipe
from polling import wait_until
from process_memory import peak_memory_kib
from stored_rules import store_rules
from stored_sessions import store_password_session

START = "2026-12-14 13:59:52"
MONDAY_MORNING = {"days": 1, "start_min": 540, "end_min": 600}
WINDOW_END = int(datetime.datetime(2026, 12, 14, 15, 0, tzinfo=datetime.timezone.utc).timestamp())
DAILY_RELEASE = int(datetime.datetime(2026, 12, 14, 22, 0, tzinfo=datetime.timezone.utc).timestamp())
# One schedule cycle after the window opens, with room for a slow machine.
WINDOW_LATCH_SECONDS = 30
# The peak resident memory a service may reach under any of these peers. A
# quiet run holds about 20 MiB; an endless broker answer, cut at 2 MiB on
# each of the blocking pool's threads (the allocator keeps some of each
# thread's memory), took it to about 70 MiB on an eight-core machine.
# Without the limits an endless body took it past 2.7 GB.
MEMORY_BOUND_KIB = 128 * 1024
FAR_FUTURE = "Fri, 01 Jan 2100 00:00:00 GMT"
TOP_VERSION = 9223372036854775807


def state(data_dir):
    try:
        return json.loads((data_dir / "state.json").read_text())
    except (FileNotFoundError, json.JSONDecodeError):
        return {}


def tradovate(data_dir):
    return state(data_dir).get("groups", {}).get("tradovate", {})


def ask(data_dir, request):
    request["token"] = (data_dir / "ipc_token").read_text()
    with PipeClient(data_dir) as client:
        return json.loads(client.request(json.dumps(request).encode()))


def script_flat_broker(broker, cash):
    """A Tradovate session with no positions (the window's flat gate passes)
    whose cash balance answers are `cash`, in turn."""
    broker.route("live", "POST", "/auth/accesstokenrequest", {"json": {"accessToken": "TOKEN-1"}})
    broker.route("live", "GET", "/account/list", {"json": [{"id": 7, "name": "A7"}]})
    broker.route("live", "GET", "/fill/list", {"json": []})
    broker.route("live", "POST", "/cashBalance/getcashbalancesnapshot", *cash)
    broker.route("live", "GET", "/position/list", {"json": []})
    broker.route("live", "GET", "/order/list", {"json": []}, query="accountId=7")


@pytest.fixture
def cloud():
    # On the service's fake clock, so that the cloud's own Date agrees with it.
    with FakeCloud({"LD_PRELOAD": FAKE_CLOCK_PRELOAD, "FAKETIME": f"@{START}", "FAKETIME_DONT_RESET": "1"}) as fake:
        yield fake


@pytest.fixture
def broker():
    with FakeBroker() as fake:
        yield fake


class Run:
    """One console run on the fake clock; `err` holds standard error once stopped."""

    def __init__(self, daemon, proc):
        self.daemon = daemon
        self.proc = proc
        self.err = ""

    def sign_in(self, cloud):
        reply = ask(self.daemon.data_dir, {"type": "set_cloud_auth", "api_base_url": cloud.url, "jwt": access_token("user-1"),
                                           "user_id": "user-1", "device_id": "dev-1"})
        assert reply["type"] == "status", reply

    def window_latched(self):
        """The window's lock on Tradovate, waited for one schedule cycle after the window opened."""
        lock = wait_until(lambda: tradovate(self.daemon.data_dir).get("schedule_locked")
                          and tradovate(self.daemon.data_dir), timeout=WINDOW_LATCH_SECONDS)
        assert lock, "the blocked window did not lock Tradovate on time"
        assert (lock["schedule_release_at"], lock["schedule_reason"]) == (WINDOW_END, "schedule")
        return lock


@contextlib.contextmanager
def running(daemon, rules, broker=None):
    store_rules(daemon.data_dir, {"active": True, "time_windows": [MONDAY_MORNING], **rules})
    env = {"VELBROOK_TEST_CLOUD_SECONDS": "1", "VELBROOK_TEST_POLL_SECONDS": "1"}
    if broker is not None:
        store_password_session(daemon.data_dir, "alice")
        env["VELBROOK_TEST_BROKER_URL"] = broker.url
    run = Run(daemon, daemon.start("--console", fake_time=START, env=env))
    try:
        wait_for_pipe(daemon.data_dir)
        yield run
        peak = peak_memory_kib(run.proc.pid)
        print(f"peak resident memory: {peak} KiB")
        assert peak < MEMORY_BOUND_KIB
    finally:
        _, _, run.err = Daemon.stop(run.proc)
        # Shown by pytest only when the test fails.
        print(run.err)


def requested(fake, path):
    return [r for r in fake.requests() if r["path"] == path]


def test_endless_bodies_fail_at_their_limits(daemon, cloud, broker):
    cloud.route("GET", "/lock", {"endless": True})
    cloud.route("POST", "/lock/heartbeat", {"endless": True})
    script_flat_broker(broker, [{"json": {"realizedPnL": -100, "openPnL": 0, "totalCashValue": 10000}}])
    broker.route("live", "GET", "/fill/list", {"endless": True})
    with running(daemon, {"loss_limit": 500}, broker) as run:
        run.sign_in(cloud)
        run.window_latched()
        assert wait_until(lambda: len(requested(cloud, "/lock")) >= 3 and len(requested(broker, "/fill/list")) >= 3)
        assert ask(daemon.data_dir, {"type": "get_feed"})["last_error"] == (
            f"GET {broker.url}/live/v1/fill/list: the answer's body is larger than 2097152 bytes")
        program_output.wait_for_log(run.proc, "[cloud_lock] poll failed (retaining last lock state): the answer's body is larger")
        program_output.wait_for_log(run.proc, "[cloud_lock] heartbeat failed: the answer's body is larger")
    assert ("[cloud_lock] poll failed (retaining last lock state): the answer's body is larger than 262144 bytes"
            in run.err)
    assert "[cloud_lock] heartbeat failed: the answer's body is larger than 65536 bytes" in run.err
    assert tradovate(daemon.data_dir).get("breach_release_at") is None


def test_slow_trickles_end_at_their_time_limits(daemon, cloud, broker):
    cloud.route("GET", "/lock", {"json": {"data": {"locked": True, "version": 1}}, "rate": 4})
    script_flat_broker(broker, [{"json": {"realizedPnL": -100, "openPnL": 0, "totalCashValue": 10000}}])
    broker.route("live", "GET", "/fill/list", {"endless": True, "rate": 4})
    with running(daemon, {"loss_limit": 500}, broker) as run:
        run.sign_in(cloud)
        run.window_latched()
        # The cloud's 10 s limit ends the first trickle; the poll goes again.
        assert wait_until(lambda: len(requested(cloud, "/lock")) >= 2, timeout=30)
        program_output.wait_for_log(run.proc, "[cloud_lock] poll failed (retaining last lock state): Operation timed out")
    assert "[cloud_lock] poll failed (retaining last lock state): Operation timed out" in run.err
    assert state(daemon.data_dir).get("cloud_locked") is not True


def test_a_far_future_date_moves_no_lock(daemon, cloud, broker):
    cloud.route("GET", "/lock", {"json": {"data": {"locked": False, "version": 0}}, "date": FAR_FUTURE})
    cloud.route("POST", "/lock/heartbeat", {"json": {}, "date": FAR_FUTURE})
    # A loss past the limit: the breach latches until today's 17:00, by the
    # service's own clock, whatever the cloud's Date says.
    script_flat_broker(broker, [{"json": {"realizedPnL": -600, "openPnL": 0, "totalCashValue": 10000}}])
    with running(daemon, {"loss_limit": 500}, broker) as run:
        run.sign_in(cloud)
        run.window_latched()
        assert wait_until(lambda: tradovate(daemon.data_dir).get("breach_release_at"), timeout=30)
        assert wait_until(lambda: len(requested(cloud, "/lock/heartbeat")) >= 3, timeout=30)
        status = ask(daemon.data_dir, {"type": "get_status"})
        assert status["type"] == "status"
        program_output.wait_for_log(run.proc, lambda line: line.startswith("[clock] anomaly"))
    lock = tradovate(daemon.data_dir)
    assert lock["breach_release_at"] == DAILY_RELEASE
    assert lock["schedule_release_at"] == WINDOW_END
    anomalies = [line for line in run.err.splitlines() if line.startswith("[clock] anomaly")]
    assert len(anomalies) == 1, run.err
    assert anomalies[0].startswith(f'[clock] anomaly: the cloud\'s Date "{FAR_FUTURE}" is ')
    assert anomalies[0].endswith(" s away from the local clock; not used")


def test_a_huge_version_is_refused_and_an_unlock_needs_a_later_version(daemon, cloud):
    until = "2026-12-14T20:00:00Z"
    with running(daemon, {}) as run:
        # Relays held back: only the test moves the document's version (a taken
        # relay of the window's lock would raise it, and the unlock with it).
        cloud.set_lock({"locked": False, "version": 5}, apply_relays=False)
        run.sign_in(cloud)
        run.window_latched()
        assert wait_until(lambda: list(state(daemon.data_dir).get("cloud_versions", {}).values()) == [5])
        # Once a version is seen, one that leaps 2^32 or more past it is refused.
        cloud.set_lock({"locked": False, "version": TOP_VERSION})
        seen = len(requested(cloud, "/lock"))
        assert wait_until(lambda: len(requested(cloud, "/lock")) >= seen + 2)
        assert state(daemon.data_dir)["cloud_version"] == 5
        assert list(state(daemon.data_dir)["cloud_versions"].values()) == [5]
        # The honest lock after the poisoned document still takes hold.
        cloud.set_lock({"locked": True, "version": 10, "until": until})
        assert wait_until(lambda: state(daemon.data_dir).get("cloud_locked") is True, timeout=20)
        # An unlock at the lock's own version does not lift it; a later one does.
        cloud.set_lock({"locked": False, "version": 10})
        seen = len(requested(cloud, "/lock"))
        assert wait_until(lambda: len(requested(cloud, "/lock")) >= seen + 3, timeout=20)
        assert state(daemon.data_dir)["cloud_locked"] is True
        assert state(daemon.data_dir)["cloud_version"] == 10
        cloud.set_lock({"locked": False, "version": 11})
        assert wait_until(lambda: state(daemon.data_dir).get("cloud_locked") is False, timeout=20)
    assert (f"[cloud_lock] lock document refused as malformed (retaining last lock state): lock document version "
            f"{TOP_VERSION} is 4294967296 or more ahead of the last seen version 5") in run.err


@pytest.mark.parametrize("unreadable, text", [
    ([{"json": {"realizedPnL": "-600", "openPnL": 0, "totalCashValue": 10000}}],
     "account A7: cash balance figure `realizedPnL` is not a finite number"),
    ([{"json": {"realizedPnL": 1.7e308, "openPnL": -1.7e308, "totalCashValue": 10000}}] * 2,
     "cash balance figures add up past the range of a number"),
], ids=["text-loss", "infinity-minus-infinity"])
def test_unreadable_broker_figures_fail_the_poll_and_never_read_as_no_loss(daemon, broker, unreadable, text):
    good = {"json": {"realizedPnL": -200, "openPnL": 0, "totalCashValue": 10000}}
    script_flat_broker(broker, [good])
    # Two accounts for the case whose figures only overflow once summed.
    if len(unreadable) == 2:
        broker.route("live", "GET", "/account/list", {"json": [{"id": 7, "name": "A7"}, {"id": 8, "name": "A8"}]})
        broker.route("live", "GET", "/order/list", {"json": []}, query="accountId=8")
        good_cash = [good, good]
    else:
        good_cash = [good]
    broker.route("live", "POST", "/cashBalance/getcashbalancesnapshot", *good_cash, *unreadable)
    with running(daemon, {"loss_limit": 500}, broker) as run:
        assert wait_until(lambda: ask(daemon.data_dir, {"type": "get_feed"})["last_error"] == text, timeout=30)
        run.window_latched()
        feed = ask(daemon.data_dir, {"type": "get_feed"})
        status = ask(daemon.data_dir, {"type": "get_status"})
        program_output.wait_for_log(run.proc, f"[poller] poll of tradovate/alice failed, rules not checked: {text}")
    # The last reading stands; nothing reads the unreadable figures as 0.
    assert feed["pnl"] == -200.0 * len(good_cash)
    assert status["type"] == "status"
    assert tradovate(daemon.data_dir).get("breach_release_at") is None
    assert run.err.count(f"[poller] poll of tradovate/alice failed, rules not checked: {text}\n") == 1
