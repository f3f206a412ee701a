"""The service's effects on the machine through the console run: the hosts
file is rewritten where its link points and keeps the user's own bytes, and
the tools the service runs inherit none of its sockets."""

import json
import os

from conftest import REPO, Daemon
from pipe_client import PipeClient, wait_for_pipe
from polling import wait_until

HEADER = "# Velbrook \u2014 DO NOT EDIT THIS SECTION".encode()
# A comment saved in a Windows code page: not valid UTF-8.
USER_LINES = b"127.0.0.1 localhost\n# caf\xe9 \x93quoted\x94\n::1 localhost\n"


def tools_on_path(daemon, tmp_path):
    descriptors = tmp_path / "descriptors.jsonl"
    return descriptors, {
        "PATH": f"{REPO / 'testing' / 'fakes' / 'bin'}:{daemon.env()['PATH']}",
        "VELBROOK_FAKE_DESCRIPTORS": str(descriptors),
        "VELBROOK_FIREWALL_FILE": str(tmp_path / "firewall.json"),
    }


def test_hosts_file_behind_a_link_is_rewritten_where_it_points_with_the_users_bytes(daemon, tmp_path):
    real = tmp_path / "etc" / "hosts"
    real.parent.mkdir()
    # An earlier run's section, which the blocked-access detector takes over
    # at start by pointing it at itself.
    real.write_bytes(USER_LINES + HEADER + b"\n0.0.0.0 webull.com\n# End Velbrook\n")
    real.chmod(0o640)
    link = tmp_path / "hosts"  # the path the service is given
    link.unlink()
    link.symlink_to(real)
    _, env = tools_on_path(daemon, tmp_path)
    proc = daemon.start("--console", env=env)
    try:
        wait_for_pipe(daemon.data_dir, timeout=30)
        assert wait_until(lambda: b"127.0.0.1 webull.com" in real.read_bytes(), 10), real.read_bytes()
    finally:
        Daemon.stop(proc)
    assert link.is_symlink() and link.resolve() == real
    assert real.read_bytes() == USER_LINES + HEADER + b"\n127.0.0.1 webull.com\n# End Velbrook\n"
    assert oct(real.stat().st_mode & 0o777) == oct(0o640)
    assert sorted(p.name for p in real.parent.iterdir()) == ["hosts"]


def sockets_without_close_on_exec(pid):
    """The process's socket descriptors whose flags lack O_CLOEXEC."""
    found = []
    for name in os.listdir(f"/proc/{pid}/fd"):
        try:
            if not os.readlink(f"/proc/{pid}/fd/{name}").startswith("socket:"):
                continue
            flags = next(line for line in open(f"/proc/{pid}/fdinfo/{name}") if line.startswith("flags:"))
        except (OSError, StopIteration):
            continue  # closed meanwhile
        if not int(flags.split()[1], 8) & os.O_CLOEXEC:
            found.append(int(name))
    return found


def test_a_tool_started_while_clients_are_connected_inherits_no_socket(daemon, tmp_path):
    descriptors, env = tools_on_path(daemon, tmp_path)
    exe = tmp_path / "NinjaTrader.exe"
    exe.write_text("stand-in")
    env["VELBROOK_NINJATRADER_EXE"] = str(exe)
    proc = daemon.start("--console", env=env)
    clients = []
    try:
        wait_for_pipe(daemon.data_dir, timeout=30)
        for _ in range(2):
            client = PipeClient(daemon.data_dir)
            assert client.request(b'{"type":"ping"}') == b'{"type":"pong"}'
            clients.append(client)
        # The manual block adds the firewall rule with netsh while the two
        # connections above and this one are open.
        block = {"type": "apply_block", "targets": [{"kind": "ninja_trader"}]}
        assert json.loads(clients[0].request(json.dumps(block).encode()))["type"] == "status"
        sockets = sockets_without_close_on_exec(proc.pid)
        assert sockets == [], sockets
    finally:
        for client in clients:
            client.close()
        Daemon.stop(proc)
    runs = [json.loads(line) for line in descriptors.read_text().splitlines()]
    assert "netsh" in {run["program"] for run in runs}, runs
    for run in runs:
        assert not [target for target in run["inherited"] if target.startswith("socket:")], run
