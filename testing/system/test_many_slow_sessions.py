"""A blocked time window takes hold however many broker sessions answer
slowly: their polls never hold up the schedule's own work, and the sessions
are asked for their exposure all at once, against one deadline. The broker
is strict, as the real one is. How soon after the opening the lock comes is
a figure of bench/slow_sessions_window.py, not of this test."""

from broker import FakeBroker
from polling import wait_until
from stored_rules import store_rules
from test_locks_take_hold import (WEDNESDAY_WINDOW, Running, assert_lock_holds, assert_lock_holds_after_a_restart,
                                  assert_lock_seen_everywhere, schedule_locked, script_accounts, store_sessions)

# Wednesday 16 December 2026, 09:59:50 US Eastern: the window opens 10 s
# after the service starts.
BEFORE_OPENING = "2026-12-16 14:59:50"
SLOW_ANSWER = 14  # seconds, for every session's account list
SESSIONS = 40


def session_of(request):
    """The login whose token a request carries: the strict fake issues
    "TOKEN-<base>-<login>-<n>"."""
    token = request["headers"].get("Authorization", "").removeprefix("Bearer ")
    return token.split("-")[2] if token.startswith("TOKEN-") else None


def most_sessions_asked_at_once(requests):
    """The most sessions with an account list in flight at one moment. A
    call still unanswered counts as in flight to the end."""
    calls = [(r["started"], r["ended"] if r["ended"] is not None else float("inf"), session_of(r))
             for r in requests if r["path"] == "/account/list"]
    return max((len({who for start, end, who in calls if start <= moment < end}) for moment, _, _ in calls), default=0)


def test_forty_slow_sessions_are_asked_at_once_and_the_window_locks_and_holds(daemon):
    logins = {f"trader{n:02}": "pw" for n in range(SESSIONS)}
    store_sessions(daemon.data_dir, logins)
    store_rules(daemon.data_dir, {"active": True, "time_windows": [WEDNESDAY_WINDOW]})
    with FakeBroker() as broker:
        broker.logins("live", logins)
        script_accounts(broker, delay=SLOW_ANSWER)
        run = Running(daemon, broker, fake_time=BEFORE_OPENING)
        try:
            # Waited for generously: the figure is the bench's.
            assert wait_until(lambda: schedule_locked(daemon), 240), "the window was never locked"
            # The pollers' own pool holds fewer threads than there are
            # sessions, so only a flat check that asks them all at once has
            # every session's call in flight together; one after another,
            # no two of its calls would overlap.
            asked_at_once = most_sessions_asked_at_once(broker.requests())
            assert asked_at_once == SESSIONS, f"at most {asked_at_once} sessions were asked at once"
            assert_lock_seen_everywhere(daemon, schedule_locked)
            assert_lock_holds(daemon, broker, schedule_locked)
        finally:
            run.stop()
        assert_lock_holds_after_a_restart(daemon, broker, schedule_locked)  # started again inside the window
