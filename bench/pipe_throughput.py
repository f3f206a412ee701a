#!/usr/bin/python3
"""Throughput and latency of the service's pipe: builds the load client
(bench/pipe_load.cpp), starts `velbrook-daemon --console` on a scratch data
folder and prints requests per second with p50 and p99 latency for `ping` and
`get_status` (targets for `ping` with 8 connections: p99 under 0.5 ms and at
least 20,000 requests per second; `get_status` runs the elevation test on
every request and is reported beside it).

Usage: bench/pipe_throughput.py [connections] [requests each]
(binaries from build/dev/bin, or VELBROOK_BIN_DIR)
"""

import pathlib
import subprocess
import sys
import tempfile
import time

from scratch_daemon import REPO, ScratchDaemon


def build_client(out_dir: pathlib.Path) -> pathlib.Path:
    binary = out_dir / "pipe_load"
    subprocess.run(["g++", "-std=c++23", "-O2", "-pthread", f"-I{REPO / 'common'}", str(REPO / "bench" / "pipe_load.cpp"),
                    "-o", str(binary)], check=True)
    return binary


def wait_for_socket(path: pathlib.Path):
    for _ in range(200):
        if path.exists():
            return
        time.sleep(0.05)
    raise SystemExit("the service's pipe did not come up")


def main():
    connections = sys.argv[1] if len(sys.argv) > 1 else "8"
    per_connection = sys.argv[2] if len(sys.argv) > 2 else "5000"
    with tempfile.TemporaryDirectory() as tmp:
        root = pathlib.Path(tmp)
        client = build_client(root)
        daemon = ScratchDaemon(root)
        daemon.start()
        try:
            socket_path = daemon.data_dir / "velbrook.sock"
            wait_for_socket(socket_path)
            status_requests = str(max(1, int(per_connection) // 10))
            for name, body, count in (("ping", '{"type":"ping"}', per_connection),
                                      ("get_status", '{"type":"get_status"}', status_requests)):
                result = subprocess.run([str(client), str(socket_path), body, connections, count],
                                        capture_output=True, text=True, timeout=600)
                print(f"{name:>10} x{connections}: {(result.stdout or result.stderr).strip()}")
        finally:
            daemon.stop()

if __name__ == "__main__":
    main()
