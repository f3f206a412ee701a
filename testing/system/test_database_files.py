"""No other local account can open the service's databases, so none can
take their locks and stall its writes: a process of `nobody` trying
`rules.db`, `events.db` and their log and index files for reading while the
service runs is refused each one, and the breach it tries to stall is
recorded in the event log as usual. The control: the same attempt by the
service's own account opens every one. The real service on the fake clock
with the strict fake broker, a reader of the event log keeping its log and
index in place."""

import os
import sqlite3

import pytest

from conftest import linux_only
from event_log import events
from other_account import OtherAccountAttempt
from polling import wait_until
from test_locks_take_hold import (Running, ask, breach_locked, broker, script_accounts,  # noqa: F401  (fixture)
                                  store_sessions, tradovate_lock)

DATABASE_FILES = ["rules.db", "rules.db-wal", "events.db", "events.db-wal", "events.db-shm"]


@linux_only("the files' modes; the Windows rules are tested at the call")
@pytest.mark.skipif(os.geteuid() != 0, reason="taking another account needs root")
@pytest.mark.parametrize("account", ["own", "nobody"])
def test_another_account_opens_no_database_file_and_the_breach_is_recorded(daemon, broker, account):
    store_sessions(daemon.data_dir, {"alice": "pw"})
    script_accounts(broker, realized=0)
    run = Running(daemon, broker)
    attempt = None
    reader = sqlite3.connect(daemon.data_dir / "events.db", isolation_level=None)
    try:
        reply = ask(daemon, {"type": "set_rules", "rules": {"active": True, "loss_limit": 500}, "sync_cloud": False})
        assert reply["type"] == "status", reply
        # An open read transaction keeps the event log's log and index files.
        reader.execute("BEGIN")
        reader.execute("SELECT count(*) FROM events").fetchone()
        attempt = OtherAccountAttempt(daemon.data_dir, DATABASE_FILES, account)
        seen = attempt.outcome()
        assert seen == {name: "refused" if account == "nobody" else "opened" for name in DATABASE_FILES}

        script_accounts(broker, realized=-600)
        assert wait_until(lambda: breach_locked(daemon), 40), tradovate_lock(daemon)
        assert wait_until(lambda: events(daemon.data_dir, "rule_breach"), 20)
    finally:
        reader.close()
        if attempt is not None:
            attempt.release()
        code, _, err = run.stop()
    assert code == 0, err
    assert "[eventlog] write failed" not in err
