"""A blocked time window takes hold soon after it opens however many broker
sessions answer slowly: their polls never hold up the schedule's own work,
and the sessions are asked for their exposure all at once, against one
deadline. The broker is strict, as the real one is."""

import time

from broker import FakeBroker
from polling import wait_until
from stored_rules import store_rules
from test_locks_take_hold import (WEDNESDAY_WINDOW, Running, assert_lock_holds, assert_lock_seen_everywhere,
                                  schedule_locked, script_accounts, store_sessions)

# Wednesday 16 December 2026, 09:59:50 US Eastern: the window opens 10 s
# after the service starts.
BEFORE_OPENING = "2026-12-16 14:59:50"
OPENS_AFTER = 10
SLOW_ANSWER = 14  # seconds, for every session's account list
SESSIONS = 40


def test_a_window_locks_within_twenty_seconds_of_opening_with_forty_slow_sessions(daemon):
    logins = {f"trader{n:02}": "pw" for n in range(SESSIONS)}
    store_sessions(daemon.data_dir, logins)
    store_rules(daemon.data_dir, {"active": True, "time_windows": [WEDNESDAY_WINDOW]})
    with FakeBroker() as broker:
        broker.logins("live", logins)
        script_accounts(broker, delay=SLOW_ANSWER)
        started = time.monotonic()
        run = Running(daemon, broker, fake_time=BEFORE_OPENING)
        try:
            # Waited for generously, so a slow machine shows how late it came.
            assert wait_until(lambda: schedule_locked(daemon), 120), "the window was never locked"
            after_opening = time.monotonic() - started - OPENS_AFTER
            assert after_opening <= 20, f"the window was locked {after_opening:.0f} s after it opened"
            assert_lock_seen_everywhere(daemon, schedule_locked)
            assert_lock_holds(daemon, broker, schedule_locked)
        finally:
            run.stop()
        run = Running(daemon, broker)  # started again inside the window
        try:
            assert_lock_holds(daemon, broker, schedule_locked)
        finally:
            run.stop()
