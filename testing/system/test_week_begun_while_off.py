"""A week that began while the computer was off is measured from the last
reading before it: a lot read at -500 on Friday and at -1500 at the first
reading of the new week has lost 1,000 in the new week, read from the
broker's week figure or told from the balance. The real service on the fake
clock with the strict fake broker."""

import json

import pytest

from broker import FakeBroker
from polling import wait_until
from test_locks_take_hold import LOGINS, Running
from test_trades_and_weeks import MONDAY, lock_key, show, start, stored_account, wait_cycles

# Friday 18 December 2026, 15:00 US Eastern: two hours before the week's end.
FRIDAY = "2026-12-18 20:00:10"
LOT = [(7, 1, 1)]
MONDAYS_WEEK = 202652  # the trading week that ends on Friday 25 December


@pytest.fixture
def broker():
    with FakeBroker() as fake:
        fake.logins("live", LOGINS)
        yield fake


def figures(balance, realized, open_pnl, brokers_week):
    return {"balance": balance, "realized": realized, "open_pnl": open_pnl,
            "week_realized": realized if brokers_week else None}


@pytest.mark.parametrize("brokers_week, limit, locks", [(True, 800, True), (False, 800, True), (True, 1200, False)],
                         ids=["the broker's week figure", "told from the balance",
                              "control: 1,000 lost, not the lot's whole 1,500"])
def test_a_lot_carried_into_a_week_begun_while_off_counts_its_fall_since_the_last_reading(daemon, broker, brokers_week,
                                                                                         limit, locks):
    run = start(daemon, broker, {"active": True, "weekly_loss_limit": limit}, fake_time=FRIDAY, open_lots=LOT,
                open_pnl=-500)
    run.stop()
    # Off over the weekend: a new boot on Monday, the lot at -1500.
    show(broker, {7: figures(10000, 0, -1500, brokers_week)}, open_lots=LOT)
    (daemon.data_dir / "clock.json").unlink(missing_ok=True)
    run = Running(daemon, broker, fake_time=MONDAY)
    try:
        assert wait_until(lambda: stored_account(daemon).get("week_id") == MONDAYS_WEEK), stored_account(daemon)
        show(broker, {7: figures(8500, -1500, 0, brokers_week)})
        if locks:
            assert wait_until(lambda: lock_key(daemon) == "weekly_loss"), stored_account(daemon)
            return
        wait_cycles(broker, 5)
        assert lock_key(daemon) is None, json.dumps(stored_account(daemon))
    finally:
        run.stop()
