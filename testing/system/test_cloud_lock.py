"""The cloud lock sync, end to end: the real service against the fake cloud
with one-second cloud cycles. The lock poll and its heartbeat, a foreign lock
applied, a failing cloud, an administrator's unlock, the relay of a lock
raised here until the cloud shows it (also across a restart), and the trade
journal upload."""

import contextlib
import datetime
import json
import math
import pathlib
import signal
import time

import pytest

import program_output
from broker import FakeBroker
from cloud import FakeCloud, access_token
from conftest import REPO
from eastern import next_daily_release
from event_log import events
from pipe_client import PipeClient, wait_for_pipe
from polling import wait_until
from stored_sessions import store_password_session



# The device id the app's first sign-in names: the installation's from then on.
APP_DEVICE = "dev-1"
FIRST_HEARTBEAT = '{"appliedVersion":0,"deviceId":"%s","enforcement":[],"platform":"desktop"}' % APP_DEVICE


def ask(data_dir, request, token=True):
    if token:
        request["token"] = (data_dir / "ipc_token").read_text()
    with PipeClient(data_dir) as client:
        return json.loads(client.request(json.dumps(request).encode()))


def sign_in(data_dir, cloud, user="user-1", device=APP_DEVICE, signed=True):
    # The trailing slashes are trimmed off the base.
    reply = ask(data_dir, {"type": "set_cloud_auth", "api_base_url": cloud.url + "//", "jwt": access_token(user, signed),
                           "user_id": user, "device_id": device})
    assert reply["type"] == "status", reply


def sent(cloud, method, path):
    return [r for r in cloud.requests() if (r["method"], r["path"]) == (method, path)]


LOCK_TASK_PATHS = ("/lock", "/lock/heartbeat", "/insights/trips")


def lock_task_requests(cloud):
    """The requests of the lock routes; the event stream and the device sync
    (rules, connections, events) are left out. The event stream's catch-up
    may add a GET /lock of its own."""
    return [r for r in cloud.requests() if r["path"] in LOCK_TASK_PATHS]


def state(data_dir):
    return json.loads((data_dir / "state.json").read_text())


def rfc3339(seconds_from_now):
    moment = datetime.datetime.now(datetime.timezone.utc) + datetime.timedelta(seconds=seconds_from_now)
    return moment.replace(microsecond=0).isoformat().replace("+00:00", "Z")


def minutes_to_next_daily_release(now):
    """The relay's durationMinutes at `now` (Unix seconds) for a lock until the next 17:00 ET."""
    return max(1, math.ceil((next_daily_release(now) - now) / 60))


@pytest.fixture
def cloud():
    with FakeCloud() as fake:
        yield fake


class Run:
    """One console run of the service; `err` holds its standard error once stopped."""

    def __init__(self, daemon, env):
        self.daemon = daemon
        self.proc = daemon.start("--console", env=env)
        self.err = ""
        wait_for_pipe(daemon.data_dir)

    def stop(self, sig=signal.SIGINT):
        _, _, self.err = self.daemon.stop(self.proc, sig=sig)
        return self.err


@contextlib.contextmanager
def running(daemon, cloud_seconds="1", env=None):
    run = Run(daemon, {"VELBROOK_TEST_CLOUD_SECONDS": cloud_seconds, **(env or {})})
    try:
        yield run
    finally:
        run.stop()


def test_first_cycle_polls_then_reports_and_records_the_document_once(daemon, cloud):
    with running(daemon) as run:
        sign_in(daemon.data_dir, cloud)
        assert wait_until(lambda: len(sent(cloud, "GET", "/lock")) >= 3)
    requests = lock_task_requests(cloud)
    log = [(r["method"], r["path"]) for r in requests]
    assert log[0] == ("GET", "/lock")
    assert log.index(("POST", "/lock/heartbeat")) <= 2  # after the poll's fetch (and the catch-up's)
    fetch, heartbeat = requests[0], requests[log.index(("POST", "/lock/heartbeat"))]
    assert fetch["headers"]["Authorization"] == f"Bearer {access_token('user-1')}"
    assert fetch["body"] == ""
    assert heartbeat["headers"]["Authorization"] == f"Bearer {access_token('user-1')}"
    assert heartbeat["headers"]["Content-Type"] == "application/json"
    assert heartbeat["body"] == FIRST_HEARTBEAT
    # The first applied poll after start is recorded; the same document again is not.
    assert events(daemon.data_dir, "cloud_lock") == ["unlocked v0"]
    assert "[cloud_lock]" not in run.err


def test_a_hosts_file_with_nothing_to_change_keeps_its_bytes_and_its_read_only_flag(daemon, cloud, tmp_path):
    hosts = pathlib.Path(daemon.env()["VELBROOK_HOSTS_FILE"])
    # UTF-16 with its byte-order mark, as Windows editors may save it.
    original = "\ufeff127.0.0.1 localhost\r\n::1 localhost\r\n".encode("utf-16-le")
    hosts.write_bytes(original)
    hosts.chmod(0o444)
    runs = tmp_path / "runs.log"
    env = {"PATH": f"{REPO / 'testing' / 'fakes' / 'bin'}:{daemon.env()['PATH']}", "VELBROOK_FAKE_LOG": str(runs)}
    with running(daemon, env=env):
        sign_in(daemon.data_dir, cloud)
        # Every cycle reconciles the hosts file with the lock, which names no broker.
        assert wait_until(lambda: len(sent(cloud, "GET", "/lock")) >= 3)
    assert hosts.read_bytes() == original
    assert oct(hosts.stat().st_mode & 0o777) == oct(0o444)
    tools = [json.loads(line)["program"] for line in runs.read_text().splitlines()] if runs.exists() else []
    assert "attrib" not in tools and "ipconfig" not in tools, tools


def test_signed_out_service_asks_the_cloud_nothing(daemon, cloud):
    with running(daemon):
        time.sleep(3)
    assert cloud.requests() == []


HEADER = "# Velbrook \u2014 DO NOT EDIT THIS SECTION"
USER_LINES = ["127.0.0.1 localhost", "::1 localhost"]


# The hosts file as found; once the section is in it is UTF-8 without a
# byte-order mark, the user's lines first, each ending with LF.
@pytest.mark.parametrize("found", [
    "\n".join(USER_LINES).encode() + b"\n",
    b"\xff\xfe" + "\r\n".join(USER_LINES + [""]).encode("utf-16-le"),
], ids=["utf-8", "utf-16-crlf"])
def test_foreign_account_lock_is_applied_logged_and_reported(daemon, cloud, found):
    hosts_file = daemon.program_data.parent / "hosts"
    hosts_file.write_bytes(found)
    until = rfc3339(3600)
    cloud.set_lock({"locked": True, "until": until, "reason": "Locked from the phone", "sourceDevice": "phone-1",
                    "version": 5, "accessLocks": [{"product": " Alpaca ", "until": until},
                                                  {"product": "oanda", "until": rfc3339(-60)}]})
    with running(daemon) as run:
        sign_in(daemon.data_dir, cloud)
        assert wait_until(lambda: any('"appliedVersion":5' in r["body"] for r in sent(cloud, "POST", "/lock/heartbeat")))
        program_output.wait_for_log(run.proc, "[cloud_lock] cloud lock v5 active")
        # The pass that adds the section keeps a file's own line ends; the
        # next pass, finding a section, gives every kept line an LF end.
        user_part = ("\n".join(USER_LINES) + f"\n{HEADER}\n").encode()
        assert wait_until(lambda: hosts_file.read_bytes().startswith(user_part))
    saved = state(daemon.data_dir)
    assert (saved["cloud_locked"], saved["cloud_version"], saved["cloud_until"]) == (True, 5, until)
    assert saved["cloud_lock_owner"] == "user-1"
    shown = f'Some("{until}")'
    assert run.err.count(f"[cloud_lock] cloud lock v5 active (until {shown})\n") == 1
    assert events(daemon.data_dir, "cloud_lock") == [f"locked v5 until {shown}"]
    hosts = hosts_file.read_bytes().decode("utf-8")
    assert hosts.startswith("\n".join(USER_LINES) + f"\n{HEADER}\n")
    assert "alpaca.markets" in hosts
    assert "oanda.com" not in hosts  # its access lock has run out
    # The heartbeat that follows the apply reports the applied version.
    heartbeats = [json.loads(r["body"]) for r in sent(cloud, "POST", "/lock/heartbeat")]
    assert heartbeats[0]["appliedVersion"] in (0, 5)
    assert heartbeats[-1]["appliedVersion"] == 5


def test_failing_cloud_keeps_the_applied_lock_and_still_gets_heartbeats(daemon, cloud):
    until = rfc3339(3600)
    cloud.set_lock({"locked": True, "until": until, "sourceDevice": "phone-1", "version": 3})
    with running(daemon) as run:
        sign_in(daemon.data_dir, cloud)
        assert wait_until(lambda: state(daemon.data_dir).get("cloud_version") == 3 if (daemon.data_dir / "state.json").exists() else None)
        assert wait_until(lambda: events(daemon.data_dir, "cloud_lock"))  # the poll's own apply
        applied = state(daemon.data_dir)
        cloud.route("GET", "/lock", {"status": 500, "body": "oops"})
        polls = len(sent(cloud, "GET", "/lock"))
        beats = len(sent(cloud, "POST", "/lock/heartbeat"))
        assert wait_until(lambda: len(sent(cloud, "GET", "/lock")) >= polls + 2)
        assert wait_until(lambda: len(sent(cloud, "POST", "/lock/heartbeat")) >= beats + 2)
        program_output.wait_for_log(run.proc, "[cloud_lock] poll failed")
    assert "[cloud_lock] poll failed (retaining last lock state): status 500 Internal Server Error\n" in run.err
    assert state(daemon.data_dir) == applied
    assert events(daemon.data_dir, "cloud_lock") == [f'locked v3 until Some("{until}")']


@pytest.mark.parametrize("unlock, shown", [({"version": 7}, "None"),
                                           ({"version": 7, "group": "tradovate"}, 'Some("tradovate")')])
def test_admin_unlock_served_again_is_applied_once(daemon, cloud, unlock, shown):
    cloud.set_lock({"locked": False, "version": 2, "adminUnlock": unlock})
    with running(daemon) as run:
        sign_in(daemon.data_dir, cloud)
        assert wait_until(lambda: len(sent(cloud, "GET", "/lock")) >= 3)
        program_output.wait_for_log(run.proc, "[cloud_lock] admin unlock v")
    assert run.err.count("[cloud_lock] admin unlock v") == 1
    assert f"[cloud_lock] admin unlock v7 applied (group {shown})\n" in run.err
    assert events(daemon.data_dir, "admin_unlock") == [f"v7 group {shown}"]
    assert state(daemon.data_dir)["admin_unlock_versions"] == {"user-1": 7}


def relay_bodies(cloud):
    return [json.loads(r["body"]) for r in sent(cloud, "POST", "/lock")]


def test_manual_block_is_relayed_at_once_and_until_the_cloud_shows_it(daemon, cloud):
    cloud.set_lock(apply_relays=False)
    with running(daemon):
        sign_in(daemon.data_dir, cloud)
        assert wait_until(lambda: sent(cloud, "POST", "/lock/heartbeat"))
        before = time.time()
        reply = ask(daemon.data_dir, {"type": "apply_block", "targets": [{"kind": "tradovate"}]}, token=False)
        assert reply["type"] == "status"
        # Sent after the reply, and owed in the state file before it.
        assert state(daemon.data_dir)["cloud_relays_owed"]["user-1"]["group"] == "tradovate"
        first = wait_until(lambda: relay_bodies(cloud))
        after = time.time()
        assert first, "the lock was not relayed"
        # The service's clock follows the cloud's Date header, in whole
        # seconds: up to a second behind this one.
        expected_minutes = {minutes_to_next_daily_release(now) for now in range(int(before) - 1, int(after) + 1)}
        assert first[0]["durationMinutes"] in expected_minutes
        assert json.dumps(first[0], separators=(",", ":")) == json.dumps(
            {"durationMinutes": first[0]["durationMinutes"], "group": "tradovate", "observedVersion": 0,
             "reason": "manual", "sourceDevice": APP_DEVICE}, separators=(",", ":"))
        assert sent(cloud, "POST", "/lock")[0]["body"] == json.dumps(first[0], separators=(",", ":"))

        # Owed while the cloud does not show it: sent again every cycle.
        assert wait_until(lambda: len(relay_bodies(cloud)) >= 3)
        assert ask(daemon.data_dir, {"type": "get_status"}, token=False)["cloud_relay_pending"] is True
        assert state(daemon.data_dir)["cloud_relays_owed"]["user-1"]["until"] is not None

        # Once the cloud takes it, the next poll sees it and clears the debt.
        cloud.set_lock(apply_relays=True)
        assert wait_until(lambda: state(daemon.data_dir).get("cloud_relays_owed") == {})
        # The status shows it once the apply lets go of the state, a moment
        # after the state file has it.
        assert wait_until(lambda: ask(daemon.data_dir, {"type": "get_status"}, token=False)["cloud_relay_pending"] is False)
        taken = len(relay_bodies(cloud))
        time.sleep(2.5)
        assert len(relay_bodies(cloud)) == taken  # nothing owed, nothing sent


def test_relay_owed_when_the_service_was_killed_is_sent_after_restart(daemon, cloud):
    cloud.set_lock(apply_relays=False)
    run = Run(daemon, {"VELBROOK_TEST_CLOUD_SECONDS": "1"})
    try:
        sign_in(daemon.data_dir, cloud)
        ask(daemon.data_dir, {"type": "apply_block", "targets": [{"kind": "tradovate"}]}, token=False)
    finally:
        run.stop(sig=signal.SIGKILL)
    owed = state(daemon.data_dir)
    assert list(owed["cloud_relays_owed"]) == ["user-1"]
    assert owed["cloud_relays_owed"]["user-1"]["group"] == "tradovate"
    relayed = len(relay_bodies(cloud))

    cloud.set_lock(apply_relays=True)
    with running(daemon):
        sign_in(daemon.data_dir, cloud)
        assert wait_until(lambda: len(relay_bodies(cloud)) > relayed)
        assert wait_until(lambda: state(daemon.data_dir).get("cloud_relays_owed") == {})
    assert relay_bodies(cloud)[-1]["group"] == "tradovate"


@pytest.fixture
def broker():
    with FakeBroker() as fake:
        yield fake


def script_losing_session(broker, fills):
    broker.route("live", "POST", "/auth/accesstokenrequest", {"json": {"accessToken": "TOKEN-1"}})
    broker.route("live", "GET", "/account/list", {"json": [{"id": 7, "name": "A7"}]})
    broker.route("live", "GET", "/fill/list", {"json": fills})
    broker.route("live", "POST", "/cashBalance/getcashbalancesnapshot",
                 {"json": {"realizedPnL": -600, "openPnL": 0, "totalCashValue": 10000}})
    broker.route("live", "GET", "/position/list", {"json": []})
    broker.route("live", "GET", "/order/list", {"json": []}, query="accountId=7")


def test_foreign_lock_waits_until_open_positions_are_flat(daemon, cloud, broker):
    store_password_session(daemon.data_dir, "alice")
    script_losing_session(broker, [])
    open_position = {"json": [{"accountId": 7, "contractId": 3, "netPos": 1}]}
    broker.route("live", "GET", "/position/list", open_position)
    until = rfc3339(3600)
    cloud.set_lock({"locked": True, "until": until, "sourceDevice": "phone-1", "version": 4,
                    "adminUnlock": {"version": 2}})
    with running(daemon, env={"VELBROOK_TEST_BROKER_URL": broker.url, "VELBROOK_TEST_POLL_SECONDS": "1"}) as run:
        sign_in(daemon.data_dir, cloud)
        assert wait_until(lambda: len(sent(cloud, "GET", "/lock")) >= 3)
        # Nothing of the lock is applied while a position is open; the
        # administrator's unlock and the heartbeat still go on.
        held = state(daemon.data_dir)
        assert (held["cloud_locked"], held["cloud_version"]) == (False, 0)
        assert events(daemon.data_dir, "cloud_lock") == []
        assert events(daemon.data_dir, "admin_unlock") == ["v2 group None"]
        assert "tradovate: cloud lock pending because exposure is not confirmed flat" in events(daemon.data_dir, "flatten")
        assert wait_until(lambda: len(sent(cloud, "POST", "/lock/heartbeat")) >= 3)

        broker.route("live", "GET", "/position/list", {"json": []})
        assert wait_until(lambda: events(daemon.data_dir, "cloud_lock"))
        program_output.wait_for_log(run.proc, "[cloud_lock] cloud lock v4 active")
    assert events(daemon.data_dir, "cloud_lock") == [f'locked v4 until Some("{until}")']
    applied = state(daemon.data_dir)
    assert (applied["cloud_locked"], applied["cloud_version"]) == (True, 4)
    assert run.err.count("[cloud_lock] cloud lock v4 active") == 1


def test_rule_breach_is_relayed_within_its_feed_cycle(daemon, cloud, broker):
    store_password_session(daemon.data_dir, "alice")
    script_losing_session(broker, [])
    cloud.set_lock(apply_relays=False)
    # Thirty-second cloud cycles: the first poll after the sign-in is far
    # off, so a relay seen now can only be the breach's own.
    with running(daemon, cloud_seconds="30", env={"VELBROOK_TEST_BROKER_URL": broker.url,
                                                  "VELBROOK_TEST_POLL_SECONDS": "1"}):
        sign_in(daemon.data_dir, cloud)
        assert ask(daemon.data_dir, {"type": "set_rules", "rules": {"active": True, "loss_limit": 500}})["type"] == "status"
        assert wait_until(lambda: events(daemon.data_dir, "rule_breach"))
        assert wait_until(lambda: relay_bodies(cloud), timeout=2)
    relay = relay_bodies(cloud)[0]
    assert (relay["group"], relay["reason"], relay["sourceDevice"], relay["observedVersion"]) == (
        "tradovate", "daily_loss", APP_DEVICE, 0)
    # On a busy machine the run can outlast a cloud cycle; the relay still
    # went before that cycle's poll.
    order = [(r["method"], r["path"]) for r in cloud.requests()]
    polls = [i for i, request in enumerate(order) if request == ("GET", "/lock")]
    assert not polls or order.index(("POST", "/lock")) < polls[0]


def test_a_manual_block_is_answered_before_a_slow_broker_and_cloud(daemon, cloud, broker):
    store_password_session(daemon.data_dir, "alice")
    # The broker signs in, and the cloud takes a relay, twenty seconds late.
    broker.route("live", "POST", "/auth/accesstokenrequest", {"json": {"accessToken": "TOKEN-1"}, "delay": 20})
    cloud.route("POST", "/lock", {"status": 200, "json": {}, "delay": 20})
    with running(daemon, cloud_seconds="30", env={"VELBROOK_TEST_BROKER_URL": broker.url}):
        sign_in(daemon.data_dir, cloud)
        # The pipe client gives up after ten seconds, as the desktop's does.
        reply = ask(daemon.data_dir, {"type": "apply_block", "targets": [{"kind": "tradovate"}]}, token=False)
        assert reply["type"] == "status", reply
        assert reply["lock_active"] is True
        assert [(g["group"], g["breach_locked"]) for g in reply["brokers"]] == [("tradovate", True)]
        saved = state(daemon.data_dir)
        assert saved["groups"]["tradovate"]["breach_key"] == "manual"
        assert saved["cloud_relays_owed"]["user-1"]["group"] == "tradovate"
        # Answered before the broker's read of the group gave up on it.
        assert events(daemon.data_dir, "flatten") == []
        # The relay still goes out, off the request.
        assert wait_until(lambda: sent(cloud, "POST", "/lock")), "the lock was not relayed"


def fills_of_one_round_trip():
    """A long round trip closed a minute ago, inside the current trading day."""
    opened, closed = rfc3339(-120), rfc3339(-60)
    return [{"id": 1, "orderId": 11, "contractId": 5, "timestamp": opened, "action": "Buy", "qty": 1, "price": 6000.25,
             "accountId": 7},
            {"id": 2, "orderId": 12, "contractId": 5, "timestamp": closed, "action": "Sell", "qty": 1, "price": 6001.0,
             "accountId": 7}]


def test_trade_journal_is_uploaded_in_the_first_cycle_and_not_again_while_unchanged(daemon, cloud, broker):
    store_password_session(daemon.data_dir, "alice")
    script_losing_session(broker, fills_of_one_round_trip())
    with running(daemon, env={"VELBROOK_TEST_BROKER_URL": broker.url, "VELBROOK_TEST_POLL_SECONDS": "1"}):
        # Signed in once the session has its fills: the first cycle uploads.
        assert wait_until(lambda: ask(daemon.data_dir, {"type": "get_feed"}, token=False).get("trade_count") == 2)
        sign_in(daemon.data_dir, cloud)
        assert wait_until(lambda: sent(cloud, "POST", "/insights/trips"))
        polls = len(sent(cloud, "GET", "/lock"))
        assert wait_until(lambda: len(sent(cloud, "GET", "/lock")) >= polls + 3)
    log = [(r["method"], r["path"]) for r in lock_task_requests(cloud)]
    # Started in the first signed-in cycle; the upload runs beside the poll.
    assert ("POST", "/insights/trips") in log[:4]
    assert log.index(("GET", "/lock")) < log.index(("POST", "/lock/heartbeat"))
    uploads = sent(cloud, "POST", "/insights/trips")
    assert len(uploads) == 1  # the same journal is not sent again within ten cycles
    assert uploads[0]["headers"]["Authorization"] == f"Bearer {access_token('user-1')}"
    body = json.loads(uploads[0]["body"])
    assert uploads[0]["body"] == json.dumps(body, sort_keys=True, separators=(",", ":"))
    [journal] = body["logins"]
    assert (journal["login"], journal["demo"], journal["fill_count"]) == ("tradovate/alice", False, 2)
    [trip] = journal["trips"]
    assert (trip["side"], trip["peak_qty"], trip["entry_price"], trip["exit_price"]) == ("long", 1, 6000.25, 6001.0)


def heartbeat_devices(cloud):
    return {json.loads(r["body"])["deviceId"] for r in sent(cloud, "POST", "/lock/heartbeat")}


def test_the_cloud_sees_this_computer_by_the_apps_first_device_id(daemon, cloud):
    cloud.set_lock(apply_relays=False)
    with running(daemon) as run:
        sign_in(daemon.data_dir, cloud)
        assert wait_until(lambda: sent(cloud, "POST", "/lock/heartbeat"))
        # A later sign-in naming another device moves nothing.
        sign_in(daemon.data_dir, cloud, device="phone-1")
        beats = len(sent(cloud, "POST", "/lock/heartbeat"))
        assert wait_until(lambda: len(sent(cloud, "POST", "/lock/heartbeat")) >= beats + 2)
        assert ask(daemon.data_dir, {"type": "apply_block", "targets": [{"kind": "tradovate"}]}, token=False)["type"] == "status"
        assert wait_until(lambda: relay_bodies(cloud))
        assert {relay["sourceDevice"] for relay in relay_bodies(cloud)} == {APP_DEVICE}
        assert heartbeat_devices(cloud) == {APP_DEVICE}
    assert run.err.count("[ipc] set_cloud_auth named another device id; this installation keeps dev-1\n") == 1

    # A restart keeps it; the device the later sign-in named is another, and
    # its lock is applied as another device's.
    until = rfc3339(3600)
    cloud.set_lock({"locked": True, "until": until, "sourceDevice": "phone-1", "version": 5}, apply_relays=False)
    with running(daemon):
        sign_in(daemon.data_dir, cloud, device="phone-1")
        assert wait_until(lambda: state(daemon.data_dir).get("cloud_version") == 5), state(daemon.data_dir)
        assert wait_until(lambda: any('"appliedVersion":5' in r["body"] for r in sent(cloud, "POST", "/lock/heartbeat")))
        assert heartbeat_devices(cloud) == {APP_DEVICE}
    applied = state(daemon.data_dir)
    assert (applied["cloud_locked"], applied["cloud_until"]) == (True, until)
    assert events(daemon.data_dir, "cloud_lock")[-1] == f'locked v5 until Some("{until}")'


PHONE_LOCK = {"locked": True, "reason": "Locked from the phone", "sourceDevice": "phone-1", "version": 5}


def polls(cloud):
    return len(sent(cloud, "GET", "/lock"))


@pytest.mark.parametrize("signed, phone_locked_first, kept", [
    (False, False, APP_DEVICE),   # a token nobody signed: the cloud refuses it, nothing is kept
    (True, True, APP_DEVICE),     # the phone's own lock names the id: it is never kept
    (True, False, "phone-1"),     # kept, but what is this computer's own is still told by its own record
], ids=["unsigned", "named-by-the-phones-lock", "kept-before-the-app"])
def test_a_sign_in_before_the_apps_never_makes_the_phones_lock_this_computers(daemon, cloud, signed,
                                                                              phone_locked_first, kept):
    until = rfc3339(3600)
    cloud.set_lock({**PHONE_LOCK, "until": until, "version": 3} if phone_locked_first else None, apply_relays=False)
    with running(daemon):
        # Before the app's first sign-in, a local process names the phone's id.
        sign_in(daemon.data_dir, cloud, device="phone-1", signed=signed)
        assert wait_until(lambda: polls(cloud) >= 1)
        sign_in(daemon.data_dir, cloud)
        assert wait_until(lambda: (daemon.data_dir / "app_device_id").exists())
        assert (daemon.data_dir / "app_device_id").read_text() == kept
        cloud.set_lock({**PHONE_LOCK, "until": until})
        version = 3 if phone_locked_first else 5
        record = f'locked v{version} until Some("{until}")'
        assert wait_until(lambda: events(daemon.data_dir, "cloud_lock")[-1:] == [record]), events(daemon.data_dir, "cloud_lock")
        assert wait_until(lambda: state(daemon.data_dir).get("cloud_version") == 5), state(daemon.data_dir)
        if kept == APP_DEVICE:
            beats = len(sent(cloud, "POST", "/lock/heartbeat"))
            assert wait_until(lambda: len(sent(cloud, "POST", "/lock/heartbeat")) > beats)
            assert json.loads(sent(cloud, "POST", "/lock/heartbeat")[-1]["body"])["deviceId"] == APP_DEVICE
    applied = state(daemon.data_dir)
    assert (applied["cloud_locked"], applied["cloud_until"]) == (True, until), applied


def test_this_computers_own_account_wide_lock_coming_back_is_still_its_own(daemon, cloud):
    with running(daemon):
        sign_in(daemon.data_dir, cloud)
        assert wait_until(lambda: (daemon.data_dir / "app_device_id").exists())
        reply = ask(daemon.data_dir, {"type": "apply_block", "targets": [{"kind": "tradovate"}, {"kind": "ninja_trader"}]},
                    token=False)
        assert reply["type"] == "status", reply
        assert wait_until(lambda: cloud.lock_document().get("sourceDevice") == APP_DEVICE)
        # Shown: the relay is no longer owed, and this computer's own lock is
        # not taken again as another device's.
        assert wait_until(lambda: state(daemon.data_dir).get("cloud_relays_owed") == {}), state(daemon.data_dir)
        polled = polls(cloud)
        assert wait_until(lambda: polls(cloud) >= polled + 2)
        assert state(daemon.data_dir)["cloud_locked"] is False


PENDING_FOR_OPEN = "tradovate: cloud lock pending because exposure is not confirmed flat"


def tradovate_group(data_dir):
    return state(data_dir).get("groups", {}).get("tradovate", {})


def broker_with_an_open_position(daemon, broker):
    store_password_session(daemon.data_dir, "alice")
    script_losing_session(broker, [])
    broker.route("live", "GET", "/position/list", {"json": [{"accountId": 7, "contractId": 3, "netPos": 1}]})
    return {"VELBROOK_TEST_BROKER_URL": broker.url, "VELBROOK_TEST_POLL_SECONDS": "1"}


@pytest.mark.parametrize("first_device", [APP_DEVICE, "phone-1"], ids=["the-apps-id", "the-phones-id-kept-first"])
def test_the_phones_group_lock_waits_for_flat_whatever_id_a_sign_in_named(daemon, cloud, broker, first_device):
    env = broker_with_an_open_position(daemon, broker)
    with running(daemon, env=env):
        # Before the app's first sign-in, a local process may name the phone's id.
        sign_in(daemon.data_dir, cloud, device=first_device)
        assert wait_until(lambda: (daemon.data_dir / "app_device_id").exists())
        sign_in(daemon.data_dir, cloud)
        cloud.set_lock({"locked": False, "version": 5, "groupLocks": [
            {"group": "tradovate", "locked": True, "version": 5, "until": rfc3339(3600), "reason": "Locked from the phone",
             "sourceDevice": "phone-1"}]}, apply_relays=False)
        assert wait_until(lambda: PENDING_FOR_OPEN in events(daemon.data_dir, "flatten"))
        assert tradovate_group(daemon.data_dir).get("group_cloud_locked") is not True, state(daemon.data_dir)

        broker.route("live", "GET", "/position/list", {"json": []})
        assert wait_until(lambda: tradovate_group(daemon.data_dir).get("group_cloud_locked") is True), state(daemon.data_dir)
    assert (daemon.data_dir / "app_device_id").read_text() == first_device


def test_this_computers_own_group_lock_coming_back_needs_no_flat_check(daemon, cloud, broker):
    env = broker_with_an_open_position(daemon, broker)
    with running(daemon, env=env):
        sign_in(daemon.data_dir, cloud)
        assert wait_until(lambda: (daemon.data_dir / "app_device_id").exists())
        # A manual block holds at once, open position or not, and is relayed.
        reply = ask(daemon.data_dir, {"type": "apply_block", "targets": [{"kind": "tradovate"}]}, token=False)
        assert reply["type"] == "status", reply
        assert wait_until(lambda: state(daemon.data_dir).get("cloud_relays_owed") == {}), state(daemon.data_dir)
        [shown] = cloud.lock_document()["groupLocks"]
        assert shown["sourceDevice"] == APP_DEVICE
        # Coming back, it is this computer's own: taken, as shown and as
        # acknowledged, with no wait for the position to close.
        polled = polls(cloud)
        assert wait_until(lambda: polls(cloud) >= polled + 3)
        assert wait_until(lambda: state(daemon.data_dir).get("cloud_versions", {}).get("user-1") == shown["version"]), \
            state(daemon.data_dir)
    assert PENDING_FOR_OPEN not in events(daemon.data_dir, "flatten")
    assert tradovate_group(daemon.data_dir).get("breach_key") == "manual"
