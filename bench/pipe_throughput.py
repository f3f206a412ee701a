#!/usr/bin/python3
"""Throughput and latency of the service's pipe, beside a yardstick.

Builds the load client (bench/pipe_load.cpp) and a minimal framing server
(bench/pipe_yardstick.cpp: one thread per connection, a fixed pong, nothing
else), starts `velbrook-daemon --console` on a scratch data folder and prints,
in one run:
- `ping` with N connections against the yardstick and against the service
  (and with one connection, for the growth that `get_status` should match):
  requests per second, p50 and p99 latency, and the service's share of the
  yardstick's requests per second (targets: at least 0.5, p99 under 0.5 ms);
- `get_status` with 1, 2, 4 ... N connections (a tenth of the ping
  requests each), first on an empty data folder, then with a stored lock
  state (`state.json` there, as after any lock), each once the state file
  the service writes at start has settled: its throughput should grow with
  the connections as the ping's does;
- with --locked-sessions 1,64: for each count, that many stored broker
  sessions (the fake broker standing in) under a stored breach lock of their
  group, `ping` and `get_status` with 1 and N connections on that one
  service, and the status's share of the ping's requests per second
  (target: at least 0.8);
- with --over S as well: `get_status` with N connections under that lock
  for S seconds (60: four schedule cycles), in batches of a tenth of the
  ping requests each, each after a batch of `ping`, and the slowest and the
  median batch's requests per second as a share of the ping batch's before
  it (target: the slowest at least 0.4).

Usage: bench/pipe_throughput.py [connections] [ping requests each] [--locked-sessions N,N...] [--over S]
Measure a release build: VELBROOK_BIN_DIR=build/release/bin (after
`scripts/build release`); the default is build/dev/bin. With sessions, a
release build with test hooks (see scratch_daemon.py).
"""

import contextlib
import json
import pathlib
import re
import statistics
import subprocess
import sys
import tempfile
import time

from scratch_daemon import BIN_DIR, REPO, ScratchDaemon, require_test_hooks
from stored_sessions import script_broker, store_sessions

sys.path.insert(0, str(REPO / "testing" / "fakes" / "broker"))

FIGURES = re.compile(r"(\d+) requests, (\d+) requests/s, p50 ([\d.]+) ms, p99 ([\d.]+) ms")


def build(source: str, out_dir: pathlib.Path) -> pathlib.Path:
    binary = out_dir / pathlib.Path(source).stem
    subprocess.run(["g++", "-std=c++23", "-O2", "-pthread", f"-I{REPO / 'common'}", str(REPO / "bench" / source),
                    "-o", str(binary)], check=True)
    return binary


def wait_for_socket(path: pathlib.Path, seconds: float = 10):
    for _ in range(int(seconds / 0.05)):
        if path.exists():
            return
        time.sleep(0.05)
    raise SystemExit(f"no socket at {path}")


def load(client, socket_path, body, connections, count):
    """(requests/s, p50 ms, p99 ms) and the client's line."""
    result = subprocess.run([str(client), str(socket_path), body, str(connections), str(count)],
                            capture_output=True, text=True, timeout=600)
    line = (result.stdout or result.stderr).strip()
    match = FIGURES.search(line)
    if not match:
        raise SystemExit(f"load client failed: {line}")
    return float(match.group(2)), float(match.group(3)), float(match.group(4)), line


def yardstick_ping(root, client, connections, count):
    server = build("pipe_yardstick.cpp", root)
    socket_path = root / "yardstick.sock"
    proc = subprocess.Popen([str(server), str(socket_path)])
    try:
        wait_for_socket(socket_path)
        return load(client, socket_path, '{"type":"ping"}', connections, count)
    finally:
        proc.kill()
        proc.wait()


# A stored state in the service's own form (the text it writes), so that it
# reads as saved; the versions make it differ from the default state.
STORED_STATE = """{
  "groups": {},
  "cloud_locked": false,
  "cloud_version": 7,
  "cloud_until": null,
  "admin_unlock_version": 3,
  "admin_unlock_versions": {},
  "breach_release_version": 0,
  "cloud_push_until": null,
  "cloud_push_owner": null,
  "cloud_push_group": null,
  "cloud_push_reason": null,
  "cloud_lock_owner": null
}"""


def wait_for_settled_state(data_dir: pathlib.Path):
    """Until `state.json`, which the service writes at start, is older than
    the 2 s within which its stamp vouches for nothing (a status then reads
    the file on the pool): the sweeps measure the status as it runs after
    start-up and after every change has settled."""
    state = data_dir / "state.json"
    for _ in range(200):
        if state.exists() and time.time() - state.stat().st_mtime > 2.5:
            return
        time.sleep(0.05)
    raise SystemExit(f"{state} did not settle")


def status_sweep(client, socket_path, label, connections, requests):
    wait_for_settled_state(socket_path.parent)
    width = 1
    while True:
        status = load(client, socket_path, '{"type":"get_status"}', width, requests)
        print(f"{label:>36} x{width}: {status[3]}")
        if width >= connections:
            return
        width = min(connections, width * 2)


def locked_state() -> str:
    """The stored state of a breach lock of group "tradovate" for a day (held
    at the broker: no machine layer to probe)."""
    state = json.loads(STORED_STATE)
    state["groups"] = {"tradovate": {"breach_release_at": int(time.time()) + 86400, "breach_key": "bench"}}
    return json.dumps(state, indent=2)


def status_over(client, socket_path, connections, batch, seconds):
    """Batches of `get_status` for `seconds`, each after a batch of `ping`:
    the slowest and the median status batch's requests/s as shares of the
    ping batch just before it, so that the machine's load, which moves both
    alike, moves the share far less than a stall of the status does."""
    shares = []
    until = time.monotonic() + seconds
    while time.monotonic() < until:
        ping = load(client, socket_path, '{"type":"ping"}', connections, batch)[0]
        status = load(client, socket_path, '{"type":"get_status"}', connections, batch)[0]
        shares.append(status / ping)
    print(f"{'get_status over ' + str(seconds) + ' s':>36} x{connections}: {len(shares)} batches of {batch} each, "
          f"slowest {min(shares):.2f} of the ping's requests/s (target 0.4), median {statistics.median(shares):.2f}")


def locked_sweep(root, client, sessions, connections, per_connection, over_seconds=0):
    from broker import FakeBroker  # noqa: E402

    with contextlib.ExitStack() as stack:
        broker = stack.enter_context(FakeBroker())
        script_broker(broker)
        scratch = root / f"locked-{sessions}"
        daemon = ScratchDaemon(scratch, {"VELBROOK_TEST_BROKER_URL": broker.url})
        store_sessions(daemon.data_dir, daemon.machine_key_file, sessions)
        (daemon.data_dir / "state.json").write_text(locked_state())
        daemon.start()
        try:
            socket_path = daemon.data_dir / "velbrook.sock"
            wait_for_socket(socket_path)
            wait_for_settled_state(daemon.data_dir)
            label = f"locked, {sessions} sessions"
            warm_up = max(1, per_connection // 10)
            for width in sorted({1, connections}):
                load(client, socket_path, '{"type":"ping"}', width, warm_up)
                ping = load(client, socket_path, '{"type":"ping"}', width, per_connection)
                load(client, socket_path, '{"type":"get_status"}', width, warm_up)
                status = load(client, socket_path, '{"type":"get_status"}', width, per_connection)
                print(f"{label + ' ping':>36} x{width}: {ping[3]}")
                print(f"{label + ' get_status':>36} x{width}: {status[3]}")
                print(f"{'ratio':>36}: status {status[0] / ping[0]:.2f} of the ping's requests/s (target 0.8)")
            if over_seconds:
                status_over(client, socket_path, connections, max(1, per_connection // 10), over_seconds)
        finally:
            daemon.stop()


def take_locked_sessions(args) -> list:
    """The counts of "--locked-sessions N,N..." taken out of `args` (none
    without it); sessions need a build with test hooks."""
    if "--locked-sessions" not in args:
        return []
    at = args.index("--locked-sessions")
    counts = [int(n) for n in args[at + 1].split(",")]
    del args[at:at + 2]
    require_test_hooks()
    return counts


def take_over_seconds(args) -> int:
    """The seconds of "--over S" taken out of `args` (0 without it)."""
    if "--over" not in args:
        return 0
    at = args.index("--over")
    seconds = int(args[at + 1])
    del args[at:at + 2]
    return seconds


def main():
    args = sys.argv[1:]
    locked_sessions = take_locked_sessions(args)
    over_seconds = take_over_seconds(args)
    connections = int(args[0]) if len(args) > 0 else 8
    per_connection = int(args[1]) if len(args) > 1 else 20000
    print(f"service binaries: {BIN_DIR}")
    with tempfile.TemporaryDirectory() as tmp:
        root = pathlib.Path(tmp)
        client = build("pipe_load.cpp", root)
        yard = yardstick_ping(root, client, connections, per_connection)
        print(f"{'yardstick ping':>36} x{connections}: {yard[3]}")
        daemon = ScratchDaemon(root)
        daemon.start()
        try:
            socket_path = daemon.data_dir / "velbrook.sock"
            wait_for_socket(socket_path)
            single = load(client, socket_path, '{"type":"ping"}', 1, per_connection)
            print(f"{'service ping':>36} x1: {single[3]}")
            ping = load(client, socket_path, '{"type":"ping"}', connections, per_connection)
            print(f"{'service ping':>36} x{connections}: {ping[3]}")
            print(f"{'ratio':>36}: {ping[0] / yard[0]:.2f} of the yardstick's requests/s (target 0.5), "
                  f"p99 {ping[2]:.3f} ms (target under 0.5 ms)")
            status_sweep(client, socket_path, "service get_status", connections, max(1, per_connection // 10))
        finally:
            daemon.stop()
        # The stopped service's socket would pass for the new one's.
        (daemon.data_dir / "velbrook.sock").unlink(missing_ok=True)
        (daemon.data_dir / "state.json").write_text(STORED_STATE)
        daemon.start()
        try:
            socket_path = daemon.data_dir / "velbrook.sock"
            wait_for_socket(socket_path)
            status_sweep(client, socket_path, "service get_status, stored state", connections,
                         max(1, per_connection // 10))
        finally:
            daemon.stop()
        for sessions in locked_sessions:
            locked_sweep(root, client, sessions, connections, per_connection, over_seconds)


if __name__ == "__main__":
    main()
