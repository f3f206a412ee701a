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

Usage: bench/poller_idle.py [--cloud [--lock-events]] [--sessions N] [seconds]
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

from scratch_daemon import REPO, ScratchDaemon, require_test_hooks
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
    seconds = int(args[0]) if args else 300
    require_test_hooks()
    with contextlib.ExitStack() as stack:
        scratch = stack.enter_context(tempfile.TemporaryDirectory())
        broker = stack.enter_context(FakeBroker())
        cloud = stack.enter_context(FakeCloud()) if with_cloud else None
        daemon = ScratchDaemon(pathlib.Path(scratch), {"VELBROOK_TEST_BROKER_URL": broker.url})
        store_sessions(daemon.data_dir, daemon.machine_key_file, sessions)
        script_broker(broker)
        proc = daemon.start()
        try:
            if cloud is not None:
                sign_in(daemon.data_dir, cloud)
            time.sleep(5)  # start-up and the first cycles
            # The event stream opens once the service next looks for a
            # sign-in (every 5 s) and has caught up.
            for _ in range(30):
                if cloud is None or cloud.open_event_streams():
                    break
                time.sleep(0.5)
            cpu_start, wall_start = cpu_seconds(proc.pid), time.monotonic()
            start = resident_mb(proc.pid)
            peak = 0.0
            for second in range(seconds):
                time.sleep(1)
                peak = max(peak, resident_mb(proc.pid))
                if lock_events and second % 3 == 2:
                    toggle_lock(cloud, second // 3 + 1)
            cpu = cpu_seconds(proc.pid) - cpu_start
            wall = time.monotonic() - wall_start
            final = resident_mb(proc.pid)
            cycles = len([r for r in broker.requests() if r["path"] == "/account/list"])
            cloud_calls = len(cloud.requests()) if cloud is not None else 0
            streams = cloud.open_event_streams() if cloud is not None else 0
        finally:
            daemon.stop()
    print(f"{sessions} idle sessions over {wall:.0f} s: {cycles} broker cycles")
    if with_cloud:
        print(f"cloud: signed in, {streams} event stream open, {cloud_calls} cloud requests in all")
    print(f"cpu: {100 * cpu / wall:.3f}% of one core (target < 1%)")
    print(f"resident: at the start {start:.1f} MB, peak {peak:.1f} MB, final {final:.1f} MB (target < 30 MB)")


if __name__ == "__main__":
    main()
