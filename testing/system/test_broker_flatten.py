"""The broker checks before a block, end to end: a manual block on a stored
Tradovate session signs in at the (fake) broker, only observes, records the
exposure in the event log and the session's broker-lock file, and never
closes a position."""

import json
import sqlite3

import pytest

from broker import FakeBroker
from pipe_client import PipeClient, wait_for_pipe
from polling import wait_until
from stored_sessions import store_password_session
from test_pipe import recording_tools

MANUAL_BLOCK_UNVERIFIED = "tradovate: manual block proceeding despite unverified flatten (fail-closed)"


def events(data_dir):
    with sqlite3.connect(data_dir / "events.db") as db:
        return db.execute("SELECT kind, detail FROM events ORDER BY id").fetchall()


@pytest.fixture
def broker():
    with FakeBroker() as fake:
        yield fake


def test_manual_block_observes_and_never_liquidates(daemon, broker):
    store_password_session(daemon.data_dir, "alice")
    broker.route("live", "POST", "/auth/accesstokenrequest", {"json": {"accessToken": "TOKEN-1"}})
    broker.route("live", "GET", "/account/list", {"json": [{"id": 7, "name": "A7"}]})
    broker.route("live", "GET", "/position/list", {"json": [
        {"accountId": 7, "contractId": 3, "netPos": -2}, {"accountId": 7, "contractId": 4, "netPos": 1}]})
    broker.route("live", "GET", "/order/list", {"json": [{"accountId": 7, "id": 9, "ordStatus": "Working"}]},
                 query="accountId=7")

    # An earlier check found the session flat.
    lock_path = daemon.data_dir / "broker_lock_tradovate_alice.json"
    lock_path.write_text(json.dumps({"locked": False, "flatten_verified": True, "prior_limits": {}}))

    proc = daemon.start("--console", env={"VELBROOK_TEST_BROKER_URL": broker.url})
    try:
        wait_for_pipe(daemon.data_dir)
        with PipeClient(daemon.data_dir) as client:
            reply = json.loads(client.request(json.dumps({"type": "apply_block", "targets": [{"kind": "tradovate"}]}).encode()))
        # The broker is read after the reply; the read ends with the block's event.
        assert wait_until(lambda: ("flatten", MANUAL_BLOCK_UNVERIFIED) in events(daemon.data_dir))
    finally:
        daemon.stop(proc)

    assert reply["type"] == "status"
    # Answered before the broker is read: the earlier check's "flat" is not shown.
    assert [g["flatten_verified"] for g in reply["brokers"] if g["group"] == "tradovate"] == [False]
    assert ("flatten_failed", "tradovate/alice: observer-only mode found 2 position(s), 3 contract(s) and 1 working "
            "order(s); Velbrook did not modify broker state") in events(daemon.data_dir)
    calls = [(r["method"], r["path"]) for r in broker.requests()]
    assert ("GET", "/position/list") in calls
    assert not any(path in ("/order/liquidateposition", "/order/cancelorder") for _, path in calls)
    token_requests = [r for r in broker.requests() if r["path"] == "/auth/accesstokenrequest"]
    assert json.loads(token_requests[0]["body"]) == {"name": "alice", "password": "pw", "appId": "app",
                                                     "appVersion": "1.0", "cid": 8, "sec": "s", "deviceId": "dev"}
    lock_file = json.loads(lock_path.read_text())
    assert lock_file["flatten_verified"] is False


def test_a_manual_block_leaves_a_ninjatrader_sessions_record_as_it_was(daemon, broker, tmp_path):
    # The service never checks another broker's positions, so the block
    # starts no flatten there and the record keeps the last answer.
    daemon.data_dir.mkdir(parents=True, exist_ok=True)
    creds = {"name": "nina", "password": "pw", "app_id": "app", "app_version": "1.0", "cid": 8, "sec": "s",
             "device_id": "dev", "demo": False}
    (daemon.data_dir / "session.json").write_text(json.dumps({"ninjatrader/nina": {
        "auth": {"kind": "password", "creds": creds, "broker": "ninjatrader"}, "origin": "confirmed",
        "owner_user_id": None}}))
    record = {"locked": False, "flatten_verified": True, "prior_limits": {}}
    lock_path = daemon.data_dir / "broker_lock_ninjatrader_nina.json"
    lock_path.write_text(json.dumps(record))
    exe = tmp_path / "NinjaTrader.exe"
    exe.write_text("stand-in")
    env, _ = recording_tools(tmp_path, exe)

    proc = daemon.start("--console", env={**env, "VELBROOK_TEST_BROKER_URL": broker.url})
    try:
        wait_for_pipe(daemon.data_dir)
        with PipeClient(daemon.data_dir) as client:
            reply = json.loads(client.request(json.dumps({"type": "apply_block", "targets": [{"kind": "ninja_trader"}]}).encode()))
        assert reply["type"] == "status"
        assert [(g["group"], g["breach_locked"], g["flatten_verified"]) for g in reply["brokers"]] == [
            ("ninjatrader", True, True)], reply
        assert json.loads(lock_path.read_text())["flatten_verified"] is True
        with PipeClient(daemon.data_dir) as client:
            status = json.loads(client.request(b'{"type":"get_status"}'))
    finally:
        daemon.stop(proc)
    assert [g["flatten_verified"] for g in status["brokers"]] == [True], status
    assert json.loads(lock_path.read_text())["flatten_verified"] is True
