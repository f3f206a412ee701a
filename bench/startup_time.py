#!/usr/bin/python3
"""Time from launching `velbrook-daemon --console` on an empty data folder to
its banner line. Prints min, median and max over the runs (target: under
50 ms).

Usage: bench/startup_time.py [runs]   (binaries from build/dev/bin, or
VELBROOK_BIN_DIR)
"""

import os
import pathlib
import signal
import statistics
import subprocess
import sys
import tempfile
import time

REPO = pathlib.Path(__file__).resolve().parents[1]
BIN_DIR = pathlib.Path(os.environ.get("VELBROOK_BIN_DIR", REPO / "build" / "dev" / "bin"))


def one_run(binary: pathlib.Path) -> float:
    with tempfile.TemporaryDirectory() as tmp:
        root = pathlib.Path(tmp)
        (root / "pd").mkdir()
        (root / "hosts").write_text("127.0.0.1 localhost\n")
        env = {
            "PATH": f"{BIN_DIR}:{REPO / 'tools'}:/usr/bin:/bin",
            "ProgramData": str(root / "pd"),
            "VELBROOK_SCM_DIR": str(root / "scm"),
            "VELBROOK_HOSTS_FILE": str(root / "hosts"),
            "VELBROOK_MACHINE_KEY_FILE": str(root / "machine.key"),
            "VELBROOK_ATTEMPT_HTTPS_PORT": "0",
            "VELBROOK_ATTEMPT_HTTP_PORT": "0",
        }
        started = time.perf_counter()
        proc = subprocess.Popen([str(binary), "--console"], env=env, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, text=True)
        try:
            line = proc.stdout.readline()
            elapsed = time.perf_counter() - started
            if "console mode" not in line:
                raise RuntimeError(f"no banner: {line!r}")
        finally:
            proc.send_signal(signal.SIGINT)
            try:
                proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        return elapsed * 1000


def main() -> None:
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 20
    binary = BIN_DIR / "velbrook-daemon"
    times = [one_run(binary) for _ in range(runs)]
    print(f"startup to banner over {runs} runs: min {min(times):.1f} ms, "
          f"median {statistics.median(times):.1f} ms, max {max(times):.1f} ms (target < 50 ms)")


if __name__ == "__main__":
    main()
