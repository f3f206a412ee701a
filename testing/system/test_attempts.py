"""The blocked-access detector end to end: a browser's request for a blocked
Tradovate web site, sent to this computer by the managed hosts block, is
counted in the status reply; no request is ever answered, the other brokers'
sites that an access lock sends here included."""

import contextlib
import json
import socket
import struct

import pytest

from conftest import free_port
from pipe_client import PipeClient, wait_for_pipe

HEADER = "# Velbrook \u2014 DO NOT EDIT THIS SECTION"


def client_hello(host: str) -> bytes:
    name = host.encode()
    entry = b"\x00" + struct.pack(">H", len(name)) + name
    sni = struct.pack(">HH", 0, len(entry) + 2) + struct.pack(">H", len(entry)) + entry
    hello = b"\x03\x03" + b"r" * 32 + b"\x20" + b"s" * 32 + struct.pack(">H", 2) + b"\x13\x01" + b"\x01\x00"
    hello += struct.pack(">H", len(sni)) + sni
    handshake = b"\x01" + struct.pack(">I", len(hello))[1:] + hello
    return b"\x16\x03\x01" + struct.pack(">H", len(handshake)) + handshake


def http_request(host: str) -> bytes:
    return f"GET / HTTP/1.1\r\nHost: {host}:80\r\nUser-Agent: test\r\n\r\n".encode()


@contextlib.contextmanager
def detector_over(daemon, section):
    """The service started over a hosts file whose managed section holds `section` (entry lines)."""
    ports = {"https": free_port(), "http": free_port()}
    hosts = daemon.program_data.parent / "hosts"
    hosts.write_text(f"127.0.0.1 localhost\n{HEADER}\n{section}# End Velbrook\n")
    proc = daemon.start("--console", env={
        "VELBROOK_ATTEMPT_HTTPS_PORT": str(ports["https"]),
        "VELBROOK_ATTEMPT_HTTP_PORT": str(ports["http"]),
    })
    try:
        wait_for_pipe(daemon.data_dir)
        yield daemon, ports
    finally:
        daemon.stop(proc)


@pytest.fixture
def detector(daemon):
    """A section that names no host, as an earlier version left it: it gets the Tradovate web domains."""
    with detector_over(daemon, "") as started:
        yield started


def send_and_read_all(port, data: bytes) -> bytes:
    """What the detector sends back before it closes the connection."""
    with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
        s.sendall(data)
        received = b""
        for _ in range(100):
            chunk = s.recv(4096)
            if not chunk:
                return received
            received += chunk
        return received


def attempts(daemon):
    with PipeClient(daemon.data_dir) as client:
        status = json.loads(client.request(b'{"type":"get_status"}'))
    return status["blocked_attempt_sequence"], status["blocked_attempt_at"]


@pytest.mark.parametrize(
    "port_name, payload",
    [("http", http_request("Trader.Tradovate.com")), ("https", client_hello("trader.TRADOVATE.com"))],
    ids=["http-host", "tls-server-name"],
)
def test_blocked_site_counts_once_and_gets_no_byte(detector, port_name, payload):
    daemon, ports = detector
    assert attempts(daemon) == (0, None)
    assert send_and_read_all(ports[port_name], payload) == b""
    sequence, at = attempts(daemon)
    assert sequence == 1 and isinstance(at, int)
    # Within 30 s of the counted one: seen, not counted again.
    assert send_and_read_all(ports[port_name], payload) == b""
    assert attempts(daemon) == (1, at)


def test_other_hosts_are_not_counted(detector):
    daemon, ports = detector
    assert send_and_read_all(ports["http"], http_request("example.com")) == b""
    assert send_and_read_all(ports["https"], client_hello("tradovateapi.com")) == b""
    assert attempts(daemon) == (0, None)


def test_only_the_tradovate_sites_the_section_sends_here_count(daemon):
    # A section an access lock wrote before the service restarted: its broker's sites now go to
    # the detector too, but a visit to one is not counted; nor is a Tradovate site the section
    # does not name.
    with detector_over(daemon, "0.0.0.0 webull.com\n0.0.0.0 www.webull.com\n") as (daemon, ports):
        assert "127.0.0.1 webull.com" in (daemon.program_data.parent / "hosts").read_text()
        assert send_and_read_all(ports["https"], client_hello("trader.tradovate.com")) == b""
        assert send_and_read_all(ports["http"], http_request("WWW.Webull.com")) == b""
        assert send_and_read_all(ports["https"], client_hello("webull.com")) == b""
        assert attempts(daemon) == (0, None)
    # Both brokers' sites in the section: only the Tradovate one counts.
    with detector_over(daemon, "0.0.0.0 webull.com\n0.0.0.0 trader.tradovate.com\n") as (daemon, ports):
        assert send_and_read_all(ports["http"], http_request("webull.com")) == b""
        assert attempts(daemon) == (0, None)
        assert send_and_read_all(ports["https"], client_hello("Trader.Tradovate.com")) == b""
        sequence, at = attempts(daemon)
        assert sequence == 1 and isinstance(at, int)


def test_silent_clients_never_exhaust_the_listener(detector):
    daemon, ports = detector
    silent = [socket.create_connection(("127.0.0.1", ports["https"]), timeout=10) for _ in range(40)]
    try:
        # Each is closed unanswered: at once past the 32 running, else after
        # the receive time-out.
        assert all(s.recv(1) == b"" for s in silent)
    finally:
        for s in silent:
            s.close()
    assert send_and_read_all(ports["https"], client_hello("tradovate.com")) == b""
    assert attempts(daemon)[0] == 1
