"""The week's result, the cooldowns and the streak of losing trades follow
what the broker answers: the same broker account keeps its week and streak
whatever group label a connect request gives it, a losing trade counts
once when it closes, however many fills close it (when its cash result is
read before its fills the fills count it no second time), a deposit or
withdrawal is no trading result, and a crash while a loss is saved loses no
cooldown. The real service on the fake clock with the strict fake broker;
every lock is read in `state.json`, the pipe's status and `--lock-status`,
through several polls and across a restart."""

import json
import signal

import pytest

from broker import FakeBroker, cash_snapshot
from conftest import BIN_DIR, FAKE_CLOCK_PRELOAD
from polling import wait_until
from stored_rules import store_rules
from test_locks_take_hold import (LOGINS, START, START_UNIX, Running, ask, assert_lock_holds, assert_lock_holds_after_a_restart,
                                  script_accounts, session_entry, store_sessions)

CREDS = session_entry("alice", "pw")["auth"]["creds"]
# Figures of the fake clock's Wednesday (START), inside its trading day.
LOSING_FILLS = [
    {"timestamp": "2026-12-16T15:00:01Z", "contractId": 1, "action": "Buy", "qty": 1, "price": 100.0},
    {"timestamp": "2026-12-16T15:00:02Z", "contractId": 1, "action": "Sell", "qty": 1, "price": 99.0},
]
SECOND_OPENED = LOSING_FILLS + [
    {"timestamp": "2026-12-16T15:00:03Z", "contractId": 1, "action": "Buy", "qty": 1, "price": 100.0},
]
SECOND_LOSING_FILLS = SECOND_OPENED + [
    {"timestamp": "2026-12-16T15:00:04Z", "contractId": 1, "action": "Sell", "qty": 1, "price": 98.0},
]


@pytest.fixture
def broker():
    with FakeBroker() as fake:
        fake.logins("live", LOGINS)
        yield fake


def set_figures(broker, balance=10000, realized=0, fills=None, open_contracts=0):
    broker.route("live", "POST", "/cashBalance/getcashbalancesnapshot",
                 {"json": cash_snapshot(realized=realized, balance=balance)})
    broker.route("live", "GET", "/fill/list", {"json": fills or []})
    positions = [{"accountId": 7, "contractId": 1, "netPos": open_contracts}] if open_contracts else []
    broker.route("live", "GET", "/position/list", {"json": positions})


def group_lock(daemon, group):
    try:
        return json.loads((daemon.data_dir / "state.json").read_text()).get("groups", {}).get(group) or {}
    except (FileNotFoundError, json.JSONDecodeError):
        return {}


def feed_balances(daemon):
    return sorted(account["balance"] for account in ask(daemon, {"type": "get_feed"}).get("accounts", []))


def wait_polls(broker, polls=3):
    """Until the session has read its cash balance `polls` more times."""
    def reads():
        return len([r for r in broker.requests() if r["path"] == "/cashBalance/getcashbalancesnapshot"])
    seen = reads()
    assert wait_until(lambda: reads() >= seen + polls, 30), "the broker was not polled"


def start_with_rules(daemon, broker, rules):
    """The service with alice's session and `rules`, once it has read her
    account (balance 10,000, nothing realized) a few times."""
    store_sessions(daemon.data_dir, {"alice": "pw"})
    store_rules(daemon.data_dir, rules)
    script_accounts(broker)
    set_figures(broker)
    run = Running(daemon, broker)
    assert wait_until(lambda: feed_balances(daemon) == [10000.0]), ask(daemon, {"type": "get_feed"})
    wait_polls(broker)
    return run


def assert_holds_across_a_restart(run, daemon, broker, in_state):
    """Through several polls, then in a new run."""
    try:
        assert_lock_holds(daemon, broker, in_state)
    finally:
        run.stop()
    assert_lock_holds_after_a_restart(daemon, broker, in_state)


def test_a_new_broker_label_keeps_the_accounts_week(daemon, broker):
    run = start_with_rules(daemon, broker, {"active": True, "weekly_loss_limit": 1000})
    try:
        set_figures(broker, balance=9500, realized=-500)
        assert wait_until(lambda: feed_balances(daemon) == [9500.0])

        # The same login and account, under a label of its own.
        assert ask(daemon, {"type": "disconnect"})["type"] == "feed"
        assert ask(daemon, {"type": "connect_feed", "creds": CREDS, "broker": "x"})["type"] == "feed"
        assert wait_until(lambda: feed_balances(daemon) == [9500.0])
        wait_polls(broker)
        assert group_lock(daemon, "x").get("breach_key") is None, "500 lost of a 1,000 limit"

        set_figures(broker, balance=8900, realized=-1100)
        assert wait_until(lambda: group_lock(daemon, "x").get("breach_key") == "weekly_loss"), \
            json.loads((daemon.data_dir / "stateful.json").read_text())
    except BaseException:
        run.stop()
        raise
    assert_holds_across_a_restart(run, daemon, broker, lambda d: group_lock(d, "x").get("breach_key") == "weekly_loss")


# The trading week of the fake clock's Wednesday: the ISO week of the Friday
# that ends it.
THIS_WEEK = 202651


def test_a_weeks_figures_kept_per_group_by_an_earlier_version_carry_over_to_the_account(daemon, broker):
    # Written before the figures were kept per account: 1,100 lost this week
    # once the account reads 9,400.
    daemon.data_dir.mkdir(parents=True, exist_ok=True)
    (daemon.data_dir / "stateful.json").write_text(json.dumps({"groups": {"tradovate": {
        "week_id": THIS_WEEK, "week_anchor": 10500.0, "last_realized": 0.0, "last_round_trips": 0, "loss_streak": 0}}}))
    store_sessions(daemon.data_dir, {"alice": "pw"})
    store_rules(daemon.data_dir, {"active": True, "weekly_loss_limit": 1000})
    script_accounts(broker)
    set_figures(broker, balance=9400)
    run = Running(daemon, broker)

    def weekly(d):
        return group_lock(d, "tradovate").get("breach_key") == "weekly_loss"

    try:
        assert wait_until(lambda: weekly(daemon)), (group_lock(daemon, "tradovate"),
                                                    (daemon.data_dir / "stateful.json").read_text())
        stored = json.loads((daemon.data_dir / "stateful.json").read_text())
        assert stored["groups"] == {}
        assert stored["accounts"]["live/7"]["week_anchor"] == 10500.0
    except BaseException:
        run.stop()
        raise
    assert_holds_across_a_restart(run, daemon, broker, weekly)


def cooldown_end(daemon):
    try:
        return json.loads((daemon.data_dir / "cooldowns.json").read_text())["cooldowns"].get("tradovate")
    except (FileNotFoundError, json.JSONDecodeError):
        return None


def lose_before_the_fills(daemon, broker, balance, realized, fills, counted, before=(10000, 0)):
    """A losing trade whose cash result shows a poll before its closing fill:
    its position open (the balance and realized result `before` it), then
    closed with the cash result and every fill but the last listed. It counts
    (`counted` holds) once the cash result is read."""
    listed = fills[:-1]
    set_figures(broker, balance=before[0], realized=before[1], fills=listed, open_contracts=1)
    wait_polls(broker)
    set_figures(broker, balance=balance, realized=realized, fills=listed)
    assert wait_until(lambda: counted(daemon)), (group_lock(daemon, "tradovate"), cooldown_end(daemon))
    set_figures(broker, balance=balance, realized=realized, fills=fills)
    wait_polls(broker, 5)


def test_a_cash_result_before_its_fills_starts_one_cooldown(daemon, broker):
    run = start_with_rules(daemon, broker, {"active": True, "cooldown_minutes": 30})
    try:
        lose_before_the_fills(daemon, broker, 9950, -50, LOSING_FILLS, cooldown_end)
        until = cooldown_end(daemon)

        def cooling(d):
            lock = group_lock(d, "tradovate")
            return lock.get("schedule_locked") is True and lock.get("schedule_release_at") == until

        assert wait_until(lambda: cooling(daemon)), group_lock(daemon, "tradovate")
        assert cooldown_end(daemon) == until, "the fills did not start the cooldown again"
    except BaseException:
        run.stop()
        raise
    assert_holds_across_a_restart(run, daemon, broker, cooling)


def test_cash_results_before_their_fills_count_once_each_in_the_streak(daemon, broker):
    def streak(d):
        return group_lock(d, "tradovate").get("breach_key") == "max_consecutive_losses"

    run = start_with_rules(daemon, broker, {"active": True, "max_consecutive_losses": 2})
    try:
        lose_before_the_fills(daemon, broker, 9950, -50, LOSING_FILLS, lambda d: feed_balances(d) == [9950.0])
        assert group_lock(daemon, "tradovate").get("breach_key") is None, "one losing trade, counted once"
        lose_before_the_fills(daemon, broker, 9850, -150, SECOND_LOSING_FILLS, streak, before=(9950, -50))
    except BaseException:
        run.stop()
        raise
    assert_holds_across_a_restart(run, daemon, broker, streak)


def test_a_session_that_goes_away_is_no_loss(daemon, broker):
    # Two logins, each up 200 on the day; one goes: the group's realized
    # result falls by 200, yet no account lost anything.
    store_sessions(daemon.data_dir, {"alice": "pw", "bob": "pw"})
    broker.logins("live", {"alice": "pw", "bob": "pw"})
    store_rules(daemon.data_dir, {"active": True, "cooldown_minutes": 30, "max_consecutive_losses": 1})
    script_accounts(broker)
    set_figures(broker, realized=200)
    run = Running(daemon, broker)
    try:
        assert wait_until(lambda: feed_balances(daemon) == [10000.0, 10000.0]), ask(daemon, {"type": "get_feed"})
        wait_polls(broker)
        assert ask(daemon, {"type": "disconnect", "login": "tradovate/bob"})["type"] == "feed"
        assert wait_until(lambda: feed_balances(daemon) == [10000.0])
        wait_polls(broker, 5)
        assert cooldown_end(daemon) is None
        assert group_lock(daemon, "tradovate") == {}
        assert ask(daemon, {"type": "get_status"})["lock_active"] is False
    finally:
        run.stop()


def crash_env(tmp_path, file_name):
    """A run that kills itself (SIGKILL) right before it renames a finished
    save onto `file_name`, once the returned arming file exists."""
    armed = tmp_path / "kill-armed"
    return armed, {
        "LD_PRELOAD": f"{BIN_DIR / 'kill_before_rename.so'} {FAKE_CLOCK_PRELOAD}",
        "VELBROOK_KILL_BEFORE_RENAME": file_name,
        "VELBROOK_KILL_ARMED": str(armed),
    }


@pytest.mark.parametrize("file_name", ["cooldowns.json", "stateful.json"])
def test_a_crash_while_a_loss_is_saved_loses_no_cooldown(daemon, broker, tmp_path, file_name):
    store_sessions(daemon.data_dir, {"alice": "pw"})
    store_rules(daemon.data_dir, {"active": True, "cooldown_minutes": 30})
    script_accounts(broker)
    set_figures(broker)
    armed, env = crash_env(tmp_path, file_name)
    crashing = Running(daemon, broker, env=env)
    try:
        assert wait_until(lambda: feed_balances(daemon) == [10000.0]), ask(daemon, {"type": "get_feed"})
        wait_polls(broker)
        armed.touch()
        set_figures(broker, balance=9950, realized=-50, fills=LOSING_FILLS)
        crashing.proc.wait(timeout=30)
        assert crashing.proc.returncode == -signal.SIGKILL
    finally:
        crashing.stop()
    armed.unlink()

    def cooling(d):
        lock = group_lock(d, "tradovate")
        until = cooldown_end(d)
        return until is not None and lock.get("schedule_locked") is True and lock.get("schedule_release_at") == until

    run = Running(daemon, broker)
    try:
        assert wait_until(lambda: cooling(daemon)), (group_lock(daemon, "tradovate"), cooldown_end(daemon))
        # The fake clock starts each run at the same instant: 30 minutes from the loss.
        assert START_UNIX + 30 * 60 <= cooldown_end(daemon) <= START_UNIX + 30 * 60 + 120
    except BaseException:
        run.stop()
        raise
    assert_holds_across_a_restart(run, daemon, broker, cooling)


def lock_key(daemon):
    return group_lock(daemon, "tradovate").get("breach_key")


def test_a_deposit_hides_no_loss_of_the_week(daemon, broker):
    run = start_with_rules(daemon, broker, {"active": True, "weekly_loss_limit": 1000})
    try:
        for balance, realized in ((9100, -900), (14100, -900)):  # 900 lost, then 5,000 paid in
            set_figures(broker, balance=balance, realized=realized)
            assert wait_until(lambda: feed_balances(daemon) == [float(balance)])
            wait_polls(broker)
            assert lock_key(daemon) is None, f"{balance}: 900 lost of a 1,000 limit"
        set_figures(broker, balance=12100, realized=-2900)  # 2,000 more lost
        assert wait_until(lambda: lock_key(daemon) == "weekly_loss"), \
            (group_lock(daemon, "tradovate"), (daemon.data_dir / "stateful.json").read_text())
    except BaseException:
        run.stop()
        raise
    assert_holds_across_a_restart(run, daemon, broker, lambda d: lock_key(d) == "weekly_loss")


def test_a_withdrawal_alone_is_no_loss_of_the_week(daemon, broker):
    run = start_with_rules(daemon, broker, {"active": True, "weekly_loss_limit": 1000, "weekly_profit_target": 1000})
    try:
        set_figures(broker, balance=5000)  # 5,000 taken out, nothing traded
        assert wait_until(lambda: feed_balances(daemon) == [5000.0])
        wait_polls(broker, 5)
        assert group_lock(daemon, "tradovate") == {}
        assert ask(daemon, {"type": "get_status"})["lock_active"] is False
        status = daemon.run("--lock-status", fake_time=START)
        assert status.returncode == 0, status
        # Trading still counts beside it: 1,000 lost after the withdrawal locks.
        set_figures(broker, balance=4000, realized=-1000)
        assert wait_until(lambda: lock_key(daemon) == "weekly_loss"), group_lock(daemon, "tradovate")
    finally:
        run.stop()


def account_streak(daemon):
    try:
        return json.loads((daemon.data_dir / "stateful.json").read_text())["accounts"]["live/7"]["loss_streak"]
    except (FileNotFoundError, json.JSONDecodeError, KeyError):
        return None


def fill(second, action, qty, price):
    return {"timestamp": f"2026-12-16T15:01:{second:02d}Z", "contractId": 1, "action": action, "qty": qty, "price": price}


def test_one_position_closed_in_three_fills_is_one_losing_trade(daemon, broker):
    run = start_with_rules(daemon, broker, {"active": True, "max_consecutive_losses": 2, "cooldown_minutes": 30})
    try:
        fills = [fill(0, "Buy", 3, 100.0)]
        set_figures(broker, fills=fills, open_contracts=3)
        wait_polls(broker)
        for step, realized in enumerate([-10, -30, -60], start=1):
            fills = fills + [fill(step, "Sell", 1, 100.0 - step / 10)]
            set_figures(broker, balance=10000 + realized, realized=realized, fills=fills, open_contracts=3 - step)
            assert wait_until(lambda: feed_balances(daemon) == [10000.0 + realized]), ask(daemon, {"type": "get_feed"})
            wait_polls(broker)
        # The fee posted after the close is no second losing trade.
        set_figures(broker, balance=9935.5, realized=-64.5, fills=fills)
        assert wait_until(lambda: feed_balances(daemon) == [9935.5])
        wait_polls(broker, 5)
        assert account_streak(daemon) == 1
        assert group_lock(daemon, "tradovate").get("breach_key") is None, group_lock(daemon, "tradovate")
        assert cooldown_end(daemon) is not None, "the closed trade's loss started the cooldown"
    finally:
        run.stop()
