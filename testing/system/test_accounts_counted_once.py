"""An account that several sessions list counts once in its group's day:
three logins that each list account 7 lose or win its result once, while
three accounts that each lose or win it add up. The real service on the fake
clock with the strict fake broker."""

import pytest

from broker import FakeBroker
from polling import wait_until
from test_trades_and_weeks import lock_key, show, start, stored_account

THREE_LOGINS = {"alice": "pw", "bob": "pw", "carol": "pw"}


@pytest.fixture
def broker():
    with FakeBroker() as fake:
        fake.logins("live", THREE_LOGINS)
        yield fake


def wait_each_session(broker, logins, cycles=3):
    """Until each login's session has read the broker's positions, the last
    call of its cycle, `cycles` more times."""
    def reads(login):
        return len([r for r in broker.requests() if r["path"] == "/position/list"
                    and r["headers"].get("Authorization", "").startswith(f"Bearer TOKEN-live-{login}-")])
    seen = {login: reads(login) for login in logins}
    assert wait_until(lambda: all(reads(login) >= seen[login] + cycles for login in logins), 30), "a session was not polled"


@pytest.mark.parametrize("rules, realized, accounts, breach", [
    ({"loss_limit": 500}, -200, (7,), None),
    ({"loss_limit": 500}, -200, (7, 8, 9), "daily_loss"),
    ({"profit_target": 500}, 200, (7,), None),
    ({"profit_target": 500}, 200, (7, 8, 9), "profit_target"),
], ids=["a loss of one account listed three times", "control: a loss of each of three accounts",
        "a win of one account listed three times", "control: a win of each of three accounts"])
def test_an_account_listed_by_three_sessions_counts_once_in_the_day(daemon, broker, rules, realized, accounts, breach):
    run = start(daemon, broker, {"active": True, **rules}, accounts=accounts, logins=THREE_LOGINS)
    try:
        show(broker, {a: {"balance": 10000 + realized, "realized": realized} for a in accounts})
        if breach:
            assert wait_until(lambda: lock_key(daemon) == breach), stored_account(daemon)
            return
        wait_each_session(broker, THREE_LOGINS)
        assert lock_key(daemon) is None, stored_account(daemon)
    finally:
        run.stop()
