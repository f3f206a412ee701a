"""Starts the fake broker for a pytest and scripts it.

    with FakeBroker() as broker:
        broker.route("live", "GET", "/account/list", {"json": [{"id": 1, "name": "A"}]})
        env = {"VELBROOK_TEST_BROKER_URL": broker.url}
        ...
        broker.requests()
"""

import json
import os
import pathlib
import subprocess
import urllib.request

# Straight to 127.0.0.1, whatever proxy the environment names.
OPENER = urllib.request.build_opener(urllib.request.ProxyHandler({}))


def stop_server(proc):
    """Ends a server this test started, by its own process."""
    proc.terminate()
    try:
        proc.wait(timeout=5)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


class ScriptedFake:
    """A fake server started with /usr/bin/python3 and scripted over its
    /_control endpoints; subclasses name the server and add `route`."""

    SERVER = None

    def __init__(self, env=None):
        self.env = env  # added to this process's environment for the server
        self.proc = None
        self.url = None

    def __enter__(self):
        # /usr/bin/python3 itself, so that the pid we stop is the server's.
        env = None if self.env is None else {**os.environ, **self.env}
        self.proc = subprocess.Popen(["/usr/bin/python3", str(self.SERVER)], stdout=subprocess.PIPE, text=True, env=env)
        self.url = f"http://127.0.0.1:{int(self.proc.stdout.readline())}"
        return self

    def __exit__(self, *exc):
        stop_server(self.proc)

    def _call(self, method, path, payload=None):
        data = json.dumps(payload).encode("utf-8") if payload is not None else None
        req = urllib.request.Request(self.url + path, data=data, method=method)
        with OPENER.open(req, timeout=5) as answer:
            return json.loads(answer.read() or b"null")

    def reset(self):
        self._call("POST", "/_control/reset", {})

    def requests(self):
        return self._call("GET", "/_control/requests")


def cash_snapshot(realized=0, open_pnl=0, balance=10000, week_realized=None):
    """A cash balance snapshot as the broker answers it: the day's realized and
    open results, the balance (any JSON value, null or text as a broker may
    send) and the week's realized result, null when the broker gives none."""
    return {"realizedPnL": realized, "openPnL": open_pnl, "totalCashValue": balance, "weekRealizedPnL": week_realized}


class FakeBroker(ScriptedFake):
    SERVER = pathlib.Path(__file__).with_name("fake_broker.py")

    def route(self, base, method, path, *answers, query=None, body=None):
        """Scripts a route: the answers in turn, the last one repeating; with
        `body`, only for requests whose JSON body equals it."""
        spec = {"base": base, "method": method, "path": path, "answers": list(answers)}
        if query is not None:
            spec["query"] = query
        if body is not None:
            spec["body"] = body
        self._call("POST", "/_control/route", spec)

    def logins(self, base, logins):
        """Makes the base strict: only these credentials ({name: password}) sign in,
        and only tokens it issued are taken."""
        self._call("POST", "/_control/logins", {"base": base, "logins": logins})
