"""The service following the user's cloud account, end to end against the
fake cloud: the catch-up and the event stream, the rule-set push and pull,
the shared record of broker connections and the removals owed to it. Cloud
waits are test-scaled (VELBROOK_TEST_CLOUD_SECONDS=1: a 30-second cycle
takes one second, the 300-second device-sync pass ten)."""

import json
import sqlite3
import time

import pytest

import program_output
from broker import FakeBroker
from cloud import FakeCloud, access_token
from pipe_client import PipeClient, wait_for_pipe
from polling import wait_until
from stored_sessions import OAUTH_KEY, OAUTH_TOKEN, store_oauth_session

USER = "user-1"
CLOUD_RULES = {"active": True, "breach_action": "close_then_block", "loss_limit": 250.0, "profit_target": None,
               "max_trades": 4, "max_contracts": None, "max_contracts_symbol": None, "max_open_positions": None,
               "weekly_loss_limit": None, "weekly_profit_target": None, "max_consecutive_losses": None,
               "psi_below": None, "cooldown_minutes": None, "time_windows": []}
REAUTHORIZE = "Broker authorization expired. Reconnect to restore protection."


def read_json(path):
    return json.loads(path.read_text()) if path.exists() else None


def rules_of(max_trades):
    return {**CLOUD_RULES, "breach_action": "wait_until_flat", "max_trades": max_trades}


class Session:
    """A running service signed in to the fake cloud, with a fake broker for
    the feeds it starts."""

    def __init__(self, daemon, broker, cloud):
        self.daemon, self.broker, self.cloud = daemon, broker, cloud
        self.data_dir = daemon.data_dir
        self.proc = None
        self.err = ""

    def start(self, sign_in=True, cloud_seconds=1):
        env = {"VELBROOK_TEST_BROKER_URL": self.broker.url, "VELBROOK_TEST_POLL_SECONDS": "1",
               "VELBROOK_TEST_CLOUD_SECONDS": str(cloud_seconds)}
        self.proc = self.daemon.start("--console", env=env)
        wait_for_pipe(self.data_dir)
        if sign_in:
            reply = self.ask({"type": "set_cloud_auth", "api_base_url": self.cloud.url + "/", "jwt": access_token(USER),
                              "user_id": USER, "device_id": "dev-1"})
            assert reply["type"] != "error", reply
        return self

    def stop(self):
        if self.proc is not None:
            _, _, self.err = self.daemon.stop(self.proc)
            self.proc = None
        return self.err

    def ask(self, request):
        request["token"] = (self.data_dir / "ipc_token").read_text()
        with PipeClient(self.data_dir) as client:
            return json.loads(client.request(json.dumps(request).encode()))

    def calls(self, method, path):
        return [r for r in self.cloud.requests() if (r["method"], r["path"]) == (method, path)]

    def wait_for_calls(self, method, path, count):
        assert wait_until(lambda: len(self.calls(method, path)) >= count), f"{method} {path} x{count}"
        return self.calls(method, path)

    def stream_open(self):
        # Generous: a stream reopens after its back-off, late on a loaded machine under Wine.
        assert wait_until(lambda: self.cloud.open_event_streams() == 1, timeout=90)

    def event(self, kind):
        self.stream_open()
        self.cloud.push_event(f'data: {{"kind":"{kind}"}}\n\n')

    def user_state(self):
        return (read_json(self.data_dir / "sync_state.json") or {}).get("users", {}).get(USER, {})

    def sessions(self):
        return read_json(self.data_dir / "session.json") or {}


@pytest.fixture
def session(daemon):
    with FakeBroker() as broker, FakeCloud() as cloud:
        for path in ("/account/list", "/fill/list", "/position/list"):
            broker.route("live", "GET", path, {"json": []})
        cloud.route("GET", "/device-connections", {"json": {"data": {"connections": []}}})
        cloud.route("GET", "/device-rules", {"json": {"data": {"rules": None, "version": 3}}})
        run = Session(daemon, broker, cloud)
        try:
            yield run
        finally:
            run.stop()


def stored_rules(data_dir):
    with sqlite3.connect(data_dir / "rules.db") as db:
        text, owner = db.execute("SELECT json, owner FROM rule_config WHERE id = 1").fetchone()
    return json.loads(text), owner


# --- Catch-up and event stream -----------------------------------------------


def test_sign_in_catches_up_then_opens_the_event_stream(session):
    session.start(sign_in=False)
    signed_in = time.monotonic()
    session.ask({"type": "set_cloud_auth", "api_base_url": session.cloud.url + "//", "jwt": access_token(USER),
                 "user_id": USER, "device_id": "dev-1"})
    session.wait_for_calls("GET", "/events", 1)
    assert time.monotonic() - signed_in < 2.5

    order = [(r["method"], r["path"]) for r in session.cloud.requests()]
    before_stream = order[:order.index(("GET", "/events"))]
    # The lock poll fetches the document on its own as well: the catch-up's
    # fetch is one that follows the rule-set pull.
    hydrate, pull = before_stream.index(("GET", "/device-connections")), before_stream.index(("GET", "/device-rules"))
    fetches = [i for i, call in enumerate(before_stream) if call == ("GET", "/lock")]
    assert hydrate < pull < max(fetches, default=-1), order
    stream = session.calls("GET", "/events")[0]
    assert stream["headers"]["Accept"] == "text/event-stream"
    assert stream["headers"]["Authorization"] == f"Bearer {access_token(USER)}"


def test_failed_connections_back_off_and_each_attempt_catches_up_first(session):
    # Three refusals, a stream the cloud ends cleanly, then a refusal again:
    # the clean end sets the delay back.
    session.cloud.event_openings({"status": 503}, {"status": 503}, {"status": 503}, {"status": 200, "close": True},
                                 {"status": 503}, {"status": 200})
    session.start()
    session.wait_for_calls("GET", "/events", 6)
    session.stream_open()
    program_output.wait_for_log(session.proc, lambda line: line.startswith("[events] stream ended"), 4)
    err = session.stop()

    ended = [line for line in err.splitlines() if line.startswith("[events] stream ended")]
    assert ended == [f"[events] stream ended: status 503 Service Unavailable; reconnecting in {s}s"
                     for s in (3, 6, 12, 3)]
    order = [r["path"] for r in session.cloud.requests()]
    streams = [i for i, path in enumerate(order) if path == "/events"]
    for before, after in zip(streams, streams[1:]):
        assert {"/device-connections", "/device-rules", "/lock"} <= set(order[before + 1:after]), order


def test_unknown_kinds_are_logged_and_skipped(session):
    session.start()
    session.stream_open()
    session.cloud.push_event('data: {"kind":"recommendations"}\n\ndata:{}\n: comment\nevent: lock\n'
                             'data: not json\nDATA: {"kind":"x"}\n')
    session.cloud.push_event('data: {"kind":"rules"}\n')
    session.wait_for_calls("GET", "/device-rules", 2)
    program_output.wait_for_log(session.proc, "[events] ignoring", 2)
    err = session.stop()

    ignored = [line for line in err.splitlines() if line.startswith("[events] ignoring")]
    assert ignored == ["[events] ignoring unknown event kind: recommendations", "[events] ignoring unknown event kind: "]


def test_a_line_without_end_ends_the_stream(session):
    session.cloud.event_openings({"status": 200, "body": 'data: {"kind":"connections"}\n', "fill": 1_100_000},
                                 {"status": 200})
    session.start()
    session.wait_for_calls("GET", "/events", 2)
    program_output.wait_for_log(session.proc, "[events] stream ended: event line longer")
    err = session.stop()

    assert "[events] stream ended: event line longer than 1048576 bytes; reconnecting in 3s\n" in err
    # The complete line before it was still handled: a hydrate of its own
    # between the catch-ups.
    order = [r["path"] for r in session.cloud.requests()]
    first, second = [i for i, path in enumerate(order) if path == "/events"][:2]
    assert order[first + 1:second].count("/device-connections") == 2, order


# --- Rule set -----------------------------------------------------------------

# The push tests run a 30-second cycle in three: the device-sync pass, which
# pushes and pulls on its own, is then 30 s away and does not cut in.
PUSH_CLOUD_SECONDS = 3


def cloud_rules_become(session, version):
    """The cloud now answers a pull with the version a push leads to, as the
    real one would, so that a later pull keeps the outcome."""
    session.cloud.route("GET", "/device-rules", {"json": {"data": {"rules": None, "version": version}}})


def test_rules_event_pulls_the_cloud_rule_set(session):
    session.start()
    session.stream_open()
    assert session.user_state()["rules_version"] == 3
    session.cloud.route("GET", "/device-rules", {"json": {"data": {"rules": CLOUD_RULES, "version": 7}}})
    session.event("rules")
    assert wait_until(lambda: session.user_state().get("rules_version") == 7)

    rules = session.ask({"type": "get_rules"})
    assert {k: rules[k] for k in CLOUD_RULES} == CLOUD_RULES
    pulls = session.calls("GET", "/device-rules")
    assert pulls[-1]["headers"]["Authorization"] == f"Bearer {access_token(USER)}"
    session.stop()  # the running service holds rules.db
    assert stored_rules(session.data_dir) == (CLOUD_RULES, USER)


@pytest.mark.parametrize("answer, version, in_force, line", [
    ({"status": 200, "json": {"data": {"version": 4}}}, 4, 2, None),
    ({"status": 409, "json": {"version": 9, "rules": CLOUD_RULES}}, 9, 4,
     "[rules_sync] push rejected 409 (newer edit exists, version 9); adopting server rules and dropping local edit"),
    ({"status": 409, "body": "not json"}, 3, 2,
     "[rules_sync] push rejected 409 (newer edit exists, version 3); adopting server rules and dropping local edit"),
])
def test_set_rules_pushes_the_edit(session, answer, version, in_force, line):
    session.cloud.route("PUT", "/device-rules", answer)
    session.start(cloud_seconds=PUSH_CLOUD_SECONDS)
    session.stream_open()
    cloud_rules_become(session, version)
    reply = session.ask({"type": "set_rules", "rules": rules_of(2), "sync_cloud": True})
    assert reply["type"] != "error", reply
    push = session.wait_for_calls("PUT", "/device-rules", 1)[0]
    assert wait_until(lambda: "pending_rules_push" in session.user_state()
                      and session.user_state()["pending_rules_push"] is None)
    if line:
        program_output.wait_for_log(session.proc, line)
    err = session.stop()

    assert push["body"] == json.dumps({"base_version": 3, "rules": rules_of(2)}, separators=(",", ":"), sort_keys=True)
    assert push["headers"]["Content-Type"] == "application/json"
    assert session.user_state()["rules_version"] == version
    assert stored_rules(session.data_dir)[0]["max_trades"] == in_force
    if line:
        assert line + "\n" in err


def test_a_looser_edit_reaches_the_cloud_as_the_rule_set_in_force(session):
    # Anyone who can reach the pipe could send it; the cloud's copy comes back with the next pull.
    session.cloud.route("PUT", "/device-rules", {"status": 200, "json": {"data": {"version": 4}}})
    session.start(cloud_seconds=PUSH_CLOUD_SECONDS)
    session.stream_open()
    cloud_rules_become(session, 4)
    session.ask({"type": "set_rules", "rules": CLOUD_RULES, "sync_cloud": False})
    looser = {**CLOUD_RULES, "loss_limit": None, "max_trades": 40}
    session.ask({"type": "set_rules", "rules": looser, "sync_cloud": True})
    push = session.wait_for_calls("PUT", "/device-rules", 1)[0]
    session.stop()

    assert json.loads(push["body"]) == {"base_version": 3, "rules": CLOUD_RULES}


def test_refused_push_stays_pending_and_is_sent_again(session):
    session.cloud.route("PUT", "/device-rules", {"status": 500}, {"status": 200, "json": {"data": {"version": 4}}})
    session.start(cloud_seconds=PUSH_CLOUD_SECONDS)
    session.stream_open()
    cloud_rules_become(session, 4)
    session.ask({"type": "set_rules", "rules": rules_of(2), "sync_cloud": True})
    session.wait_for_calls("PUT", "/device-rules", 1)
    assert session.user_state()["pending_rules_push"]["max_trades"] == 2
    session.event("rules")  # a pull with a push pending pushes instead
    session.wait_for_calls("PUT", "/device-rules", 2)
    assert wait_until(lambda: session.user_state().get("pending_rules_push", 0) is None)
    program_output.wait_for_log(session.proc, "[rules_sync] push rejected (status 500")
    err = session.stop()

    assert "[rules_sync] push rejected (status 500 Internal Server Error); will retry\n" in err
    rule_calls = [r["method"] for r in session.cloud.requests() if r["path"] == "/device-rules"]
    first_push = rule_calls.index("PUT")
    assert rule_calls[first_push:first_push + 2] == ["PUT", "PUT"], rule_calls  # no pull before the retry
    assert session.user_state()["rules_version"] == 4


def test_edit_recorded_while_a_push_is_under_way_is_kept_and_pushed_next(session):
    # The first push is answered late; the second edit's own push fails
    # meanwhile, so only the late answer could clear it.
    session.cloud.route("PUT", "/device-rules", {"status": 200, "json": {"data": {"version": 4}}, "delay": 1.5},
                        {"status": 500}, {"status": 200, "json": {"data": {"version": 5}}})
    session.start(cloud_seconds=PUSH_CLOUD_SECONDS)
    session.stream_open()
    cloud_rules_become(session, 5)
    session.ask({"type": "set_rules", "rules": rules_of(3), "sync_cloud": True})
    session.wait_for_calls("PUT", "/device-rules", 1)
    session.ask({"type": "set_rules", "rules": rules_of(2), "sync_cloud": True})
    session.wait_for_calls("PUT", "/device-rules", 2)
    assert wait_until(lambda: session.user_state().get("rules_version") == 4)  # the late answer
    assert session.user_state()["pending_rules_push"]["max_trades"] == 2

    session.event("rules")
    pushes = session.wait_for_calls("PUT", "/device-rules", 3)
    assert wait_until(lambda: session.user_state().get("pending_rules_push", 0) is None)
    assert json.loads(pushes[2]["body"]) == {"base_version": 4, "rules": rules_of(2)}
    assert session.user_state()["rules_version"] == 5


# --- Shared broker connections ------------------------------------------------


def test_connections_event_adopts_a_shared_connection_and_drops_it_when_it_leaves(session):
    session.start()
    session.stream_open()
    shared = {"login": OAUTH_KEY, "accessToken": OAUTH_TOKEN, "demo": False, "generation": 5,
              "health_status": "degraded", "reauthorization_required": True}
    session.cloud.route("GET", "/device-connections", {"json": {"data": {"connections": [shared]}}})
    session.event("connections")
    assert wait_until(lambda: OAUTH_KEY in session.sessions())
    stored = session.sessions()[OAUTH_KEY]
    assert (stored["origin"], stored["owner_user_id"]) == ("adopted", USER)
    assert OAUTH_TOKEN not in (session.data_dir / "session.json").read_text()  # sealed at rest
    assert session.user_state()["generations"][OAUTH_KEY] == 5
    assert wait_until(lambda: session.ask({"type": "get_feed"}).get("last_error") == REAUTHORIZE)

    session.cloud.route("GET", "/device-connections", {"json": {"data": {"connections": [],
                                                                         "deleted": [{"login": OAUTH_KEY, "generation": 6}]}}})
    session.event("connections")
    assert wait_until(lambda: OAUTH_KEY not in session.sessions())
    program_output.wait_for_log(session.proc, f"[device_sync] dropping {OAUTH_KEY}")
    err = session.stop()

    assert f"[device_sync] adopting cloud connection {OAUTH_KEY}\n" in err
    assert f"[device_sync] dropping {OAUTH_KEY} (left the shared record)\n" in err
    assert session.user_state()["generations"][OAUTH_KEY] == 6


def test_hydrate_refreshes_a_changed_token_and_keeps_the_origin(session):
    store_oauth_session(session.data_dir, "confirmed", USER)
    new_token = OAUTH_TOKEN + "2"
    session.cloud.route("GET", "/device-connections",
                        {"json": {"data": {"connections": [{"login": OAUTH_KEY, "access_token": new_token, "generation": 2}]}}})
    session.start()
    session.stream_open()
    program_output.wait_for_log(session.proc, f"[device_sync] refreshing {OAUTH_KEY}")
    err = session.stop()

    assert f"[device_sync] refreshing {OAUTH_KEY} token from cloud\n" in err
    assert session.sessions()[OAUTH_KEY]["origin"] == "confirmed"
    assert new_token not in (session.data_dir / "session.json").read_text()


def removal_owed(session):
    return OAUTH_KEY in session.user_state().get("pending_deletes", [])


@pytest.mark.parametrize("answers, line", [
    ([{"status": 500}, {"status": 200, "json": {"data": {"generation": 9}}}],
     "[device_sync] remove rejected (status 500 Internal Server Error); will retry"),
    # The record no longer holds what its removal found missing.
    ([{"status": 404, "reroute": [{"method": "GET", "path": "/device-connections",
                                   "answers": [{"json": {"data": {"connections": []}}}]}]}], None),
])
def test_disconnect_removes_the_connection_from_the_record(session, answers, line):
    store_oauth_session(session.data_dir, "confirmed", USER)
    record = {"json": {"data": {"connections": [{"login": OAUTH_KEY, "access_token": OAUTH_TOKEN, "generation": 8}]}}}
    session.cloud.route("GET", "/device-connections", record)
    session.cloud.route("DELETE", "/device-connections", *answers)
    session.start()
    session.stream_open()
    session.ask({"type": "disconnect", "login": OAUTH_KEY})
    delete = session.wait_for_calls("DELETE", "/device-connections", 1)[0]
    assert (delete["query"], delete["body"]) == ("login=tradovate%2Fu42%2Flive", "")
    assert delete["headers"]["Authorization"] == f"Bearer {access_token(USER)}"
    if line:
        assert wait_until(lambda: removal_owed(session))
        # Still in the record, but removed here: not adopted again.
        session.event("connections")
        session.wait_for_calls("GET", "/device-connections", 2)
        session.cloud.route("GET", "/device-connections",
                            {"json": {"data": {"deleted": [{"login": OAUTH_KEY, "generation": 9}]}}})
        # The next device-sync pass sends the removal again.
        session.wait_for_calls("DELETE", "/device-connections", 2)
        assert wait_until(lambda: session.user_state().get("generations", {}).get(OAUTH_KEY) == 9)
    assert wait_until(lambda: not removal_owed(session))
    if line:
        program_output.wait_for_log(session.proc, line)
    err = session.stop()

    assert OAUTH_KEY not in session.sessions()
    assert "adopting" not in err
    if line:
        assert err.count(line + "\n") == 1


# --- Lock events --------------------------------------------------------------


def test_lock_event_whose_fetch_fails_is_logged(session):
    session.cloud.route("GET", "/lock", {"status": 500})
    session.start()
    session.stream_open()  # after the catch-up's own failed fetch
    session.event("lock")
    session.cloud.push_event('data: {"kind":"rules"}\n')  # handled once the lock event has ended
    session.wait_for_calls("GET", "/device-rules", 2)
    program_output.wait_for_log(session.proc, "[cloud_lock] event sync failed", 2)
    err = session.stop()

    assert err.count("[cloud_lock] event sync failed: status 500 Internal Server Error\n") == 2


def test_lock_event_applies_a_lock_set_on_another_device(session):
    # Standard intervals: the lock poll's next cycle is 30 s away, so only
    # the event can bring the lock in time. A keep-alive every second: Wine's
    # HTTP client hands a chunk of the stream over only once the next one
    # begins.
    session.cloud.event_openings({"status": 200, "keepalive": 1})
    session.start(cloud_seconds=30)
    session.stream_open()
    until = time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(time.time() + 3600))
    session.cloud.set_lock({"locked": True, "until": until, "reason": "Manual lock", "sourceDevice": "dev-2",
                            "version": 4})
    session.event("lock")
    assert wait_until(lambda: (read_json(session.data_dir / "state.json") or {}).get("cloud_locked") is True, 10)
    state = read_json(session.data_dir / "state.json")
    assert (state["cloud_version"], state["cloud_until"]) == (4, until)
