#!/usr/bin/python3
"""Peak resident memory of `velbrook-daemon --console` on a machine whose
hosts file is large and holds an earlier run's section, which the service
takes over at start (one read, the section pointed at the blocked-access
detector, one write). Prints the peak with a small hosts file and with the
large one, and what the large file added as a multiple of its size (target:
within 3x).

Usage: bench/hosts_memory.py [megabytes]   (default 10; binaries from
build/dev/bin, or VELBROOK_BIN_DIR)
"""

import pathlib
import sys
import tempfile
import time

from pipe_throughput import wait_for_socket
from scratch_daemon import ScratchDaemon

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "testing" / "system"))

from process_memory import peak_memory_kib  # noqa: E402

SECTION = "# Velbrook \u2014 DO NOT EDIT THIS SECTION\n0.0.0.0 webull.com\n# End Velbrook\n"
POINTED = "127.0.0.1 webull.com"


def peak_with_hosts(root: pathlib.Path, user_lines: str) -> int:
    """The peak resident KiB once the section is pointed at the detector."""
    daemon = ScratchDaemon(root)
    hosts = root / "hosts"
    hosts.write_text(user_lines + SECTION)
    daemon.start()
    try:
        wait_for_socket(daemon.data_dir / "velbrook.sock")
        for _ in range(600):
            if POINTED in hosts.read_text()[-200:]:
                time.sleep(1)  # the probes after the write
                return peak_memory_kib(daemon.proc.pid)
            time.sleep(0.1)
        raise SystemExit("the section was never pointed at the detector")
    finally:
        daemon.stop()


def main():
    megabytes = float(sys.argv[1]) if len(sys.argv) > 1 else 10
    # Many short lines: what costs most when a reader keeps a list of them.
    line = "# a\n"
    large = "127.0.0.1 localhost\n" + line * int(megabytes * 1_000_000 / len(line))
    with tempfile.TemporaryDirectory() as tmp:
        small_peak = peak_with_hosts(pathlib.Path(tmp) / "small", "127.0.0.1 localhost\n")
        large_peak = peak_with_hosts(pathlib.Path(tmp) / "large", large)
    size_kib = len(large) / 1024
    print(f"peak resident, small hosts file: {small_peak / 1024:.1f} MB")
    print(f"peak resident, {len(large) / 1e6:.1f} MB hosts file of short lines: {large_peak / 1024:.1f} MB")
    print(f"added by the file: {(large_peak - small_peak) / size_kib:.1f}x its size (target: within 3x)")


if __name__ == "__main__":
    main()
