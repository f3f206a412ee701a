"""A local process that keeps every connection it holds busy: `count`
connections, each with `depth` request frames sent ahead of their replies,
one more sent as each reply comes, so that none of its places is ever idle.
A connection the service closes is opened again at once. It is a process of
its own (the service tells its clients apart by process) while the `with`
block of FloodProcess lasts; it writes what it has seen to a file twice a
second."""

import json
import pathlib
import selectors
import socket
import struct
import subprocess
import sys
import threading
import time


class QueuedFlood:
    def __init__(self, socket_path, requests, count=256, depth=4):
        """`requests`: the request objects each connection sends, in turn."""
        self.path = str(socket_path)
        self.frames = [self.frame(r) for r in requests]
        self.count, self.depth = count, depth
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.selector = selectors.DefaultSelector()
        self.lock = threading.Lock()
        self.replies = {}  # reply type (or error message) -> count
        self.closed = 0  # connections the service closed
        self.failed = []  # connects that failed
        self.opened = 0

    @staticmethod
    def frame(request):
        body = json.dumps(request).encode()
        return struct.pack("<I", len(body)) + body

    def open_one(self):
        sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        sock.settimeout(5)
        try:
            sock.connect(self.path)
        except OSError as e:
            self.failed.append(repr(e))
            sock.close()
            return
        sock.setblocking(False)
        state = {"next": 0, "received": b""}
        self.selector.register(sock, selectors.EVENT_READ, state)
        self.opened += 1
        for _ in range(self.depth):
            self.send_next(sock, state)

    def send_next(self, sock, state):
        frame = self.frames[state["next"] % len(self.frames)]
        state["next"] += 1
        try:
            sock.send(frame)
        except OSError:
            pass  # the buffer is full or the service closed it: seen at the next read

    def take_replies(self, sock, state):
        data = state["received"]
        while len(data) >= 4:
            (length,) = struct.unpack("<I", data[:4])
            if len(data) < 4 + length:
                break
            reply = json.loads(data[4:4 + length])
            key = reply.get("message") if reply.get("type") == "error" else reply.get("type")
            with self.lock:
                self.replies[key] = self.replies.get(key, 0) + 1
            data = data[4 + length:]
            self.send_next(sock, state)
        state["received"] = data

    def drop(self, sock):
        self.selector.unregister(sock)
        sock.close()
        self.closed += 1

    def run(self):
        while not self.stop.is_set():
            while len(self.selector.get_map()) < self.count and not self.stop.is_set():
                self.open_one()
            for key, _ in self.selector.select(timeout=0.1):
                sock, state = key.fileobj, key.data
                try:
                    data = sock.recv(1 << 16)
                except BlockingIOError:
                    continue
                except OSError:
                    data = b""
                if not data:
                    self.drop(sock)
                    continue
                state["received"] += data
                self.take_replies(sock, state)
        for key in list(self.selector.get_map().values()):
            key.fileobj.close()
        self.selector.close()

    def counts(self):
        with self.lock:
            return dict(self.replies)

    def report(self, path):
        seen = {"opened": self.opened, "closed": self.closed, "failed": self.failed[-3:], "replies": self.counts()}
        temporary = path.with_suffix(".tmp")
        temporary.write_text(json.dumps(seen))
        temporary.replace(path)


class FloodProcess:
    """QueuedFlood in a process of its own, started with /usr/bin/python3 and
    ended by its id when the `with` block ends."""

    def __init__(self, data_dir, requests, report, count=256, depth=4):
        self.report = pathlib.Path(report)
        self.arguments = [str(data_dir / "velbrook.sock"), json.dumps(requests), str(self.report), str(count), str(depth)]
        self.count = count
        self.proc = None

    def seen(self):
        try:
            return json.loads(self.report.read_text())
        except (FileNotFoundError, json.JSONDecodeError):
            return {"opened": 0, "closed": 0, "failed": [], "replies": {}}

    def counts(self):
        return self.seen()["replies"]

    def closed(self):
        return self.seen()["closed"]

    def __enter__(self):
        self.proc = subprocess.Popen(["/usr/bin/python3", __file__, *self.arguments])
        # Every connection open and answered before the test goes on.
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline and (self.seen()["opened"] < self.count or not self.counts()):
            time.sleep(0.1)
        seen = self.seen()
        assert seen["opened"] >= self.count, seen
        return self

    def __exit__(self, *exc):
        self.proc.terminate()
        self.proc.wait(timeout=30)


def main(socket_path, requests, report, count, depth):
    flood = QueuedFlood(socket_path, json.loads(requests), int(count), int(depth))
    flood.thread.start()
    report = pathlib.Path(report)
    while True:
        flood.report(report)
        time.sleep(0.5)


if __name__ == "__main__":
    main(*sys.argv[1:])
