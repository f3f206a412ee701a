"""A local process that sends `set_cloud_auth`, a connection for each, until
it is ended: with tokens nobody signed for one account, a new one each time,
or with one account's honest token. It sends every 5 ms (or `rate` a second)
from a process of its own (the service tells its callers apart by process)
or, `from_new_processes`, 300 a second each from a process started for it,
while the `with` block of SignInFlood lasts; it writes how many were answered
to a file as it goes. The process runs `program` (the Python interpreter, or
a copy of it under another name) and, as `account` "nobody", drops to that
user before it connects: it reaches the pipe from inside the data folder, so
the folders above need not be open to that user."""

import base64
import json
import os
import pathlib
import signal
import subprocess
import sys
import time

from pipe_client import PipeClient

PAUSE = 0.005
MOST = 40000
NOBODY = 65534
# Sign-ins a second sent each from a process of its own; the processes that
# start them, each its share; how many of those each may leave waiting for
# their answers at once.
NEW_PROCESS_RATE = 300
STARTERS = 4
MOST_WAITING = 32


def made_up_token(user, n):
    """A token for `user` that nobody signed, a different one for each n."""
    def part(value):
        return base64.urlsafe_b64encode(json.dumps(value).encode("utf-8")).decode("ascii").rstrip("=")
    return f"{part({'alg': 'HS256'})}.{part({'sub': user, 'n': n})}.not-signed"


class SignInFlood:
    """Sign-ins for `user` at the cloud at `base_url`: `token` each time, or
    without one a new unsigned token each time; ended by its id when the
    `with` block ends."""

    def __init__(self, data_dir, user, base_url, token=None, from_new_processes=False, program="/usr/bin/python3",
                 account="own", rate=None):
        kind = "honest" if token else "made-up"
        self.report = pathlib.Path(data_dir).parent / f"sign-in-flood-{user}-{kind}.txt"
        self.arguments = [str(data_dir), user, base_url, token or "", str(self.report),
                          "new" if from_new_processes else "own", account, str(1 / rate if rate else PAUSE)]
        self.program = program
        self.proc = None
        self.started = None

    def sent(self):
        def count(report):
            try:
                return int(report.read_text() or 0)
            except (FileNotFoundError, ValueError):
                return 0
        return sum(count(report) for report in self.report.parent.glob(f"{self.report.stem}*.txt"))

    def rate(self):
        """Sign-ins answered a second since the flood began."""
        return self.sent() / (time.monotonic() - self.started)

    def __enter__(self):
        self.proc = subprocess.Popen([str(self.program), __file__, *self.arguments])
        self.started = time.monotonic()
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline and self.sent() == 0:
            time.sleep(0.05)
        assert self.sent() > 0, "the flood did not start"
        return self

    def __exit__(self, *exc):
        self.proc.terminate()
        self.proc.wait(timeout=30)


def send(data_dir, request):
    with PipeClient(data_dir) as client:
        client.request(json.dumps(request).encode())


def from_own_process(data_dir, requests, report, pause):
    for n, request in enumerate(requests):
        send(data_dir, request)
        report(n + 1)
        time.sleep(pause)


def held_report(report):
    """Writes counts into `report`, opened now (the user dropped to may not
    write beside it), each whole in one write."""
    descriptor = os.open(report, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
    return lambda count: os.pwrite(descriptor, f"{count:12d}".encode(), 0)


def drop_to_nobody(data_dir):
    """Becomes `nobody` inside the data folder; the pipe is then "."'s."""
    os.chdir(data_dir)
    os.setgroups([])
    os.setgid(NOBODY)
    os.setuid(NOBODY)
    return pathlib.Path(".")


def answered_of_ended(waiting, block):
    """How many of the children in `waiting` that have ended got their
    answer; with `block`, waits for one to end first."""
    answered = 0
    while waiting:
        child, status = os.waitpid(-1, 0 if block else os.WNOHANG)
        if child == 0:
            break
        waiting.discard(child)
        block = False
        answered += os.waitstatus_to_exitcode(status) == 0
    return answered


def start_each(data_dir, requests, report, rate):
    """Sends each request from a process started for it, `rate` a second."""
    waiting, answered = set(), 0
    began = time.monotonic()
    try:
        for n, request in enumerate(requests):
            answered += answered_of_ended(waiting, block=len(waiting) >= MOST_WAITING)
            report(answered)
            time.sleep(max(0.0, began + n / rate - time.monotonic()))
            child = os.fork()
            if child == 0:
                code = 1
                try:
                    send(data_dir, request)
                    code = 0
                finally:
                    os._exit(code)
            waiting.add(child)
    finally:
        while waiting:
            answered_of_ended(waiting, block=True)


def from_new_processes(data_dir, requests, report):
    """Several starters, so that the rate holds on a busy machine, each
    counting its share in a file of its own beside `report`."""
    running = []
    try:
        for k in range(STARTERS):
            starter = os.fork()
            if starter == 0:
                share = (request for n, request in enumerate(requests) if n % STARTERS == k)
                try:
                    start_each(data_dir, share, held_report(report.with_name(f"{report.stem}-{k}.txt")),
                               NEW_PROCESS_RATE / STARTERS)
                finally:
                    os._exit(0)
            running.append(starter)
        while running:
            os.waitpid(running[0], 0)
            running.pop(0)
    finally:
        # Not yet waited for, so each id is still that starter's.
        for starter in running:
            os.kill(starter, signal.SIGTERM)
        for starter in running:
            os.waitpid(starter, 0)


def main(data_dir, user, base_url, token, report, senders, account, pause):
    data_dir, report = pathlib.Path(data_dir), pathlib.Path(report)
    # Ended by its starter: what it started ends first.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    ipc_token = (data_dir / "ipc_token").read_text()
    requests = ({"type": "set_cloud_auth", "token": ipc_token, "api_base_url": base_url,
                 "jwt": token or made_up_token(user, n), "user_id": user, "device_id": "dev-1"}
                for n in range(MOST))
    if senders == "new":
        from_new_processes(data_dir, requests, report)
        return
    counted = held_report(report)
    if account == "nobody":
        data_dir = drop_to_nobody(data_dir)
    from_own_process(data_dir, requests, counted, float(pause))


if __name__ == "__main__":
    main(*sys.argv[1:])
