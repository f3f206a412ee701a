#!/usr/bin/python3
"""A blocked window opening with many slow broker sessions: starts
`velbrook-daemon --console` on a scratch machine at Tuesday 11:59:50 US
Eastern, 10 s before a blocked window opens at 12:00, with 40 stored
sessions (or --sessions N) whose account list the fake broker answers after
14 s (or --answer S), and prints how many seconds after the opening the
window's lock was latched (target: within 20 s), beside what asking the
sessions one after another would cost (sessions x answer).

Usage: bench/slow_sessions_window.py [--sessions N] [--answer S]
(binaries from build/dev/bin, or VELBROOK_BIN_DIR: a build with test hooks,
see scratch_daemon.py)
"""

import argparse
import contextlib
import pathlib
import sys
import tempfile
import time

from scratch_daemon import REPO, ScratchDaemon, require_test_hooks
from stored_sessions import script_broker, store_sessions
# After the bench's own modules: it puts testing/system first on the path.
from rule_sets import locked, store_rules  # noqa: E402

sys.path.insert(0, str(REPO / "testing" / "fakes" / "broker"))
sys.path.insert(0, str(REPO / "testing" / "system"))

from broker import FakeBroker  # noqa: E402
from conftest import FAKE_CLOCK_PRELOAD  # noqa: E402

START = "2026-12-15 16:59:50"
OPENS_AFTER = 10  # seconds from start to the window's opening
GIVE_UP = 600  # seconds after the opening


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--sessions", type=int, default=40)
    parser.add_argument("--answer", type=float, default=14)
    args = parser.parse_args()
    require_test_hooks()
    with contextlib.ExitStack() as stack:
        scratch = pathlib.Path(stack.enter_context(tempfile.TemporaryDirectory()))
        broker = stack.enter_context(FakeBroker())
        daemon = ScratchDaemon(scratch, {
            "LD_PRELOAD": FAKE_CLOCK_PRELOAD, "FAKETIME": f"@{START}", "FAKETIME_DONT_RESET": "1",
            "VELBROOK_TEST_BROKER_URL": broker.url, "VELBROOK_TEST_POLL_SECONDS": "1",
        })
        store_sessions(daemon.data_dir, daemon.machine_key_file, args.sessions)
        store_rules(daemon.data_dir)
        script_broker(broker)
        broker.route("live", "GET", "/account/list", {"json": [{"id": 7, "name": "A7"}], "delay": args.answer})
        opening = time.monotonic() + OPENS_AFTER
        daemon.start()
        latched = None
        try:
            while latched is None and time.monotonic() < opening + GIVE_UP:
                if locked(daemon.data_dir):
                    latched = time.monotonic() - opening
                time.sleep(0.1)
        finally:
            daemon.stop()
    serial = args.sessions * args.answer
    print(f"{args.sessions} sessions answering in {args.answer:g} s each")
    if latched is None:
        print(f"window lock: not latched within {GIVE_UP} s of the opening")
    else:
        print(f"window lock latched {latched:.1f} s after the window opened (target: within 20 s)")
    print(f"asked one after another: {serial:.0f} s")


if __name__ == "__main__":
    main()
