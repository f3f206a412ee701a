"""A trade's result is the trade's: its fills' prices tell it whatever the
realized result shows first (a fee read before it, a fee posted polls
later), the broker's week figure tells an ended day's loss a deposit read
with it hides, and in a session listing two accounts a round trip counts
for the account whose realized result moved with it. Each beside the
sequence that must still count. The real service on the fake clock with the
strict fake broker."""

import pytest

from broker import FakeBroker
from polling import wait_until
from test_locks_take_hold import LOGINS
from test_loss_figures import cooldown_end, group_lock
from test_trades_and_weeks import (BEFORE_THE_BOUNDARY, fill, lock_key, restart_next_day, show, start, stored_account,
                                   wait_cycles)

# The trading day that starts at 17:00 US Eastern on Wednesday 16 December 2026.
NEW_DAY_START = 1797458400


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


@pytest.mark.parametrize("deposit", [100, 0], ids=["a deposit of 100 read with it", "control: no cash moved"])
def test_a_loss_read_after_17_00_with_a_deposit_is_the_brokers_week_loss(daemon, broker, deposit):
    run = start(daemon, broker, {"active": True, "cooldown_minutes": 30}, fake_time=BEFORE_THE_BOUNDARY)
    try:
        fills = [{**fill(0, "Buy", 1, 100.0), "timestamp": "2026-12-16T21:57:00Z"}]
        show(broker, {7: {"week_realized": 0}}, fills, [(7, 1, 1)])
        wait_cycles(broker)
        # Closed at a loss of 100 at 16:59:59 while the computer is off, first
        # read the next day beside the deposit.
        run = restart_next_day(daemon, broker, run, {7: {"balance": 9900 + deposit, "week_realized": -100}})
        assert wait_until(lambda: cooldown_end(daemon) is not None), stored_account(daemon)
        assert stored_account(daemon)["loss_streak"] == 1
    finally:
        run.stop()


@pytest.mark.parametrize("accounts", [(7, 8), (7,)], ids=["a session listing two accounts", "control: one account"])
def test_each_losing_round_trip_beside_a_held_lot_counts_for_the_account_whose_result_moved(daemon, broker, accounts):
    run = start(daemon, broker, {"active": True, "cooldown_minutes": 30, "max_consecutive_losses": 3},
                accounts=accounts)
    others = {account: {} for account in accounts if account != 7}
    try:
        fills = [fill(0, "Buy", 1, 100.0)]
        show(broker, {7: {}, **others}, fills, [(7, 1, 1)])
        wait_cycles(broker)
        for trade in range(3):
            # Opened and closed on contract 2 between two polls.
            fills += [fill(2 * trade + 1, "Buy", 1, 50.0, contract=2), fill(2 * trade + 2, "Sell", 1, 49.0, contract=2)]
            realized = -10 * (trade + 1)
            show(broker, {7: {"balance": 10000 + realized, "realized": realized}, **others}, fills, [(7, 1, 1)])
            assert wait_until(lambda: stored_account(daemon).get("loss_streak") == trade + 1), stored_account(daemon)
            if trade == 0:
                assert cooldown_end(daemon) is not None
            wait_cycles(broker, 3)
            assert stored_account(daemon)["loss_streak"] == trade + 1, "counted once"
        for other in others:
            assert stored_account(daemon, f"live/{other}").get("loss_streak", 0) == 0, "not the other account's"
        # The breach waits for flat.
        fills += [fill(7, "Sell", 1, 100.0)]
        show(broker, {7: {"balance": 9970, "realized": -30}, **others}, fills)
        assert wait_until(lambda: lock_key(daemon) == "max_consecutive_losses"), group_lock(daemon, "tradovate")
    finally:
        run.stop()


@pytest.mark.parametrize("accounts", [(7, 8), (7,)], ids=["a session listing two accounts", "control: one account"])
def test_a_losing_round_trip_beside_a_lot_held_over_17_00_keeps_its_cooldown(daemon, broker, accounts):
    run = start(daemon, broker, {"active": True, "cooldown_minutes": 30}, accounts=accounts,
                fake_time=BEFORE_THE_BOUNDARY)
    others = {account: {} for account in accounts if account != 7}
    try:
        fills = [{**fill(0, "Buy", 1, 100.0), "timestamp": "2026-12-16T21:58:01Z"}]
        show(broker, {7: {}, **others}, fills, [(7, 1, 1)])
        wait_cycles(broker)
        # A losing trip of contract 2 between two polls, the lot held on.
        fills += [{**fill(1, "Buy", 1, 50.0, contract=2), "timestamp": "2026-12-16T21:58:30Z"},
                  {**fill(2, "Sell", 1, 49.0, contract=2), "timestamp": "2026-12-16T21:58:40Z"}]
        show(broker, {7: {"balance": 9990, "realized": -10}, **others}, fills, [(7, 1, 1)])
        assert wait_until(lambda: cooldown_end(daemon) is not None), stored_account(daemon)
        # Past 17:00 the new day's answers: the day's realized result and
        # fills start afresh, the lot still held.
        assert wait_until(lambda: stored_account(daemon).get("last_day") == NEW_DAY_START, 200), stored_account(daemon)
        show(broker, {7: {"balance": 9990}, **others}, [], [(7, 1, 1)])
        wait_cycles(broker, 3)
        assert stored_account(daemon)["loss_streak"] == 1, "counted once"
        # The cooldown waits for the held lot to close, its end moving on.
        assert cooldown_end(daemon) is not None
    finally:
        run.stop()
