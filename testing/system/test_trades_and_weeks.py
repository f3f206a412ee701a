"""What the broker answers that is no trade and no loss of the week, and what
still is: a balance that cannot be read, a fee before the day's first fill,
another account's trades beside this one's, fills listed a poll before their
cash result, a lot held beside the trades, a close the position list shows a
poll before its fill and its cash result, and a deposit while the computer
is off. Each sequence beside the one that must still lock. The real service
on the fake clock with the strict fake broker."""

import json
import time

import pytest

from broker import FakeBroker, cash_snapshot
from polling import wait_until
from stored_rules import store_rules
from conftest import offset_clock_env, write_clock_offset
from test_locks_take_hold import LOGINS, START, START_UNIX, Running, ask, script_accounts, store_sessions
from test_loss_figures import cooldown_end, feed_balances, group_lock

# Thursday 17 December 2026, 10:00:10 US Eastern: the next trading day of
# START, in the same trading week.
NEXT_DAY = "2026-12-17 15:00:10"


@pytest.fixture
def broker():
    with FakeBroker() as fake:
        fake.logins("live", LOGINS)
        yield fake


def fill(second, action, qty, price, contract=1):
    return {"timestamp": f"2026-12-16T15:01:{second:02d}Z", "contractId": contract, "action": action, "qty": qty,
            "price": price}


def answers(accounts, fills=(), open_lots=()):
    """The routes of what the broker answers: each account's cash balance
    ({id: cash_snapshot arguments}), the login's fills and its open lots
    ((account, contract, netPos), ...)."""
    routes = [{"method": "POST", "path": "/cashBalance/getcashbalancesnapshot", "body": {"accountId": account},
               "answers": [{"json": cash_snapshot(**figures)}]} for account, figures in accounts.items()]
    routes.append({"method": "GET", "path": "/fill/list", "answers": [{"json": list(fills)}]})
    routes.append({"method": "GET", "path": "/position/list",
                   "answers": [{"json": [{"accountId": a, "contractId": c, "netPos": n} for a, c, n in open_lots]}]})
    return routes


def show(broker, accounts, fills=(), open_lots=()):
    """What the broker answers from now on (as `answers` takes it)."""
    for route in answers(accounts, fills, open_lots):
        broker.route("live", route["method"], route["path"], *route["answers"], body=route.get("body"))


def show_position_first(broker, before, after):
    """The broker's answers change from `before` to `after` (each as `answers`
    takes it) as its last cash balance is read: a poll reads the fills, then
    each account's cash balance, then the positions, so that poll reads the
    new position beside the fills and cash results from before, and the next
    poll reads all of it."""
    last_cash = answers(*before)[-3]
    changing = {**last_cash["answers"][0], "reroute": answers(*after)}
    broker.route("live", last_cash["method"], last_cash["path"], changing, body=last_cash["body"])


def hold_a_lot(broker, held):
    """Account 7 holds a lot of contract 1 (when `held`) or nothing, read by
    the service; its fills and open lots (as `answers` takes them)."""
    fills = [fill(0, "Buy", 1, 100.0)] if held else []
    held_lots = [(7, 1, 1)] if held else []
    show(broker, {7: {}}, fills, held_lots)
    wait_cycles(broker)
    return fills, held_lots


def wait_cycles(broker, cycles=3):
    """Until the service has read the broker's positions `cycles` more times:
    the last call of a cycle, after every cash balance."""
    def reads():
        return len([r for r in broker.requests() if r["path"] == "/position/list"])
    seen = reads()
    assert wait_until(lambda: reads() >= seen + cycles, 30), "the broker was not polled"


def stored_account(daemon, account="live/7"):
    try:
        return json.loads((daemon.data_dir / "stateful.json").read_text())["accounts"][account]
    except (FileNotFoundError, json.JSONDecodeError, KeyError):
        return {}


def lock_key(daemon):
    return group_lock(daemon, "tradovate").get("breach_key")


def start(daemon, broker, rules, accounts=(7,), fake_time=START, logins=LOGINS, open_lots=(), open_pnl=0,
          clock_offset=None):
    """The service with a session of each login (alice's alone unless given)
    and `rules`, the accounts every session lists at 10,000 with nothing
    realized (and these open lots, each account at this open result), once
    it has read them a few times; with `clock_offset` (a file), on a clock
    from START that `pass_time` moves on."""
    if logins != LOGINS:
        broker.logins("live", logins)
    store_sessions(daemon.data_dir, logins)
    store_rules(daemon.data_dir, rules)
    script_accounts(broker)
    broker.route("live", "GET", "/account/list", {"json": [{"id": a, "name": f"A{a}"} for a in accounts]})
    for account in accounts:
        broker.route("live", "GET", "/order/list", {"json": []}, query=f"accountId={account}")
    show(broker, {a: {"open_pnl": open_pnl} for a in accounts}, open_lots=open_lots)
    if clock_offset:
        write_clock_offset(clock_offset, START_UNIX - time.time())
        run = Running(daemon, broker, fake_time=None, env=offset_clock_env(clock_offset, time_passes=True))
    else:
        run = Running(daemon, broker, fake_time=fake_time)
    listed = [10000.0] * len(accounts) * len(logins)
    assert wait_until(lambda: feed_balances(daemon) == listed), ask(daemon, {"type": "get_feed"})
    wait_cycles(broker)
    return run


def pass_time(clock_offset, seconds):
    """Moves the clocks of a run started with `clock_offset` on by `seconds`,
    its wall clock and its elapsed time both."""
    seen = float(clock_offset.read_text())
    write_clock_offset(clock_offset, seen + seconds)


def restart_next_day(daemon, broker, run, figures, fake_time=NEXT_DAY):
    """Stops the run; the computer is off until the next trading day (a new
    boot: no clock record of the last run to follow on from), when the
    broker answers `figures` (as `show` takes them)."""
    run.stop()
    show(broker, figures)
    (daemon.data_dir / "clock.json").unlink(missing_ok=True)
    return Running(daemon, broker, fake_time=fake_time)


@pytest.mark.parametrize("balance, locks", [(None, False), ("n/a", False), (8900, True)],
                         ids=["null balance", "text balance", "control: a balance 1,100 lower"])
def test_a_balance_that_cannot_be_read_on_the_next_day_is_no_loss_of_the_week(daemon, broker, balance, locks):
    run = start(daemon, broker, {"active": True, "weekly_loss_limit": 1000})
    run = restart_next_day(daemon, broker, run, {7: {"balance": balance}})
    try:
        if locks:
            assert wait_until(lambda: lock_key(daemon) == "weekly_loss"), stored_account(daemon)
            return
        wait_cycles(broker, 5)
        assert lock_key(daemon) is None, stored_account(daemon)
        assert ask(daemon, {"type": "get_status"})["lock_active"] is False
        assert stored_account(daemon)["last_balance"] == 10000.0, "the last balance read stands"
        # The balance reads again, 300 lower with 300 lost today: no cash move.
        show(broker, {7: {"balance": 9700, "realized": -300}})
        assert wait_until(lambda: stored_account(daemon).get("last_balance") == 9700.0)
        assert stored_account(daemon)["week_cash"] == 0
    finally:
        run.stop()


def test_a_fee_before_the_days_first_fill_is_no_trade_and_the_first_trade_counts(daemon, broker):
    run = start(daemon, broker, {"active": True, "cooldown_minutes": 30, "max_consecutive_losses": 1})
    try:
        show(broker, {7: {"balance": 9995.5, "realized": -4.5}})
        assert wait_until(lambda: feed_balances(daemon) == [9995.5])
        wait_cycles(broker, 5)
        assert cooldown_end(daemon) is None
        assert stored_account(daemon)["loss_streak"] == 0
        assert group_lock(daemon, "tradovate") == {}

        # Control: the day's first trade, a loss, counts once and locks.
        opened = [fill(0, "Buy", 1, 100.0)]
        show(broker, {7: {"balance": 9995.5, "realized": -4.5}}, opened, [(7, 1, 1)])
        wait_cycles(broker)
        show(broker, {7: {"balance": 9945.5, "realized": -54.5}}, opened + [fill(1, "Sell", 1, 99.5)])
        assert wait_until(lambda: lock_key(daemon) == "max_consecutive_losses"), stored_account(daemon)
        assert cooldown_end(daemon) is not None
        assert stored_account(daemon)["loss_streak"] == 1
    finally:
        run.stop()


def test_another_accounts_round_trip_closes_none_of_this_accounts_trade(daemon, broker):
    run = start(daemon, broker, {"active": True, "max_consecutive_losses": 2}, accounts=(7, 8))
    try:
        fills = [fill(0, "Buy", 3, 100.0)]
        show(broker, {7: {}, 8: {}}, fills, [(7, 1, 3)])
        wait_cycles(broker)
        # 7 sells one of its three lots; 8 makes a scratch round trip.
        fills += [fill(1, "Sell", 1, 99.9), fill(2, "Buy", 1, 50.0, contract=2), fill(3, "Sell", 1, 50.0, contract=2)]
        show(broker, {7: {"balance": 9990, "realized": -10}, 8: {}}, fills, [(7, 1, 2)])
        wait_cycles(broker)
        fills += [fill(4, "Sell", 2, 99.75)]
        show(broker, {7: {"balance": 9940, "realized": -60}, 8: {}}, fills)
        assert wait_until(lambda: feed_balances(daemon) == [9940.0, 10000.0])
        wait_cycles(broker, 5)
        assert stored_account(daemon)["loss_streak"] == 1, "one losing trade"
        assert lock_key(daemon) is None

        # Control: 7's second losing trade makes two.
        fills += [fill(5, "Buy", 1, 100.0)]
        show(broker, {7: {"balance": 9940, "realized": -60}, 8: {}}, fills, [(7, 1, 1)])
        wait_cycles(broker)
        fills += [fill(6, "Sell", 1, 99.0)]
        show(broker, {7: {"balance": 9890, "realized": -110}, 8: {}}, fills)
        assert wait_until(lambda: lock_key(daemon) == "max_consecutive_losses"), stored_account(daemon)
    finally:
        run.stop()


def test_fills_listed_a_poll_before_their_cash_result_are_one_losing_trade(daemon, broker):
    run = start(daemon, broker, {"active": True, "cooldown_minutes": 30, "max_consecutive_losses": 2})
    try:
        fills = []
        for trade, (before, after) in enumerate([(0, -10), (-10, -30)]):
            fills += [fill(2 * trade, "Buy", 1, 100.0)]
            show(broker, {7: {"balance": 10000 + before, "realized": before}}, fills, [(7, 1, 1)])
            wait_cycles(broker)
            fills += [fill(2 * trade + 1, "Sell", 1, 99.0)]
            show(broker, {7: {"balance": 10000 + before, "realized": before}}, fills)  # the close, no cash result yet
            wait_cycles(broker, 2)
            show(broker, {7: {"balance": 10000 + after, "realized": after}}, fills)
            if trade == 0:
                assert wait_until(lambda: cooldown_end(daemon) is not None), stored_account(daemon)
                wait_cycles(broker, 5)
                assert stored_account(daemon)["loss_streak"] == 1
                # No breach; the cooldown's own lock takes hold at the schedule's next cycle.
                assert lock_key(daemon) in (None, "schedule")
        # Control: the second such trade makes two.
        assert wait_until(lambda: lock_key(daemon) == "max_consecutive_losses"), stored_account(daemon)
    finally:
        run.stop()


@pytest.mark.parametrize("holder", [8, 7], ids=["another account's lot on the contract", "a lot of its own"])
def test_each_trade_beside_a_held_lot_counts(daemon, broker, holder):
    """Beside another account's lot each trade of 7's is a trip from flat to
    flat; on top of a lot of its own they are one trip, counted at flat."""
    own = holder == 7
    run = start(daemon, broker, {"active": True, "cooldown_minutes": 30, "max_consecutive_losses": 3}, accounts=(7, 8))
    try:
        fills = [fill(0, "Buy", 1, 100.0)]
        show(broker, {7: {}, 8: {}}, fills, [(holder, 1, 1)])
        wait_cycles(broker)
        for trade in range(3):
            realized = -10 * trade
            fills += [fill(2 * trade + 1, "Buy", 1, 100.0)]
            lots = [(holder, 1, 2)] if own else [(8, 1, 1), (7, 1, 1)]
            show(broker, {7: {"balance": 10000 + realized, "realized": realized}, 8: {}}, fills, lots)
            wait_cycles(broker)
            fills += [fill(2 * trade + 2, "Sell", 1, 99.0)]
            show(broker, {7: {"balance": 9990 + realized, "realized": realized - 10}, 8: {}}, fills, [(holder, 1, 1)])
            assert wait_until(lambda: stored_account(daemon).get("last_realized") == realized - 10)
            if trade == 0 and not own:
                assert wait_until(lambda: cooldown_end(daemon) is not None), stored_account(daemon)
                wait_cycles(broker, 3)
                assert stored_account(daemon)["loss_streak"] == 1
        if own:
            wait_cycles(broker, 3)
            assert stored_account(daemon)["loss_streak"] == 0, "a lot taken off a held one is no trade"
            assert cooldown_end(daemon) is None
        else:
            assert wait_until(lambda: stored_account(daemon).get("loss_streak") == 3), stored_account(daemon)
        fills += [fill(7, "Sell", 1, 100.0)]
        show(broker, {7: {"balance": 9970, "realized": -30}, 8: {}}, fills)
        if own:
            assert wait_until(lambda: stored_account(daemon).get("loss_streak") == 1), stored_account(daemon)
            assert cooldown_end(daemon) is not None
            wait_cycles(broker, 3)
            assert stored_account(daemon)["loss_streak"] == 1, "one trip, counted once"
            assert lock_key(daemon) in (None, "schedule")
            return
        # Control: the three losing trades lock once the held lot is closed
        # too (until then the breach waits for flat).
        assert wait_until(lambda: lock_key(daemon) == "max_consecutive_losses"), group_lock(daemon, "tradovate")
        assert stored_account(daemon)["loss_streak"] == 3
    finally:
        run.stop()


@pytest.mark.parametrize("polled", [True, False], ids=["each step read by the polls", "scaled in and out between polls"])
def test_scaling_in_and_out_of_one_trip_is_one_trade(daemon, broker, polled):
    run = start(daemon, broker, {"active": True, "cooldown_minutes": 30, "max_consecutive_losses": 2})
    try:
        fills = [fill(0, "Buy", 1, 100.0)]
        show(broker, {7: {}}, fills, [(7, 1, 1)])
        wait_cycles(broker)
        fills += [fill(1, "Buy", 2, 100.0)]
        if polled:
            show(broker, {7: {}}, fills, [(7, 1, 3)])
            wait_cycles(broker)
        fills += [fill(2, "Sell", 2, 99.0)]
        show(broker, {7: {"balance": 9980, "realized": -20}}, fills, [(7, 1, 1)])
        assert wait_until(lambda: stored_account(daemon).get("last_realized") == -20)
        wait_cycles(broker, 3)
        assert cooldown_end(daemon) is None, "the partial exit is no trade"
        assert stored_account(daemon)["loss_streak"] == 0
        # Control: the trip's close to flat is its one losing trade.
        fills += [fill(3, "Sell", 1, 99.0)]
        show(broker, {7: {"balance": 9970, "realized": -30}}, fills)
        assert wait_until(lambda: stored_account(daemon).get("loss_streak") == 1), stored_account(daemon)
        assert cooldown_end(daemon) is not None
        wait_cycles(broker, 3)
        assert stored_account(daemon)["loss_streak"] == 1
        assert lock_key(daemon) in (None, "schedule")
    finally:
        run.stop()


@pytest.mark.parametrize("logins", [{"alice": "pw", "bob": "pw", "carol": "pw"}, LOGINS],
                         ids=["three sessions listing the account", "control: one session"])
def test_each_session_of_an_account_keeps_its_trades_counted(daemon, broker, logins):
    run = start(daemon, broker, {"active": True, "cooldown_minutes": 30, "max_consecutive_losses": 3}, logins=logins)
    try:
        # Trades of contract 2 beside a held lot of contract 1.
        fills = [fill(0, "Buy", 1, 100.0)]
        show(broker, {7: {}}, fills, [(7, 1, 1)])
        wait_cycles(broker)
        for trade in range(3):
            realized = -10 * trade
            fills += [fill(2 * trade + 1, "Buy", 1, 50.0, contract=2)]
            show(broker, {7: {"balance": 10000 + realized, "realized": realized}}, fills, [(7, 1, 1), (7, 2, 1)])
            wait_cycles(broker, 2 * len(logins))
            fills += [fill(2 * trade + 2, "Sell", 1, 49.0, contract=2)]
            show(broker, {7: {"balance": 9990 + realized, "realized": realized - 10}}, fills, [(7, 1, 1)])
            assert wait_until(lambda: stored_account(daemon).get("loss_streak") == trade + 1), stored_account(daemon)
            wait_cycles(broker, 2 * len(logins))
            assert stored_account(daemon)["loss_streak"] == trade + 1, "counted once"
        fills += [fill(7, "Sell", 1, 100.0)]
        show(broker, {7: {"balance": 9970, "realized": -30}}, fills)
        assert wait_until(lambda: lock_key(daemon) == "max_consecutive_losses"), group_lock(daemon, "tradovate")
    finally:
        run.stop()


@pytest.mark.parametrize("held", [True, False], ids=["beside a held lot of another contract", "control: from flat"])
def test_each_round_trip_between_two_polls_counts_when_it_closes(daemon, broker, held):
    run = start(daemon, broker, {"active": True, "cooldown_minutes": 30, "max_consecutive_losses": 3})
    try:
        fills, held_lots = hold_a_lot(broker, held)
        for trade in range(3):
            # Opened and closed on contract 2 between two polls.
            fills += [fill(2 * trade + 1, "Buy", 1, 50.0, contract=2), fill(2 * trade + 2, "Sell", 1, 49.0, contract=2)]
            realized = -10 * (trade + 1)
            show(broker, {7: {"balance": 10000 + realized, "realized": realized}}, fills, held_lots)
            assert wait_until(lambda: stored_account(daemon).get("loss_streak") == trade + 1), stored_account(daemon)
            if trade == 0:
                assert cooldown_end(daemon) is not None
            wait_cycles(broker, 3)
            assert stored_account(daemon)["loss_streak"] == trade + 1, "counted once"
        if held:
            # The breach waits for flat.
            fills += [fill(7, "Sell", 1, 100.0)]
            show(broker, {7: {"balance": 9970, "realized": -30}}, fills)
        assert wait_until(lambda: lock_key(daemon) == "max_consecutive_losses"), group_lock(daemon, "tradovate")
    finally:
        run.stop()


@pytest.mark.parametrize("reversed_at_once", [True, False],
                         ids=["a reversal: one sell of 2", "control: a close, then a short opened"])
def test_a_reversal_closes_one_trip_and_opens_another(daemon, broker, reversed_at_once):
    run = start(daemon, broker, {"active": True, "cooldown_minutes": 30, "max_consecutive_losses": 2})
    try:
        fills = [fill(0, "Buy", 1, 100.0)]
        show(broker, {7: {}}, fills, [(7, 1, 1)])
        wait_cycles(broker)
        if reversed_at_once:
            fills += [fill(1, "Sell", 2, 99.0)]
        else:
            fills += [fill(1, "Sell", 1, 99.0)]
            show(broker, {7: {"balance": 9990, "realized": -10}}, fills)
            wait_cycles(broker)
            fills += [fill(2, "Sell", 1, 99.0)]
        show(broker, {7: {"balance": 9990, "realized": -10}}, fills, [(7, 1, -1)])
        assert wait_until(lambda: stored_account(daemon).get("loss_streak") == 1), stored_account(daemon)
        assert wait_until(lambda: cooldown_end(daemon) is not None)
        cooldown = cooldown_end(daemon)
        wait_cycles(broker, 3)
        assert stored_account(daemon)["loss_streak"] == 1, "counted once"
        # The short bought back at a gain of 15: a winning trade.
        fills += [fill(3, "Buy", 1, 98.0)]
        show(broker, {7: {"balance": 9995, "realized": -5}}, fills)
        assert wait_until(lambda: stored_account(daemon).get("last_realized") == -5)
        wait_cycles(broker, 3)
        assert stored_account(daemon)["loss_streak"] == 0, stored_account(daemon)
        assert cooldown_end(daemon) == cooldown, "no cooldown for a winning trade"
        assert lock_key(daemon) in (None, "schedule")
    finally:
        run.stop()


@pytest.mark.parametrize("late", [170, 0], ids=["its result read 170 s after the close", "control: read at once"])
def test_a_loss_its_fills_tell_counts_at_its_close_and_its_late_result_adds_nothing(daemon, broker, tmp_path, late):
    clock = tmp_path / "clock-offset"
    run = start(daemon, broker, {"active": True, "cooldown_minutes": 30, "max_consecutive_losses": 1}, clock_offset=clock)
    try:
        fills = [fill(0, "Buy", 1, 100.0)]
        show(broker, {7: {}}, fills, [(7, 1, 1)])
        wait_cycles(broker)
        fills += [fill(1, "Sell", 1, 99.0)]
        show(broker, {7: {}}, fills)  # the close, its cash result not read yet
        assert wait_until(lambda: lock_key(daemon) == "max_consecutive_losses"), stored_account(daemon)
        assert stored_account(daemon)["loss_streak"] == 1
        assert cooldown_end(daemon) is not None
        if late:
            pass_time(clock, late)
            wait_cycles(broker, 3)
        show(broker, {7: {"balance": 9990, "realized": -10}}, fills)
        assert wait_until(lambda: stored_account(daemon).get("last_realized") == -10)
        wait_cycles(broker, 3)
        assert stored_account(daemon)["loss_streak"] == 1, "its result is no second trade"
    finally:
        run.stop()


@pytest.mark.parametrize("position_first", [True, False], ids=["the position a poll first", "control: all in one poll"])
@pytest.mark.parametrize("held", [True, False], ids=["beside a held lot", "from flat"])
def test_a_close_the_position_list_shows_first_counts_its_loss_once(daemon, broker, position_first, held):
    run = start(daemon, broker, {"active": True, "cooldown_minutes": 30, "max_consecutive_losses": 3})
    try:
        fills, held_lots = hold_a_lot(broker, held)
        for trade in range(2):
            realized = -10 * trade
            # Beside the held lot of contract 1, trips of contract 2.
            fills += [fill(2 * trade + 1, "Buy", 1, 50.0, contract=2)]
            opened = ({7: {"balance": 10000 + realized, "realized": realized}}, list(fills), held_lots + [(7, 2, 1)])
            show(broker, *opened)
            wait_cycles(broker)
            fills += [fill(2 * trade + 2, "Sell", 1, 49.0, contract=2)]
            closed = ({7: {"balance": 9990 + realized, "realized": realized - 10}}, list(fills), held_lots)
            if position_first:
                show_position_first(broker, opened, closed)
            else:
                show(broker, *closed)
            assert wait_until(lambda: stored_account(daemon).get("loss_streak") == trade + 1), stored_account(daemon)
            if trade == 0:
                assert cooldown_end(daemon) is not None
                wait_cycles(broker, 3)
                assert stored_account(daemon)["loss_streak"] == 1, "counted once"
        assert stored_account(daemon)["last_realized"] == -20
    finally:
        run.stop()


def test_a_loss_hidden_by_a_deposit_while_the_computer_is_off_is_the_brokers_week_loss(daemon, broker):
    run = start(daemon, broker, {"active": True, "weekly_loss_limit": 1000})
    # 2,000 lost after the last reading, 5,000 paid in, the day ended.
    run = restart_next_day(daemon, broker, run, {7: {"balance": 13000, "week_realized": -2000}})
    try:
        assert wait_until(lambda: lock_key(daemon) == "weekly_loss"), stored_account(daemon)
    finally:
        run.stop()


# Wednesday 16 December 2026, 16:58 and 16:59:40 US Eastern: two minutes and
# twenty seconds before the daily boundary.
BEFORE_THE_BOUNDARY = "2026-12-16 21:58:00"
JUST_BEFORE_THE_BOUNDARY = "2026-12-16 21:59:40"


@pytest.mark.parametrize("closed", ["before 17:00", "after 17:00", "before the stop"],
                         ids=["closed while off, before 17:00", "closed while off, after 17:00",
                              "control: closed before the stop"])
def test_a_lot_closed_while_the_computer_is_off_across_17_00_counts_its_loss(daemon, broker, closed):
    run = start(daemon, broker, {"active": True, "cooldown_minutes": 30}, fake_time=BEFORE_THE_BOUNDARY)
    try:
        fills = [{**fill(0, "Buy", 1, 100.0), "timestamp": "2026-12-16T21:57:00Z"}]
        show(broker, {7: {}}, fills, [(7, 1, 1)])
        wait_cycles(broker)
        if closed == "before the stop":
            show(broker, {7: {"balance": 9960, "realized": -40}}, fills + [fill(1, "Sell", 1, 99.6)])
            assert wait_until(lambda: cooldown_end(daemon) is not None), stored_account(daemon)
            return
        # The day the lot closed in tells the broker's realized result of today.
        today = {"balance": 9960, "realized": -40 if closed == "after 17:00" else 0}
        sold = [{**fill(1, "Sell", 1, 99.6), "timestamp": "2026-12-17T14:00:00Z"}] if closed == "after 17:00" else []
        run = restart_next_day(daemon, broker, run, {7: today})
        show(broker, {7: today}, sold)
        assert wait_until(lambda: cooldown_end(daemon) is not None), stored_account(daemon)
        assert stored_account(daemon)["loss_streak"] == 1
    finally:
        run.stop()


@pytest.mark.parametrize("crosses", [True, False], ids=["its result read after 17:00", "control: read before 17:00"])
def test_a_loss_waiting_for_its_result_at_17_00_counts(daemon, broker, crosses):
    run = start(daemon, broker, {"active": True, "cooldown_minutes": 30}, fake_time=JUST_BEFORE_THE_BOUNDARY)
    try:
        fills = [{**fill(0, "Buy", 1, 100.0), "timestamp": "2026-12-16T21:59:00Z"}]
        show(broker, {7: {}}, fills, [(7, 1, 1)])
        wait_cycles(broker)
        # The close listed before the boundary, its cash result not yet.
        fills += [{**fill(1, "Sell", 1, 99.0), "timestamp": "2026-12-16T21:59:50Z"}]
        show(broker, {7: {}}, fills)
        wait_cycles(broker)
        if crosses:
            assert wait_until(lambda: stored_account(daemon).get("last_day") == 1797458400, 40), stored_account(daemon)
            wait_cycles(broker)
            # The new day's realized result starts at 0; the balance holds the loss.
            show(broker, {7: {"balance": 9990}}, fills)
        else:
            show(broker, {7: {"balance": 9990, "realized": -10}}, fills)
        assert wait_until(lambda: cooldown_end(daemon) is not None), stored_account(daemon)
        assert stored_account(daemon)["loss_streak"] == 1
    finally:
        run.stop()


# Friday 18 December 2026, 17:30 US Eastern: the weekend close, in the
# trading week that ends on Friday 25 December; and that week's Monday, 10:00.
WEEKEND_CLOSE = "2026-12-18 22:30:10"
MONDAY = "2026-12-21 15:00:10"


@pytest.mark.parametrize("open_at_start, locks", [(-600, False), (0, True)],
                         ids=["a lot carried into the week at -600", "control: nothing carried"])
def test_the_brokers_week_counts_a_carried_lot_by_its_move_in_the_week(daemon, broker, open_at_start, locks):
    lots = [(7, 1, 1)] if open_at_start else []
    run = start(daemon, broker, {"active": True, "weekly_loss_limit": 1000}, fake_time=WEEKEND_CLOSE, open_lots=lots,
                open_pnl=open_at_start)
    try:
        # Closed on Monday at -600, then a trade of -500.
        run = restart_next_day(daemon, broker, run, {7: {"balance": 9400, "realized": -600, "week_realized": -600}},
                               fake_time=MONDAY)
        wait_cycles(broker)
        show(broker, {7: {"balance": 8900, "realized": -1100, "week_realized": -1100}})
        if locks:
            assert wait_until(lambda: lock_key(daemon) == "weekly_loss"), stored_account(daemon)
            return
        wait_cycles(broker, 5)
        assert lock_key(daemon) is None, stored_account(daemon)
        assert stored_account(daemon)["week_open"] == -600
    finally:
        run.stop()


def test_control_a_loss_hidden_by_a_deposit_in_one_day_locks_without_the_brokers_week(daemon, broker):
    run = start(daemon, broker, {"active": True, "weekly_loss_limit": 1000})
    try:
        show(broker, {7: {"balance": 13000, "realized": -2000}})
        assert wait_until(lambda: lock_key(daemon) == "weekly_loss"), stored_account(daemon)
    finally:
        run.stop()
