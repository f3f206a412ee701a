"""A process that holds read locks on rules.db (and its -shm file, where there
is one) takes no rule set away: over a restart while it holds them the
service answers on the pipe at once, enforces the rule set it last knew,
says in the status that the store could not be read, and reaches the store
once the locks are let go. The first start after an upgrade from a build
that kept the rules in rules.db alone enforces them while another account's
reader holds that file open. The real service on the fake clock with the
strict fake broker."""

import os
import time

import pytest

from other_account import OtherAccountAttempt
from polling import wait_until
from sqlite_locks import ReadLocks
from stored_rules import store_rules
from test_locks_take_hold import (Running, ask, breach_locked, broker, script_accounts,  # noqa: F401  (fixture)
                                  status_shows_lock, store_sessions, tradovate_lock)

UNREAD = "[rules_store] rules.db could not be read; the rule set kept in rules.json is in force until it is, will retry"
REACHED = "[rules_store] rules.db can be read again"


def status(daemon):
    return ask(daemon, {"type": "get_status"})


def stopped(run, holder):
    """The service's log once it and the holder (if any) are ended; it stopped cleanly."""
    if holder is not None:
        holder.release()
    code, _, err = run.stop()
    assert code == 0, err
    return err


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
        assert status_shows_lock(daemon)
        if held:
            holder.release()
            assert wait_until(lambda: status(daemon)["rules_store_unreadable"] is False, 30)
        assert ask(daemon, {"type": "get_rules"})["loss_limit"] == 500
    finally:
        err = stopped(run, holder)
    assert (UNREAD in err, REACHED in err) == (held, held), err


@pytest.mark.skipif(os.geteuid() != 0, reason="another account's reader needs root to start")
@pytest.mark.parametrize("reader", [None, "nobody"], ids=["no_reader", "nobodys_reader"])
def test_the_first_start_after_an_upgrade_enforces_the_rules_a_reader_holds_open(daemon, broker, reader):
    # An earlier build's data folder: the rule set in rules.db alone, which
    # every account could read then, and no copy of it.
    store_rules(daemon.data_dir, {"active": True, "loss_limit": 500})
    os.chmod(daemon.data_dir / "rules.db", 0o644)
    store_sessions(daemon.data_dir, {"alice": "pw"})
    script_accounts(broker, realized=-600)
    holder = None
    if reader is not None:
        holder = OtherAccountAttempt(daemon.data_dir, ["rules.db"], reader)
        assert holder.outcome() == {"rules.db": "opened"}
    run = Running(daemon, broker)
    try:
        assert wait_until(lambda: breach_locked(daemon), 40), tradovate_lock(daemon)
        assert status_shows_lock(daemon)
        # The reader really kept the service from holding the file.
        assert status(daemon)["rules_store_unreadable"] is (reader is not None)
        assert ask(daemon, {"type": "get_rules"})["loss_limit"] == 500
    finally:
        err = stopped(run, holder)
    assert ("its rule set was read beside it" in err) is (reader is not None), err
