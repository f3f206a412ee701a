#!/usr/bin/python3
"""CPU and resident memory of `velbrook-daemon --console` following idle
broker sessions (4, or --sessions N) against the fake broker
(testing/fakes/broker) for a while (default 300 s): prints the share of one
core used and the peak and final resident size (targets: under 1% of one
core, under 30 MB resident; at 4 sessions under 0.1%, growing no faster
than the sessions).

With --cloud the service is also signed in to the fake cloud
(testing/fakes/cloud): the cloud tasks run at their standard intervals (lock
poll and heartbeat, device sync) and the event stream stays open, receiving
a keep-alive line every 15 s. With --lock-events as well, the cloud's lock
document changes every 3 s (an account lock, then an administrator's unlock,
in turn) and a lock event announces each change (target: under 20 MB
resident after 10 minutes).

With --beside DIR, a second service from DIR (another build's bin folder,
an earlier commit's for instance) follows the same sessions at a fake broker
of its own over the same seconds, and each figure is printed beside that
build's, with the ratio (target at 64 sessions: at most 1).

Besides the CPU share it prints the threads' context switches per minute
(voluntary and not, from /proc/PID/task/*/status), where time spent waking
threads shows even when the instructions are few.

Usage: bench/poller_idle.py [--cloud [--lock-events]] [--sessions N] [--beside DIR] [seconds]
(binaries from build/dev/bin, or VELBROOK_BIN_DIR: a build with test hooks,
see scratch_daemon.py)
"""

import contextlib
import json
import os
import pathlib
import sys
import tempfile
import time

from scratch_daemon import BIN_DIR, REPO, ScratchDaemon, require_test_hooks
from stored_sessions import script_broker, store_sessions

sys.path.insert(0, str(REPO / "testing" / "fakes" / "broker"))
sys.path.insert(0, str(REPO / "testing" / "fakes" / "cloud"))
sys.path.insert(0, str(REPO / "testing" / "system"))

from broker import FakeBroker  # noqa: E402
from cloud import FakeCloud, access_token  # noqa: E402
from pipe_client import PipeClient, wait_for_pipe  # noqa: E402

SESSIONS = 4


def cpu_seconds(pid: int) -> float:
    fields = pathlib.Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def resident_mb(pid: int) -> float:
    for line in pathlib.Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("VmRSS:"):
            return int(line.split()[1]) / 1024
    return 0.0


def context_switches(pid: int) -> int:
    """Every thread's switches so far, voluntary and not."""
    total = 0
    for status in pathlib.Path(f"/proc/{pid}/task").glob("*/status"):
        try:
            lines = status.read_text().splitlines()
        except OSError:  # the thread ended meanwhile
            continue
        total += sum(int(line.split()[1]) for line in lines
                     if line.startswith(("voluntary_ctxt_switches:", "nonvoluntary_ctxt_switches:")))
    return total


def sign_in(data_dir: pathlib.Path, cloud: FakeCloud):
    cloud.route("GET", "/device-connections", {"json": {"data": {"connections": []}}})
    cloud.route("GET", "/device-rules", {"json": {"data": {"rules": None, "version": 1}}})
    cloud.event_openings({"status": 200, "keepalive": 15})
    wait_for_pipe(data_dir)
    request = {"type": "set_cloud_auth", "api_base_url": cloud.url, "jwt": access_token("user-1"), "user_id": "user-1",
               "device_id": "dev-1", "token": (data_dir / "ipc_token").read_text()}
    with PipeClient(data_dir) as client:
        reply = json.loads(client.request(json.dumps(request).encode()))
    if reply.get("type") == "error":
        raise SystemExit(f"sign-in refused: {reply}")


def toggle_lock(cloud: FakeCloud, version: int):
    """The lock document's next version, an account lock or an unlock in
    turn, announced on the event stream."""
    if version % 2:
        until = time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(time.time() + 3600))
        cloud.set_lock({"locked": True, "until": until, "sourceDevice": "phone-1", "version": version})
    else:
        cloud.set_lock({"locked": False, "version": version, "adminUnlock": {"version": version}})
    cloud.push_event('data: {"kind":"lock"}\n\n')


class Run:
    """One service with its own fake broker (and cloud), from `bin_dir`."""

    def __init__(self, stack, bin_dir: pathlib.Path, sessions: int, with_cloud: bool):
        require_test_hooks(bin_dir)
        scratch = stack.enter_context(tempfile.TemporaryDirectory())
        self.broker = stack.enter_context(FakeBroker())
        self.cloud = stack.enter_context(FakeCloud()) if with_cloud else None
        self.daemon = ScratchDaemon(pathlib.Path(scratch), {"VELBROOK_TEST_BROKER_URL": self.broker.url}, bin_dir)
        store_sessions(self.daemon.data_dir, self.daemon.machine_key_file, sessions)
        script_broker(self.broker)
        self.proc = self.daemon.start()
        stack.callback(self.daemon.stop)
        self.peak = 0.0

    def signed_in(self):
        if self.cloud is not None:
            sign_in(self.daemon.data_dir, self.cloud)

    def stream_open(self) -> bool:
        return self.cloud is None or bool(self.cloud.open_event_streams())

    def begin(self):
        pid = self.proc.pid
        self.cpu_start, self.switches_start, self.wall_start = cpu_seconds(pid), context_switches(pid), time.monotonic()
        self.start_mb = resident_mb(pid)

    def sample(self):
        self.peak = max(self.peak, resident_mb(self.proc.pid))

    def end(self):
        pid = self.proc.pid
        self.wall = time.monotonic() - self.wall_start
        self.cpu = 100 * (cpu_seconds(pid) - self.cpu_start) / self.wall
        self.switches = 60 * (context_switches(pid) - self.switches_start) / self.wall
        self.final_mb = resident_mb(pid)
        self.cycles = len([r for r in self.broker.requests() if r["path"] == "/account/list"])
        self.reports = len([r for r in self.broker.requests() if r["path"] == "/reports/requestReport"])
        self.cloud_calls = len(self.cloud.requests()) if self.cloud is not None else 0
        self.streams = self.cloud.open_event_streams() if self.cloud is not None else 0


def main():
    args = sys.argv[1:]
    with_cloud = "--cloud" in args
    lock_events = with_cloud and "--lock-events" in args
    args = [a for a in args if a not in ("--cloud", "--lock-events")]
    sessions = SESSIONS
    if "--sessions" in args:
        at = args.index("--sessions")
        sessions = int(args[at + 1])
        del args[at:at + 2]
    beside = None
    if "--beside" in args:
        at = args.index("--beside")
        beside = pathlib.Path(args[at + 1]).resolve()
        del args[at:at + 2]
    seconds = int(args[0]) if args else 300
    with contextlib.ExitStack() as stack:
        runs = [Run(stack, BIN_DIR, sessions, with_cloud)]
        if beside is not None:
            runs.append(Run(stack, beside, sessions, with_cloud))
        for run in runs:
            run.signed_in()
        time.sleep(5)  # start-up and the first cycles
        # The event stream opens once the service next looks for a
        # sign-in (every 5 s) and has caught up.
        for _ in range(30):
            if all(run.stream_open() for run in runs):
                break
            time.sleep(0.5)
        for run in runs:
            run.begin()
        for second in range(seconds):
            time.sleep(1)
            for run in runs:
                run.sample()
                if lock_events and second % 3 == 2:
                    toggle_lock(run.cloud, second // 3 + 1)
        for run in runs:
            run.end()
    this = runs[0]
    other = runs[1] if beside is not None else None

    def beside_text(figure: str, unit: str = "", digits: int = 3) -> str:
        if other is None:
            return ""
        mine, theirs = getattr(this, figure), getattr(other, figure)
        ratio = f"{mine / theirs:.2f}x" if theirs else "n/a"
        return f"; beside {theirs:.{digits}f}{unit} ({beside}): {ratio}"

    print(f"{sessions} idle sessions over {this.wall:.0f} s: {this.cycles} broker cycles, "
          f"{this.reports} fills report requests" +
          (f"; beside: {other.cycles} cycles, {other.reports} fills report requests" if other else ""))
    if with_cloud:
        print(f"cloud: signed in, {this.streams} event stream open, {this.cloud_calls} cloud requests in all")
    print(f"cpu: {this.cpu:.3f}% of one core{beside_text('cpu', '%')} (target < 1%; at 4 sessions < 0.1%)")
    print(f"context switches: {this.switches:.0f} a minute{beside_text('switches', '', 0)}")
    print(f"resident: at the start {this.start_mb:.1f} MB, peak {this.peak:.1f} MB, final {this.final_mb:.1f} MB "
          f"(target < 30 MB){beside_text('peak', ' MB peak', 1)}")
    print(f"machine load (1-minute average) at the end: {os.getloadavg()[0]:.1f}")


if __name__ == "__main__":
    main()
