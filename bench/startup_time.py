#!/usr/bin/python3
"""Time from launching `velbrook-daemon --console` to its banner line, on an
empty data folder and with stored broker sessions (their secrets sealed, the
fake broker standing in for the broker). Prints min, median and max over the
runs for each (targets: under 50 ms empty; 20 sessions within 1.2x of one).

Usage: bench/startup_time.py [runs] [session counts...]   (default: 20 runs,
counts 0 1 20; binaries from build/dev/bin, or VELBROOK_BIN_DIR: with
sessions, a build with test hooks, see scratch_daemon.py)
"""

import contextlib
import pathlib
import statistics
import subprocess
import sys
import tempfile
import time

from scratch_daemon import REPO, ScratchDaemon, require_test_hooks
from stored_sessions import script_broker, store_sessions

sys.path.insert(0, str(REPO / "testing" / "fakes" / "broker"))

from broker import FakeBroker  # noqa: E402


def one_run(sessions: int, broker_url: str | None) -> float:
    with tempfile.TemporaryDirectory() as tmp:
        daemon = ScratchDaemon(pathlib.Path(tmp), {"VELBROOK_TEST_BROKER_URL": broker_url} if broker_url else None)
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


def main() -> None:
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 20
    counts = [int(a) for a in sys.argv[2:]] or [0, 1, 20]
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
