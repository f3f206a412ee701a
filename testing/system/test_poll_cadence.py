"""The feed poller's cadence: quiet between polls until the network watch
sees another program talk to the broker's API, then a poll soon after."""

import json
import time

from test_feed_poller import broker, script_session, store_password_session  # noqa: F401  (fixture)


def polls(broker):
    return sum(1 for r in broker.requests() if r["path"] == "/cashBalance/getcashbalancesnapshot")


def wait_for_polls(broker, count, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if polls(broker) >= count:
            return True
        time.sleep(0.1)
    return polls(broker) >= count


def test_new_broker_connection_wakes_the_quiet_poller(daemon, broker, tmp_path):
    store_password_session(daemon.data_dir, "alice")
    script_session(broker, 0, [{"json": []}])
    table = tmp_path / "tcp_table.json"
    table.write_text("[]")
    proc = daemon.start("--console", env={
        "VELBROOK_TEST_BROKER_URL": broker.url,
        "VELBROOK_TEST_WATCHED_HOST": "127.0.0.1",
        "VELBROOK_TCP_TABLE": str(table),
    })
    try:
        assert wait_for_polls(broker, 1, 30)
        # Quiet: the next poll would be a minute away.
        time.sleep(5)
        assert polls(broker) == 1
        # A browser opens a connection to the broker's API.
        table.write_text(json.dumps([{"local": "127.0.0.1:50123", "remote": "127.0.0.1:443", "pid": 1,
                                      "sent_bytes": 0}]))
        # Far sooner than the quiet minute (about a second and a half).
        assert wait_for_polls(broker, 2, 20)
    finally:
        daemon.stop(proc)
