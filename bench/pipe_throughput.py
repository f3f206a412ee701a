#!/usr/bin/python3
"""Throughput and latency of the service's pipe, beside a yardstick.

Builds the load client (bench/pipe_load.cpp) and a minimal framing server
(bench/pipe_yardstick.cpp: one thread per connection, a fixed pong, nothing
else), starts `velbrook-daemon --console` on a scratch data folder and prints,
in one run:
- `ping` with N connections against the yardstick and against the service:
  requests per second, p50 and p99 latency, and the service's share of the
  yardstick's requests per second (targets: at least 0.5, p99 under 0.5 ms);
- `get_status` with 1, 2, 4 ... N connections (a tenth of the ping
  requests each): its throughput should grow with the connections as the
  ping's does; each request reads the state file, and nothing else blocks.

Usage: bench/pipe_throughput.py [connections] [ping requests each]
Measure a release build: VELBROOK_BIN_DIR=build/release/bin (after
`scripts/build release`); the default is build/dev/bin.
"""

import pathlib
import re
import subprocess
import sys
import tempfile
import time

from scratch_daemon import BIN_DIR, REPO, ScratchDaemon

FIGURES = re.compile(r"(\d+) requests, (\d+) requests/s, p50 ([\d.]+) ms, p99 ([\d.]+) ms")


def build(source: str, out_dir: pathlib.Path) -> pathlib.Path:
    binary = out_dir / pathlib.Path(source).stem
    subprocess.run(["g++", "-std=c++23", "-O2", "-pthread", f"-I{REPO / 'common'}", str(REPO / "bench" / source),
                    "-o", str(binary)], check=True)
    return binary


def wait_for_socket(path: pathlib.Path):
    for _ in range(200):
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


def main():
    connections = int(sys.argv[1]) if len(sys.argv) > 1 else 8
    per_connection = int(sys.argv[2]) if len(sys.argv) > 2 else 20000
    print(f"service binaries: {BIN_DIR}")
    with tempfile.TemporaryDirectory() as tmp:
        root = pathlib.Path(tmp)
        client = build("pipe_load.cpp", root)
        yard = yardstick_ping(root, client, connections, per_connection)
        print(f"{'yardstick ping':>22} x{connections}: {yard[3]}")
        daemon = ScratchDaemon(root)
        daemon.start()
        try:
            socket_path = daemon.data_dir / "velbrook.sock"
            wait_for_socket(socket_path)
            ping = load(client, socket_path, '{"type":"ping"}', connections, per_connection)
            print(f"{'service ping':>22} x{connections}: {ping[3]}")
            print(f"{'ratio':>22}: {ping[0] / yard[0]:.2f} of the yardstick's requests/s (target 0.5), "
                  f"p99 {ping[2]:.3f} ms (target under 0.5 ms)")
            status_requests = max(1, per_connection // 10)
            width = 1
            while True:
                status = load(client, socket_path, '{"type":"get_status"}', width, status_requests)
                print(f"{'service get_status':>22} x{width}: {status[3]}")
                if width >= connections:
                    break
                width = min(connections, width * 2)
        finally:
            daemon.stop()


if __name__ == "__main__":
    main()
