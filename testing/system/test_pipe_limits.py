"""The pipe under load and abuse: frames with very many keys, idle
connections, a low descriptor limit and a flood of status requests. The time
bounds are generous: they tell work that grows with the square of the input,
or a request stuck behind others, from a loaded machine."""

import json
import os
import resource
import socket
import struct
import threading
import time

import pytest

import program_output
from conftest import FAKE_CLOCK_PRELOAD, REPO, Daemon, offset_clock_env, write_clock_offset
from pipe_client import PipeClient, wait_for_pipe
from polling import wait_until
from test_schedule import store_rules, tradovate_lock

# How long a log line may take while the service is under this load.
LOG_SECONDS = 60


@pytest.fixture
def service(daemon):
    """A console run of the service; yields the daemon with `proc` set."""
    started = []

    def start(env=None, preexec_fn=None):
        proc = daemon.start("--console", env=env, preexec_fn=preexec_fn)
        started.append(proc)
        assert Daemon.read_line(proc) is not None, "no console banner"
        wait_for_pipe(daemon.data_dir)
        daemon.proc = proc
        return proc

    daemon.start_service = start
    yield daemon
    for proc in started:
        Daemon.stop(proc)


def token(service):
    return (service.data_dir / "ipc_token").read_text()


def ask(service, request, timeout=10):
    with PipeClient(service.data_dir, timeout=timeout) as client:
        return json.loads(client.request(json.dumps(request).encode()))


def resident_mb(pid):
    for line in open(f"/proc/{pid}/status"):
        if line.startswith("VmRSS:"):
            return int(line.split()[1]) / 1024
    raise AssertionError("no VmRSS")


def cpu_ticks(pid):
    """The processor time the process has used, in clock ticks (1/100 s)."""
    fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def open_descriptors(pid):
    return len(os.listdir(f"/proc/{pid}/fd"))


def lowest_free_descriptor(pid):
    """The number the process's next descriptor would take. A limit there
    leaves none to take: a limit at the count of open descriptors left the
    holes below the highest one (a pool's event descriptor opened late, after
    clients that have since gone) free to take."""
    taken = {int(fd) for fd in os.listdir(f"/proc/{pid}/fd")}
    return next(n for n in range(len(taken) + 1) if n not in taken)


def open_sockets(pid):
    """The sockets among the descriptors: the clients' share. The thread pools
    open their own event descriptors once, at their first timer, which may be
    after any moment a test picks as settled."""
    sockets = 0
    for fd in os.listdir(f"/proc/{pid}/fd"):
        try:
            sockets += os.readlink(f"/proc/{pid}/fd/{fd}").startswith("socket:")
        except FileNotFoundError:  # closed while listed
            pass
    return sockets


def many_keys(head: str, keys) -> bytes:
    members = ",".join(f'"k{k}":{k}' for k in keys)
    return ("{" + head + "," + members + "}").encode()


def served(client) -> bool:
    try:
        return client.request(b'{"type":"ping"}') == b'{"type":"pong"}'
    except OSError:
        return False


def new_client_served(service) -> bool:
    try:
        with PipeClient(service.data_dir, timeout=2) as client:
            return served(client)
    except OSError:
        return False


def connections(service, count):
    """Opens `count` connections (bounded: each connect has a time-out)."""
    opened = []
    for _ in range(count):
        sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        sock.settimeout(5)
        sock.connect(str(service.data_dir / "velbrook.sock"))
        opened.append(sock)
    return opened


@pytest.fixture
def many_descriptors():
    """Lets the test process hold a few thousand sockets."""
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, 8192), hard))
    yield
    resource.setrlimit(resource.RLIMIT_NOFILE, (soft, hard))


SHAPES = {
    "distinct": range(40_000),
    "each twice": [k for k in range(20_000) for _ in range(2)],
    "one key": [7] * 40_000,
}


@pytest.mark.parametrize("shape", SHAPES, ids=list(SHAPES))
def test_a_frame_of_forty_thousand_keys_is_answered_at_once(service, shape):
    service.start_service()
    keys = SHAPES[shape]
    frames = [
        (many_keys('"type":"ping"', keys), "pong"),  # no token needed
        (many_keys('"type":"clear_cloud_auth","token":"wrong"', keys), "error"),  # refused at the token
        (many_keys(f'"type":"clear_cloud_auth","token":"{token(service)}"', keys), "status"),  # past the token
    ]
    with PipeClient(service.data_dir) as bystander:
        for frame, answer in frames:
            with PipeClient(service.data_dir) as client:
                before = cpu_ticks(service.proc.pid)
                reply = json.loads(client.request(frame))
                spent = cpu_ticks(service.proc.pid) - before
            assert reply["type"] == answer
            # The service's own processor time, which a loaded machine does
            # not stretch: work in the square of the keys took minutes.
            assert spent < 200, f"{shape}: {spent} clock ticks"
            assert served(bystander)


def closed_by_service(sock) -> bool:
    """Whether the service closed the connection (waits up to the socket's time-out)."""
    try:
        return sock.recv(1) == b""
    except OSError:
        return True


def still_served(sock) -> bool:
    sock.sendall(struct.pack("<I", 15) + b'{"type":"ping"}')
    return sock.recv(19) == b"\x0f\x00\x00\x00" + b'{"type":"pong"}'


def give_up_lines(lines):
    return [line for line in lines if line.endswith("the most served at once: the client holding the most gave one up")]


def test_idle_connections_cost_little_and_give_their_places_to_new_clients(service, many_descriptors):
    service.start_service()
    with PipeClient(service.data_dir) as early:
        assert served(early)
        # Announces a megabyte, sends a few bytes: nothing is allocated for it.
        announcing = connections(service, 200)
        for sock in announcing:
            sock.sendall(struct.pack("<I", 1_048_576) + b'{"ty')
        idle = connections(service, 1_800)
        assert resident_mb(service.proc.pid) < 100
        # Each client beyond the bound took a place of this process, which
        # holds them all: the early client's (it has answered a request),
        # then the oldest: the announcing ones' (a part of a frame is no
        # request), then the first idle ones.
        assert closed_by_service(early.sock)
        assert all(closed_by_service(sock) for sock in announcing + idle[:-256])
        assert all(still_served(sock) for sock in idle[-256:])
        # A new client is served while they hold every place.
        assert new_client_served(service)
        for sock in announcing + idle:
            sock.close()
        assert wait_until(lambda: new_client_served(service), 10)
    program_output.wait_for_log(service.proc, lambda line: bool(give_up_lines([line])), timeout=LOG_SECONDS)
    lines = Daemon.stop(service.proc)[2].splitlines()
    assert len(give_up_lines(lines)) == 1, "logged once in 10 s"
    assert not [line for line in lines if line.startswith("[ipc] connection refused")]


def test_stalled_connections_are_closed_after_30_s_each_time_clients_come_again(service, tmp_path):
    clock = tmp_path / "clock-offset"
    write_clock_offset(clock, 0)
    service.start_service(env=offset_clock_env(clock, time_passes=True))
    per_round = 2 * os.cpu_count()  # some on every event loop
    for offset in (60, 120):
        stalled = [PipeClient(service.data_dir) for _ in range(per_round)]
        for client in stalled:
            assert served(client), "accepted, its 30 s counting from the reply"
            client.send_raw(b"\x05\x00")  # half a length
        write_clock_offset(clock, offset)
        for client in stalled:
            assert client.read_exact(1) == b"", f"closed by the service at offset {offset}"
            client.close()
    # A client sees its close before the service logs it.
    program_output.wait_for_log(service.proc, "[ipc] read error", count=2 * per_round, timeout=LOG_SECONDS)
    lines = [line for line in Daemon.stop(service.proc)[2].splitlines() if line.startswith("[ipc] read error")]
    assert lines == ["[ipc] read error: frame not completed within 30 s"] * (2 * per_round)


def test_at_a_low_descriptor_limit_clients_and_stores_keep_working(service, many_descriptors):
    limit = 128
    service.start_service(preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (limit, limit)))
    pid = service.proc.pid
    with PipeClient(service.data_dir) as early:
        assert served(early)
        settled = open_sockets(pid)
        # A quarter of the descriptors for clients: each one beyond takes the
        # place of the busiest, then the oldest: the early client's first.
        crowd = connections(service, 300)
        assert closed_by_service(early.sock)
        assert all(closed_by_service(sock) for sock in crowd[:-32])
        assert open_descriptors(pid) < limit
        with PipeClient(service.data_dir) as late:
            rules = {"type": "set_rules", "token": token(service), "sync_cloud": False,
                     "rules": {"active": True, "loss_limit": 300.0}}
            assert json.loads(late.request(json.dumps(rules).encode()))["type"] == "status", "the rule store is written"
        for sock in crowd:
            sock.close()
        assert wait_until(lambda: new_client_served(service), 10), "served once the crowd left"
        assert wait_until(lambda: open_sockets(pid) < settled, 10)

    with PipeClient(service.data_dir) as early:
        assert served(early)
        # Out of descriptors altogether: accepting waits, without spinning.
        resource.prlimit(pid, resource.RLIMIT_NOFILE, (lowest_free_descriptor(pid), limit))
        before = cpu_ticks(pid)
        waiting = connections(service, 20)
        time.sleep(2)
        assert cpu_ticks(pid) - before < 100, "clock ticks spent while out of descriptors"
        assert served(early)
        # The waiting clients are taken once descriptors are free again.
        resource.prlimit(pid, resource.RLIMIT_NOFILE, (limit, limit))
        waiting[0].settimeout(10)
        waiting[0].sendall(struct.pack("<I", 15) + b'{"type":"ping"}')
        assert waiting[0].recv(19) == b"\x0f\x00\x00\x00" + b'{"type":"pong"}'
        for sock in waiting:
            sock.close()
    program_output.wait_for_log(service.proc, lambda line: bool(give_up_lines([line])), timeout=LOG_SECONDS)
    program_output.wait_for_log(service.proc, lambda line: line.startswith("[ipc] connect error"), timeout=LOG_SECONDS)
    lines = Daemon.stop(service.proc)[2].splitlines()
    assert len(give_up_lines(lines)) == 1
    assert not [line for line in lines if line.startswith("[ipc] connection refused")]
    exhausted = [line for line in lines if line.startswith("[ipc] connect error")]
    assert 1 <= len(exhausted) <= 2 and "Too many open files" in exhausted[0], exhausted


def flood(service, clients, stop, counts):
    def one():
        try:
            with PipeClient(service.data_dir, timeout=30) as client:
                while not stop.is_set():
                    client.request(b'{"type":"get_status"}')
                    counts.append(1)
        except OSError:
            pass

    threads = [threading.Thread(target=one, daemon=True) for _ in range(clients)]
    for thread in threads:
        thread.start()
    return threads


def slow_elevation_test(folder):
    """A folder whose `net` takes a fifth of a second. The service runs its
    elevation test once, at start; a status that ran it again while holding
    the state slot would keep a block waiting for every status queued before
    it (64 of them: some 13 s), while the sleeping tests leave the processors
    to the block, however loaded the machine is."""
    folder.mkdir()
    net = folder / "net"
    net.write_text(f'#!/bin/sh\nsleep 0.2\nexec "{REPO / "tools" / "net"}" "$@"\n')
    net.chmod(0o755)
    return folder


def test_a_status_flood_does_not_hold_back_a_block_or_a_schedule_lock(service, tmp_path):
    # Monday 14 December 2026, 08:59:52 US Eastern: the first schedule cycle
    # runs before the 09:00 window, the next one 15 s on inside it.
    store_rules(service.data_dir, {"active": True, "time_windows": [{"days": 1, "start_min": 540, "end_min": 600}]})
    exe = tmp_path / "NinjaTrader.exe"
    exe.write_text("stand-in")
    tools = slow_elevation_test(tmp_path / "tools")
    env = {
        "PATH": f"{tools}:{service.env()['PATH']}",
        "LD_PRELOAD": FAKE_CLOCK_PRELOAD,
        "FAKETIME": "@2026-12-14 13:59:52",
        "FAKETIME_DONT_RESET": "1",
        "VELBROOK_FIREWALL_FILE": str(tmp_path / "firewall.json"),
        "VELBROOK_NINJATRADER_EXE": str(exe),
    }
    service.start_service(env=env)
    started = time.monotonic()
    assert not (tradovate_lock(service.data_dir) or {}).get("schedule_locked")
    block = {"type": "apply_block", "token": token(service), "targets": [{"kind": "ninja_trader", "exe_path": "x"}]}
    # What a block costs on this machine without the flood (firewall stand-in
    # runs and a status with its elevation test); the flood may add no more
    # than a second to it.
    begin = time.monotonic()
    assert ask(service, block)["lock_active"]
    quiet = time.monotonic() - begin
    stop = threading.Event()
    counts = []
    threads = flood(service, 64, stop, counts)
    try:
        time.sleep(1)
        begin = time.monotonic()
        reply = ask(service, block, timeout=30)
        flooded = time.monotonic() - begin
        assert reply["type"] == "status" and reply["lock_active"]
        assert flooded < quiet + 1.0, (quiet, flooded)
        locked = wait_until(lambda: (tradovate_lock(service.data_dir) or {}).get("schedule_locked"), 30)
        assert locked, "no schedule lock"
        # The cycle is due 15 s after the first one.
        assert time.monotonic() - started < 15 + quiet + 1.0
        assert len(counts) > 64
    finally:
        stop.set()
        for thread in threads:
            thread.join(timeout=30)
