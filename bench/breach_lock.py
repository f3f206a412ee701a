#!/usr/bin/python3
"""Breach to lock with many broker sessions: starts `velbrook-daemon
--console` on a scratch machine with N stored NinjaTrader sessions at the
fake broker (a daily loss limit of 500, every session flat and even), waits
until every session has been polled twice, then has the broker answer a
realised loss of 1,000 and times, from the broker first serving the loss, the
group's breach lock in `state.json` and its firewall record. Prints the
median and the worst over the runs for each count of sessions, and each
median as a share of the first count's (target: within 1.5 s at 64, and at
most 1.3x from 1 to 64).

Usage: bench/breach_lock.py [--sessions 1,16,64] [--runs 3] [--poll-seconds 1]
(binaries from build/dev/bin, or VELBROOK_BIN_DIR: a build with test hooks,
see scratch_daemon.py)
"""

import argparse
import contextlib
import json
import pathlib
import statistics
import sys
import tempfile
import time

from scratch_daemon import REPO, ScratchDaemon, require_test_hooks
from stored_sessions import script_broker, store_sessions

sys.path.insert(0, str(REPO / "testing" / "fakes" / "broker"))
sys.path.insert(0, str(REPO / "testing" / "system"))

from broker import FakeBroker  # noqa: E402
from stored_rules import store_rules  # noqa: E402

GROUP = "ninjatrader"
CASH = "/cashBalance/getcashbalancesnapshot"
WARM_UP = 120  # seconds for every session's first two polls
GIVE_UP = 60  # seconds from the loss to the lock


def breach_locked(data_dir: pathlib.Path) -> bool:
    try:
        state = json.loads((data_dir / "state.json").read_text())
    except (OSError, ValueError):
        return False
    return (state.get("groups", {}).get(GROUP) or {}).get("breach_key") == "daily_loss"


def firewall_recorded(firewall: pathlib.Path) -> bool:
    try:
        return bool(json.loads(firewall.read_text()))
    except (OSError, ValueError):
        return False


def polls(broker) -> int:
    return sum(1 for r in broker.requests() if r["path"] == "/account/list")


def first_loss_served(broker, since: float) -> float:
    return min(r["ended"] for r in broker.requests() if r["path"] == CASH and r["started"] >= since and r["ended"])


def one_run(sessions: int, poll_seconds: int):
    """Seconds from the broker serving the loss to the lock in state.json and
    to the firewall record."""
    with contextlib.ExitStack() as stack:
        scratch = pathlib.Path(stack.enter_context(tempfile.TemporaryDirectory()))
        broker = stack.enter_context(FakeBroker())
        firewall = scratch / "firewall.json"
        ninjatrader = scratch / "NinjaTrader.exe"
        ninjatrader.write_text("")
        daemon = ScratchDaemon(scratch, {
            "VELBROOK_TEST_BROKER_URL": broker.url, "VELBROOK_TEST_POLL_SECONDS": str(poll_seconds),
            "VELBROOK_FIREWALL_FILE": str(firewall), "VELBROOK_NINJATRADER_EXE": str(ninjatrader),
        })
        store_sessions(daemon.data_dir, daemon.machine_key_file, sessions, broker=GROUP)
        store_rules(daemon.data_dir, {"active": True, "loss_limit": 500})
        script_broker(broker)
        daemon.start()
        try:
            warm_until = time.monotonic() + WARM_UP
            while polls(broker) < 2 * sessions:
                if time.monotonic() > warm_until:
                    raise SystemExit(f"{sessions} sessions: not every session polled within {WARM_UP} s")
                time.sleep(0.2)
            loss_from = time.monotonic()
            broker.route("live", "POST", CASH, {"json": {"realizedPnL": -1000, "openPnL": 0, "totalCashValue": 9000}})
            state_at = firewall_at = None
            while (state_at is None or firewall_at is None) and time.monotonic() < loss_from + GIVE_UP:
                if state_at is None and breach_locked(daemon.data_dir):
                    state_at = time.monotonic()
                if firewall_at is None and firewall_recorded(firewall):
                    firewall_at = time.monotonic()
                time.sleep(0.005)
        finally:
            daemon.stop()
        if state_at is None or firewall_at is None:
            raise SystemExit(f"{sessions} sessions: no lock within {GIVE_UP} s of the loss")
        served = first_loss_served(broker, loss_from)
        return state_at - served, firewall_at - served


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--sessions", default="1,16,64")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--poll-seconds", type=int, default=1)
    args = parser.parse_args()
    require_test_hooks()
    print(f"breach to lock, {args.runs} runs each, sessions polled every {args.poll_seconds} s")
    first = None  # the first count's medians: the yardstick of the others
    for sessions in (int(n) for n in args.sessions.split(",")):
        results = [one_run(sessions, args.poll_seconds) for _ in range(args.runs)]
        state = statistics.median(r[0] for r in results)
        firewall = statistics.median(r[1] for r in results)
        first = first or (sessions, state, firewall)
        print(f"{sessions:3d} sessions: state.json {state:.2f} s (worst {max(r[0] for r in results):.2f} s, "
              f"{state / first[1]:.2f}x {first[0]}'s), firewall record {firewall:.2f} s "
              f"(worst {max(r[1] for r in results):.2f} s, {firewall / first[2]:.2f}x {first[0]}'s)", flush=True)


if __name__ == "__main__":
    main()
