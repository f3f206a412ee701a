"""The publish of a new OAuth broker connection to the cloud, end to end: a
stored session still local_pending, a cloud sign-in over the pipe, and what
each answer of the (fake) cloud leaves behind."""

import json

import pytest

import program_output
from broker import FakeBroker
from cloud import FakeCloud, access_token
from pipe_client import PipeClient, wait_for_pipe
from polling import wait_until
from stored_sessions import OAUTH_KEY, OAUTH_TOKEN, store_oauth_session

NOTICE_A = ("Velbrook cannot move this broker account to this login yet. Sign in with the Velbrook login that first "
            "connected it, or contact support.")


def read_json(path):
    return json.loads(path.read_text()) if path.exists() else None


def ask(data_dir, request):
    request["token"] = (data_dir / "ipc_token").read_text()
    with PipeClient(data_dir) as client:
        return json.loads(client.request(json.dumps(request).encode()))


def publishes(cloud):
    """The publishes to the device-connection record (the lock poll and the connection sync's reads ask the same cloud)."""
    return [r for r in cloud.requests() if (r["method"], r["path"]) == ("PUT", "/device-connections")]


@pytest.fixture
def fakes():
    with FakeBroker() as broker, FakeCloud() as cloud:
        for path in ("/account/list", "/fill/list", "/position/list"):
            broker.route("live", "GET", path, {"json": []})
        yield broker, cloud


def run_publish(daemon, fakes, answer, settled, more_cycles=0, log_line=None):
    """Runs the service signed in until `settled` (and `log_line` is logged);
    returns the cloud's publishes, the feed and the service's log."""
    broker, cloud = fakes
    store_oauth_session(daemon.data_dir, "local_pending", None)
    cloud.route("PUT", "/device-connections", answer)
    proc = daemon.start("--console", env={"VELBROOK_TEST_BROKER_URL": broker.url, "VELBROOK_TEST_POLL_SECONDS": "1"})
    try:
        wait_for_pipe(daemon.data_dir)
        reply = ask(daemon.data_dir, {"type": "set_cloud_auth", "api_base_url": cloud.url, "jwt": access_token("user-1"),
                                      "user_id": "user-1", "device_id": "dev-1"})
        assert reply["type"] != "error", reply
        assert wait_until(lambda: settled(daemon.data_dir, cloud))
        cycles = len([r for r in broker.requests() if r["path"] == "/account/list"])
        assert wait_until(lambda: len([r for r in broker.requests() if r["path"] == "/account/list"]) >= cycles + more_cycles)
        feed = ask(daemon.data_dir, {"type": "get_feed"})
        if log_line is not None:
            program_output.wait_for_log(proc, log_line)
    finally:
        _, _, err = daemon.stop(proc)
    return publishes(cloud), feed, err


def published(data_dir, cloud):
    return (read_json(data_dir / "session.json") or {}).get(OAUTH_KEY, {}).get("origin") == "confirmed"


def removed(data_dir, cloud):
    return bool(publishes(cloud)) and OAUTH_KEY not in (read_json(data_dir / "session.json") or {})


def generation(data_dir):
    return read_json(data_dir / "sync_state.json")["users"]["user-1"]["generations"].get(OAUTH_KEY)


def test_accepted_publish_records_the_generation_and_confirms_the_session(daemon, fakes):
    requests, _, _ = run_publish(daemon, fakes, {"status": 200, "json": {"data": {"generation": 4}}}, published,
                                 more_cycles=2)

    put = requests[0]
    assert put["headers"]["Authorization"] == f"Bearer {access_token('user-1')}"
    assert put["body"] == json.dumps({"access_token": OAUTH_TOKEN, "base_version": 0, "broker": "tradovate",
                                      "demo": False, "login": OAUTH_KEY}, separators=(",", ":"))
    assert wait_until(lambda: generation(daemon.data_dir) == 4)
    stored = read_json(daemon.data_dir / "session.json")[OAUTH_KEY]
    assert stored["owner_user_id"] == "user-1"
    assert len(requests) == 1  # once confirmed, later cycles do not publish again


@pytest.mark.parametrize("answer, line, notice", [
    ({"status": 409, "json": {"code": "stale_generation", "generation": 7}},
     f"[device_sync] publish for {OAUTH_KEY} rejected 409 (deleted upstream, gen 7); dropping stale local connect", None),
    ({"status": 409, "json": {"code": "broker_connection_unavailable"}},
     f"[device_sync] cloud rejected {OAUTH_KEY} with a non-generation conflict; removing the unconfirmed local session", NOTICE_A),
])
def test_refused_publish_removes_the_session(daemon, fakes, answer, line, notice):
    requests, feed, err = run_publish(daemon, fakes, answer, removed, log_line=line)

    assert len(requests) == 1  # a resumed session has no retry
    assert line + "\n" in err
    if notice is not None:
        assert feed["last_error"] == notice
    else:
        assert generation(daemon.data_dir) == 7


def test_session_of_another_cloud_user_is_never_published(daemon, fakes):
    broker, cloud = fakes
    store_oauth_session(daemon.data_dir, "local_pending", "user-2")
    cloud.route("PUT", "/device-connections", {"status": 200, "json": {"data": {"generation": 4}}})
    proc = daemon.start("--console", env={"VELBROOK_TEST_BROKER_URL": broker.url, "VELBROOK_TEST_POLL_SECONDS": "1"})
    try:
        wait_for_pipe(daemon.data_dir)
        ask(daemon.data_dir, {"type": "set_cloud_auth", "api_base_url": cloud.url, "jwt": access_token("user-1"),
                              "user_id": "user-1", "device_id": "dev-1"})
        # Several good cycles pass after the sign-in.
        assert wait_until(lambda: len([r for r in broker.requests() if r["path"] == "/account/list"]) >= 4)
    finally:
        daemon.stop(proc)
    assert publishes(cloud) == []
    stored = read_json(daemon.data_dir / "session.json")[OAUTH_KEY]
    assert (stored["origin"], stored["owner_user_id"]) == ("local_pending", "user-2")
