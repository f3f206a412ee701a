"""A process that holds read locks on rules.db (and its -shm file, where there
is one) takes no rule set away: over a restart while it holds them the
service answers on the pipe at once, enforces the rule set it last knew,
says in the status that the store could not be read, and reaches the store
once the locks are let go. The real service on the fake clock with the
strict fake broker."""

import time

import pytest

from polling import wait_until
from sqlite_locks import ReadLocks
from test_locks_take_hold import (Running, ask, breach_locked, broker, script_accounts,  # noqa: F401  (fixture)
                                  store_sessions, tradovate_lock)

UNREAD = "[rules_store] rules.db could not be read; the rule set kept in rules.json is in force until it is, will retry"
REACHED = "[rules_store] rules.db can be read again"


def status(daemon):
    return ask(daemon, {"type": "get_status"})


@pytest.mark.parametrize("held", [False, True], ids=["no_holder", "read_locks_held"])
def test_a_loss_past_the_limit_locks_after_a_restart_whatever_holds_rules_db(daemon, broker, held):
    store_sessions(daemon.data_dir, {"alice": "pw"})
    script_accounts(broker, realized=0)
    run = Running(daemon, broker)
    holder = None
    try:
        reply = ask(daemon, {"type": "set_rules", "rules": {"active": True, "loss_limit": 500}, "sync_cloud": False})
        assert reply["type"] == "status", reply
        if held:
            # Takes its locks as soon as it can: while the service runs if
            # the service lets it, else in the stop before the next start.
            holder = ReadLocks(daemon.data_dir / "rules.db")
            time.sleep(1)
        run.stop()
        if held:
            assert holder.wait_held().startswith("held")

        script_accounts(broker, realized=-600)
        # Its pipe answers well before a file's busy wait or rebuild would end.
        run = Running(daemon, broker)
        # Absent from the status of builds before the copy, which read no held store.
        assert status(daemon).get("rules_store_unreadable", False) is held
        assert wait_until(lambda: breach_locked(daemon), 40), tradovate_lock(daemon)
        assert status(daemon)["lock_active"] is True
        if held:
            holder.release()
            assert wait_until(lambda: status(daemon)["rules_store_unreadable"] is False, 30)
        assert ask(daemon, {"type": "get_rules"})["loss_limit"] == 500
    finally:
        if holder is not None:
            holder.release()
        code, _, err = run.stop()
    assert code == 0
    assert (UNREAD in err, REACHED in err) == (held, held), err
