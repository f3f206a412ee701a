"""A small client of the service's pipe for tests: a Unix socket on Linux;
under Wine the named pipe, reached through a relay (testing/system/wine.py)."""

import pathlib
import socket
import struct
import time

# Data folder -> (relay port, start limit in seconds) while a relay serves it.
_relays = {}
# What the relay sends once it holds a pipe connection for the client.
RELAY_CONNECTED = b"+"


def register_relay(data_dir: pathlib.Path, port: int, start_limit_s: float):
    _relays[pathlib.Path(data_dir)] = (port, start_limit_s)


def unregister_relay(data_dir: pathlib.Path):
    _relays.pop(pathlib.Path(data_dir), None)


def _connect(data_dir: pathlib.Path, timeout) -> socket.socket:
    relay = _relays.get(pathlib.Path(data_dir))
    if relay is None:
        sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        sock.settimeout(timeout)
        sock.connect(str(data_dir / "velbrook.sock"))
        return sock
    sock = socket.create_connection(("127.0.0.1", relay[0]), timeout=timeout)
    # The relay closes the connection when the pipe would not open.
    if sock.recv(1) != RELAY_CONNECTED:
        sock.close()
        raise ConnectionRefusedError("the relay could not open the pipe")
    return sock


class PipeClient:
    """One connection to the service of one data folder."""

    def __init__(self, data_dir: pathlib.Path, timeout=10):
        self.sock = _connect(data_dir, timeout)

    def close(self):
        self.sock.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def send_raw(self, data: bytes):
        self.sock.sendall(data)

    def send_frame(self, body: bytes):
        self.send_raw(struct.pack("<I", len(body)) + body)

    def read_exact(self, n: int) -> bytes:
        """Exactly n bytes, or fewer when the service closed the connection."""
        out = b""
        while len(out) < n:
            chunk = self.sock.recv(n - len(out))
            if not chunk:
                break
            out += chunk
        return out

    def read_frame(self) -> bytes:
        """The next reply's body, or None when the connection was closed."""
        prefix = self.read_exact(4)
        if len(prefix) < 4:
            return None
        (length,) = struct.unpack("<I", prefix)
        return self.read_exact(length)

    def request(self, body: bytes) -> bytes:
        self.send_frame(body)
        return self.read_frame()


def wait_for_pipe(data_dir: pathlib.Path, timeout=10):
    """Waits (bounded) until the service accepts connections; under Wine at
    least as long as a program's start may take there."""
    relay = _relays.get(pathlib.Path(data_dir))
    if relay is not None:
        timeout = max(timeout, relay[1])
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            PipeClient(data_dir).close()
            return
        except OSError:
            time.sleep(0.05)
    raise AssertionError("the service's pipe did not come up")
