"""A trade's result is the trade's: its fills' prices tell it whatever the
realized result shows first (a fee read before it, a fee posted polls
later). Each beside the sequence that must still count. The real service on
the fake clock with the strict fake broker."""

import pytest

from broker import FakeBroker
from polling import wait_until
from test_locks_take_hold import LOGINS
from test_loss_figures import cooldown_end, group_lock
from test_trades_and_weeks import (fill, lock_key, show, start, stored_account, wait_cycles)


@pytest.fixture
def broker():
    with FakeBroker() as fake:
        fake.logins("live", LOGINS)
        yield fake


@pytest.mark.parametrize("exit_price, fee_first, results, counts", [
    (101.0, True, [-4.5, 5.5], False),
    (100.0, False, [0, -4.5], False),
    (99.0, True, [-4.5, -14.5], True),
], ids=["a win whose fee is read first", "a scratch whose fee is posted ten polls later",
        "control: a loss whose fee is read first"])
def test_a_fee_is_no_trades_result(daemon, broker, exit_price, fee_first, results, counts):
    run = start(daemon, broker, {"active": True, "cooldown_minutes": 30, "max_consecutive_losses": 1})
    try:
        fills = [fill(0, "Buy", 1, 100.0)]
        show(broker, {7: {}}, fills, [(7, 1, 1)])
        wait_cycles(broker)
        fills += [fill(1, "Sell", 1, exit_price)]
        first, then = results
        show(broker, {7: {"balance": 10000 + first, "realized": first}}, fills)
        if counts:
            assert wait_until(lambda: lock_key(daemon) == "max_consecutive_losses"), stored_account(daemon)
            assert cooldown_end(daemon) is not None
            return
        wait_cycles(broker, 3 if fee_first else 10)
        show(broker, {7: {"balance": 10000 + then, "realized": then}}, fills)
        assert wait_until(lambda: stored_account(daemon).get("last_realized") == then)
        wait_cycles(broker, 3)
        assert cooldown_end(daemon) is None, stored_account(daemon)
        assert stored_account(daemon)["loss_streak"] == 0
        assert group_lock(daemon, "tradovate") == {}
    finally:
        run.stop()
