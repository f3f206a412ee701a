#!/usr/bin/python3
"""Instructions the service spends on one request, counted by callgrind, so
the figures do not depend on the machine's load: runs `velbrook-daemon
--console` under `valgrind --tool=callgrind`, warms the pipe up, zeroes the
counters, sends the requests on one connection, dumps the counters and
prints the instructions per request:
- `ping`, beside the same count for the minimal framing server of
  bench/pipe_throughput.py (target: at most 2,500 in the service);
- with --locked-sessions 1,64: `get_status` and `ping` with that many stored
  broker sessions (the fake broker standing in) under a stored breach lock,
  counted twice: in the whole service, where the sessions' pollers working
  meanwhile count too, and on the pipe's event loops alone, where a request
  that needs no pool is answered whole;
- with --polls 4,64 (and then only these figures): the instructions of the whole service per broker poll
  with that many stored sessions of one group (the fake broker standing in,
  each polled every second), over --poll-seconds S (default 30), beside the
  same service's instructions over that time with no session, taken from
  the figure as the service's own upkeep (target: the net figures within
  20 % of each other).

Usage: bench/request_instructions.py [requests] [--locked-sessions N,N...] [--polls N,N...] [--poll-seconds S]
(binaries from build/dev/bin, or VELBROOK_BIN_DIR; measure a release build,
with test hooks for sessions: see scratch_daemon.py)
"""

import contextlib
import pathlib
import re
import subprocess
import sys
import tempfile
import time

from pipe_throughput import build, load, locked_state, take_locked_sessions, wait_for_settled_state, wait_for_socket
from scratch_daemon import BIN_DIR, REPO, ScratchDaemon, require_test_hooks
from stored_sessions import script_broker, store_sessions

sys.path.insert(0, str(REPO / "testing" / "fakes" / "broker"))

TOTALS = re.compile(r"^(?:totals|summary):\s+(\d+)", re.MULTILINE)
WARM_UP = 500
PING = '{"type":"ping"}'
STATUS = '{"type":"get_status"}'


def callgrind(out_dir: pathlib.Path, loops_only=False):
    command = ["valgrind", "--tool=callgrind", f"--callgrind-out-file={out_dir}/callgrind.%p", "--dump-line=no"]
    if loops_only:
        command += ["--collect-atstart=no", "--toggle-collect=*EventLoops::Loop::thread*"]
    return command


def control(*args):
    subprocess.run(["callgrind_control", *args], check=True, capture_output=True, timeout=120)


def per_request(pid: int, out_dir: pathlib.Path, client, socket_path, body: str, count: int) -> float:
    """The instructions of `pid` per request while `count` of `body` are answered."""
    load(client, socket_path, body, 1, WARM_UP)
    control("--zero", str(pid))
    load(client, socket_path, body, 1, count)
    before = set(out_dir.glob("callgrind.*"))
    control("--dump", str(pid))
    for _ in range(600):
        dumps = [d for d in set(out_dir.glob("callgrind.*")) - before if d.stat().st_size > 0]
        totals = [int(t) for d in dumps for t in TOTALS.findall(d.read_text(errors="replace"))[:1]]
        if totals:
            return sum(totals) / count
        time.sleep(0.1)
    raise SystemExit("callgrind wrote no dump")


def yardstick(root: pathlib.Path, client, count: int) -> float:
    out_dir = root / "yard"
    out_dir.mkdir()
    server = build("pipe_yardstick.cpp", root)
    socket_path = root / "yardstick.sock"
    proc = subprocess.Popen([*callgrind(out_dir), str(server), str(socket_path)], stderr=subprocess.DEVNULL)
    try:
        wait_for_socket(socket_path, 120)
        return per_request(proc.pid, out_dir, client, socket_path, PING, count)
    finally:
        proc.kill()
        proc.wait()


def service(root: pathlib.Path, client, count: int, bodies, sessions=None, loops_only=False) -> list:
    out_dir = root / "out"
    out_dir.mkdir(parents=True)
    with contextlib.ExitStack() as stack:
        env = None
        if sessions is not None:
            from broker import FakeBroker  # noqa: E402

            broker = stack.enter_context(FakeBroker())
            script_broker(broker)
            env = {"VELBROOK_TEST_BROKER_URL": broker.url}
        daemon = ScratchDaemon(root / "scratch", env)
        if sessions is not None:
            store_sessions(daemon.data_dir, daemon.machine_key_file, sessions)
            (daemon.data_dir / "state.json").write_text(locked_state())
        daemon.start(wrapper=callgrind(out_dir, loops_only))
        try:
            socket_path = daemon.data_dir / "velbrook.sock"
            wait_for_socket(socket_path, 120)
            if sessions is not None:
                wait_for_settled_state(daemon.data_dir)
            return [per_request(daemon.proc.pid, out_dir, client, socket_path, body, count) for body in bodies]
        finally:
            daemon.stop()


def broker_polls(broker) -> int:
    return sum(1 for r in broker.requests() if r["path"] == "/account/list")


def over_polls(root: pathlib.Path, sessions: int, seconds: float):
    """(instructions, polls) of the whole service over `seconds` with that
    many sessions polled every second, once each has been polled twice."""
    from broker import FakeBroker  # noqa: E402

    out_dir = root / "out"
    out_dir.mkdir(parents=True)
    with contextlib.ExitStack() as stack:
        broker = stack.enter_context(FakeBroker())
        script_broker(broker)
        daemon = ScratchDaemon(root / "scratch", {"VELBROOK_TEST_BROKER_URL": broker.url,
                                                  "VELBROOK_TEST_POLL_SECONDS": "1"})
        store_sessions(daemon.data_dir, daemon.machine_key_file, sessions)
        daemon.start(wrapper=callgrind(out_dir))
        try:
            wait_for_socket(daemon.data_dir / "velbrook.sock", 120)
            for _ in range(6000):
                if broker_polls(broker) >= 2 * sessions:
                    break
                time.sleep(0.1)
            else:
                raise SystemExit(f"{sessions} sessions: not every session was polled twice")
            control("--zero", str(daemon.proc.pid))
            polls = broker_polls(broker)
            time.sleep(seconds)
            before = set(out_dir.glob("callgrind.*"))
            control("--dump", str(daemon.proc.pid))
            polls = broker_polls(broker) - polls
            for _ in range(600):
                dumps = [d for d in set(out_dir.glob("callgrind.*")) - before if d.stat().st_size > 0]
                totals = [int(t) for d in dumps for t in TOTALS.findall(d.read_text(errors="replace"))[:1]]
                if totals:
                    return sum(totals), polls
                time.sleep(0.1)
            raise SystemExit("callgrind wrote no dump")
        finally:
            daemon.stop()


def poll_figures(root: pathlib.Path, counts: list, seconds: float):
    idle, _ = over_polls(root / "polls-0", 0, seconds)
    print(f"no session: {idle / seconds:.0f} instructions a second")
    for sessions in counts:
        total, polls = over_polls(root / f"polls-{sessions}", sessions, seconds)
        print(f"{sessions} sessions: {polls} polls in {seconds:g} s, {total / polls:.0f} instructions per poll, "
              f"{(total - idle) / polls:.0f} less the idle service's", flush=True)


def take_list(args, flag) -> list:
    if flag not in args:
        return []
    at = args.index(flag)
    values = args[at + 1].split(",")
    del args[at:at + 2]
    return values


def main():
    args = sys.argv[1:]
    locked_sessions = take_locked_sessions(args)
    poll_sessions = [int(n) for n in take_list(args, "--polls")]
    poll_seconds = float((take_list(args, "--poll-seconds") or ["30"])[0])
    if poll_sessions:
        require_test_hooks()
    count = int(args[0]) if args else 10000
    print(f"service binaries: {BIN_DIR}")
    with tempfile.TemporaryDirectory() as tmp:
        root = pathlib.Path(tmp)
        if poll_sessions:
            poll_figures(root, poll_sessions, poll_seconds)
            return
        client = build("pipe_load.cpp", root)
        print(f"yardstick: {yardstick(root, client, count):.0f} instructions per ping")
        [ping] = service(root / "empty", client, count, [PING])
        print(f"service:   {ping:.0f} instructions per ping (target at most 2,500)")
        for sessions in locked_sessions:
            requests = max(1, count // 10)
            status, ping = service(root / f"locked-{sessions}", client, requests, [STATUS, PING], sessions)
            print(f"locked, {sessions} sessions: {status:.0f} instructions per get_status, {ping:.0f} per ping")
            status, ping = service(root / f"locked-{sessions}-loops", client, requests, [STATUS, PING], sessions, True)
            print(f"  on the event loops alone: {status:.0f} per get_status, {ping:.0f} per ping")


if __name__ == "__main__":
    main()
