#!/usr/bin/python3
"""Time from launching `velbrook-daemon --console` on an empty data folder to
its banner line. Prints min, median and max over the runs (target: under
50 ms).

Usage: bench/startup_time.py [runs]   (binaries from build/dev/bin, or
VELBROOK_BIN_DIR)
"""

import pathlib
import statistics
import subprocess
import sys
import tempfile
import time

from scratch_daemon import ScratchDaemon


def one_run() -> float:
    with tempfile.TemporaryDirectory() as tmp:
        daemon = ScratchDaemon(pathlib.Path(tmp))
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
    times = [one_run() for _ in range(runs)]
    print(f"startup to banner over {runs} runs: min {min(times):.1f} ms, "
          f"median {statistics.median(times):.1f} ms, max {max(times):.1f} ms (target < 50 ms)")


if __name__ == "__main__":
    main()
