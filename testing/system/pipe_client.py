"""A small client of the service's pipe (a Unix socket on Linux) for tests."""

import pathlib
import socket
import struct
import time


class PipeClient:
    """One connection to <data dir>/velbrook.sock."""

    def __init__(self, data_dir: pathlib.Path, timeout=10):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.settimeout(timeout)
        self.sock.connect(str(data_dir / "velbrook.sock"))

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
    """Waits (bounded) until the service accepts connections."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            PipeClient(data_dir).close()
            return
        except OSError:
            time.sleep(0.05)
    raise AssertionError("the service's pipe did not come up")
