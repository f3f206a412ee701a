#!/usr/bin/python3
"""Time from launching `velbrook-daemon --console` to its banner line, on an
empty data folder and with stored broker sessions (their secrets sealed, the
fake broker standing in for the broker). Prints min, median and max over the
runs for each (targets: under 50 ms empty; 20 sessions within 1.2x of one).

With --event-log ROWS: on a data folder whose event log holds ROWS rows,
first all within the retention (a warm folder), then with 5,000 of them past
it, whose prune must not hold up the banner (target: within 1.2x of warm).

Usage: bench/startup_time.py [runs] [session counts...] [--event-log ROWS]
(default: 20 runs, counts 0 1 20; binaries from build/dev/bin, or
VELBROOK_BIN_DIR: with sessions, a build with test hooks, see
scratch_daemon.py)
"""

import contextlib
import datetime
import pathlib
import shutil
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time

from scratch_daemon import REPO, ScratchDaemon, require_test_hooks
from stored_sessions import script_broker, store_sessions

sys.path.insert(0, str(REPO / "testing" / "fakes" / "broker"))

from broker import FakeBroker  # noqa: E402


PAST_RETENTION = 5000


def event_log(path: pathlib.Path, rows: int, old: int):
    """An event log in the service's schema with `rows` rows, the first `old`
    of them 181 days old, the others a day old."""
    now = datetime.datetime.now(datetime.timezone.utc)
    stamp = lambda days: (now - datetime.timedelta(days=days)).strftime("%Y-%m-%dT%H:%M:%S+00:00")  # noqa: E731
    with sqlite3.connect(path) as db:
        db.executescript("CREATE TABLE events (id INTEGER PRIMARY KEY AUTOINCREMENT, ts TEXT NOT NULL, kind TEXT NOT NULL,"
                         " detail TEXT, pnl REAL, rule_id TEXT); CREATE INDEX idx_events_ts ON events(ts);")
        db.executemany("INSERT INTO events (ts, kind, detail) VALUES (?, 'cloud_lock', 'unlocked v0')",
                       ((stamp(181 if n < old else 1),) for n in range(rows)))


def one_run(sessions: int, broker_url: str | None, events: pathlib.Path | None = None) -> float:
    with tempfile.TemporaryDirectory() as tmp:
        daemon = ScratchDaemon(pathlib.Path(tmp), {"VELBROOK_TEST_BROKER_URL": broker_url} if broker_url else None)
        if events is not None:
            daemon.data_dir.mkdir(parents=True)
            shutil.copyfile(events, daemon.data_dir / "events.db")
        if sessions:
            store_sessions(daemon.data_dir, daemon.machine_key_file, sessions)
        started = time.perf_counter()
        proc = daemon.start(stdout=subprocess.PIPE)
        try:
            line = proc.stdout.readline()
            elapsed = time.perf_counter() - started
            if "console mode" not in line:
                raise RuntimeError(f"no banner: {line!r}")
        finally:
            daemon.stop()
        return elapsed * 1000


def event_log_runs(runs: int, rows: int):
    with tempfile.TemporaryDirectory() as tmp:
        warm, old = pathlib.Path(tmp) / "warm.db", pathlib.Path(tmp) / "old.db"
        event_log(warm, rows, 0)
        event_log(old, rows, PAST_RETENTION)
        medians = {}
        # Interleaved, so that a change of the machine's load touches both alike.
        times = {"warm": [], "old": []}
        for _ in range(runs):
            times["warm"].append(one_run(0, None, warm))
            times["old"].append(one_run(0, None, old))
        for name, label in (("warm", "all rows within the retention"), ("old", f"{PAST_RETENTION} rows past it")):
            medians[name] = statistics.median(times[name])
            print(f"startup to banner, event log of {rows} rows, {label}, over {runs} runs: "
                  f"min {min(times[name]):.1f} ms, median {medians[name]:.1f} ms, max {max(times[name]):.1f} ms")
        print(f"rows past the retention / warm: {medians['old'] / medians['warm']:.2f} (target at most 1.2)")


def main() -> None:
    args = sys.argv[1:]
    if "--event-log" in args:
        at = args.index("--event-log")
        rows = int(args[at + 1])
        del args[at:at + 2]
        return event_log_runs(int(args[0]) if args else 20, rows)
    runs = int(args[0]) if args else 20
    counts = [int(a) for a in args[1:]] or [0, 1, 20]
    with contextlib.ExitStack() as stack:
        broker_url = None
        if any(counts):
            require_test_hooks()
            broker = stack.enter_context(FakeBroker())
            script_broker(broker)
            broker_url = broker.url
        medians = {}
        for sessions in counts:
            times = [one_run(sessions, broker_url) for _ in range(runs)]
            medians[sessions] = statistics.median(times)
            print(f"startup to banner, {sessions} stored sessions, over {runs} runs: min {min(times):.1f} ms, "
                  f"median {medians[sessions]:.1f} ms, max {max(times):.1f} ms")
        if 1 in medians and 20 in medians:
            print(f"20 sessions / 1 session: {medians[20] / medians[1]:.2f} (target at most 1.2)")


if __name__ == "__main__":
    main()
