#!/usr/bin/python3
"""Rule sets of the largest size against enforcement: starts
`velbrook-daemon --console` on a scratch machine at Tuesday 11:59:55 US
Eastern with a blocked window opening at 12:00, sends `set_rules` with 128
day-wide windows in a loop over several connections, and prints the answer
latency (p50, p99, max; target: under 100 ms) beside that of the status
reply it answers with, and when the window's lock was
latched (due on the second schedule cycle, 15 s after start).

Usage: bench/rule_sets.py [connections] [seconds]
(binaries from build/dev/bin, or VELBROOK_BIN_DIR)
"""

import json
import pathlib
import sqlite3
import statistics
import sys
import tempfile
import threading
import time

from scratch_daemon import REPO, ScratchDaemon

sys.path.insert(0, str(REPO / "testing" / "system"))

from conftest import FAKE_CLOCK_PRELOAD  # noqa: E402
from pipe_client import PipeClient, wait_for_pipe  # noqa: E402

WINDOWS = [{"days": 0b1111101, "start_min": 0, "end_min": 1440}] * 128


def store_rules(data_dir: pathlib.Path):
    data_dir.mkdir(parents=True, exist_ok=True)
    rules = {"active": True, "time_windows": [{"days": 2, "start_min": 720, "end_min": 1020}]}
    with sqlite3.connect(data_dir / "rules.db") as db:
        db.execute("CREATE TABLE rule_config (id INTEGER PRIMARY KEY CHECK (id = 1), json TEXT NOT NULL, owner TEXT)")
        db.execute("INSERT INTO rule_config (id, json, owner) VALUES (1, ?, NULL)", (json.dumps(rules),))


def locked(data_dir: pathlib.Path) -> bool:
    try:
        state = json.loads((data_dir / "state.json").read_text())
    except (OSError, ValueError):
        return False
    return bool(state.get("groups", {}).get("tradovate", {}).get("schedule_locked"))


def main():
    connections = int(sys.argv[1]) if len(sys.argv) > 1 else 4
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 25
    with tempfile.TemporaryDirectory() as tmp:
        daemon = ScratchDaemon(pathlib.Path(tmp), {
            "LD_PRELOAD": FAKE_CLOCK_PRELOAD, "FAKETIME": "@2026-12-15 16:59:55", "FAKETIME_DONT_RESET": "1",
            "VELBROOK_FIREWALL_FILE": str(pathlib.Path(tmp) / "firewall.json"),
        })
        store_rules(daemon.data_dir)
        started = time.monotonic()
        daemon.start()
        latencies = []
        latched_at = None
        try:
            wait_for_pipe(daemon.data_dir)
            token = (daemon.data_dir / "ipc_token").read_text()
            body = json.dumps({"type": "set_rules", "rules": {"active": True, "time_windows": WINDOWS},
                               "token": token}).encode()
            stop = time.monotonic() + seconds

            def send():
                with PipeClient(daemon.data_dir, timeout=30) as client:
                    while time.monotonic() < stop:
                        sent = time.perf_counter()
                        client.request(body)
                        latencies.append(time.perf_counter() - sent)

            senders = [threading.Thread(target=send) for _ in range(connections)]
            for sender in senders:
                sender.start()
            while time.monotonic() < stop:
                if latched_at is None and locked(daemon.data_dir):
                    latched_at = time.monotonic() - started
                time.sleep(0.05)
            for sender in senders:
                sender.join()
            # The status reply that set_rules answers with, on its own.
            status_latencies = []
            with PipeClient(daemon.data_dir, timeout=30) as client:
                for _ in range(20):
                    sent = time.perf_counter()
                    client.request(b'{"type":"get_status"}')
                    status_latencies.append(time.perf_counter() - sent)
        finally:
            daemon.stop()
    ms = sorted(1000 * x for x in latencies)
    p99 = ms[min(len(ms) - 1, int(len(ms) * 0.99))]
    print(f"set_rules with 128 windows x{connections} connections: {len(ms)} requests, "
          f"p50 {statistics.median(ms):.1f} ms, p99 {p99:.1f} ms, max {ms[-1]:.1f} ms")
    print(f"get_status alone: p50 {1000 * statistics.median(status_latencies):.1f} ms")
    print("window lock latched " + (f"{latched_at:.1f} s after start (due about 15 s)" if latched_at else "never"))


if __name__ == "__main__":
    main()
