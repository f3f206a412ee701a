"""A local process that sends `set_cloud_auth` every 5 ms, a connection for
each, until it is ended: with tokens nobody signed for one account, a new one
each time, or with one account's honest token. It is a process of its own
(the service tells its callers apart by process) while the `with` block of
SignInFlood lasts; it writes how many it has sent to a file as it goes."""

import base64
import json
import pathlib
import subprocess
import sys
import time

from pipe_client import PipeClient

PAUSE = 0.005
MOST = 20000


def made_up_token(user, n):
    """A token for `user` that nobody signed, a different one for each n."""
    def part(value):
        return base64.urlsafe_b64encode(json.dumps(value).encode("utf-8")).decode("ascii").rstrip("=")
    return f"{part({'alg': 'HS256'})}.{part({'sub': user, 'n': n})}.not-signed"


class SignInFlood:
    """Sign-ins for `user` at the cloud at `base_url`: `token` each time, or
    without one a new unsigned token each time; ended by its id when the
    `with` block ends."""

    def __init__(self, data_dir, user, base_url, token=None):
        self.report = pathlib.Path(data_dir).parent / "sign-in-flood.txt"
        self.arguments = [str(data_dir), user, base_url, token or "", str(self.report)]
        self.proc = None

    def sent(self):
        try:
            return int(self.report.read_text() or 0)
        except (FileNotFoundError, ValueError):
            return 0

    def __enter__(self):
        self.proc = subprocess.Popen(["/usr/bin/python3", __file__, *self.arguments])
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline and self.sent() == 0:
            time.sleep(0.05)
        assert self.sent() > 0, "the flood did not start"
        return self

    def __exit__(self, *exc):
        self.proc.terminate()
        self.proc.wait(timeout=30)


def main(data_dir, user, base_url, token, report):
    data_dir, report = pathlib.Path(data_dir), pathlib.Path(report)
    ipc_token = (data_dir / "ipc_token").read_text()
    for n in range(MOST):
        request = {"type": "set_cloud_auth", "token": ipc_token, "api_base_url": base_url,
                   "jwt": token or made_up_token(user, n),
                   "user_id": user, "device_id": "dev-1"}
        with PipeClient(data_dir) as client:
            client.request(json.dumps(request).encode())
        temporary = report.with_suffix(".tmp")
        temporary.write_text(str(n + 1))
        temporary.replace(report)
        time.sleep(PAUSE)


if __name__ == "__main__":
    main(*sys.argv[1:])
