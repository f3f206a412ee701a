"""Starts the fake cloud for a pytest and scripts it.

    with FakeCloud() as cloud:
        cloud.route("PUT", "/device-connections", {"json": {"data": {"generation": 4}}})
        ...
        cloud.requests()

FakeCloud(web_routes=True) also starts the front end's fake cloud and serves
its routes on the same origin under /api/v1, for the app's own pages; `web`
scripts it through its control routes.
"""

import base64
import json
import pathlib
import shutil
import subprocess
import sys
import urllib.request

# Started and scripted like the fake broker.
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "broker"))
from broker import OPENER, ScriptedFake, stop_server  # noqa: E402


WEB_SERVER = pathlib.Path(__file__).resolve().parents[1] / "cloud-web" / "server.mjs"


def access_token(user, signed=True, issue=0):
    """A cloud access token issued to `user`: its payload's `sub`, and from
    the second `issue` on (a refresh) the issue. The fake checks no
    signature, as the service leaves that to the cloud; one made up by a
    local process (signed False) it refuses with 401."""
    def part(value):
        return base64.urlsafe_b64encode(json.dumps(value).encode("utf-8")).decode("ascii").rstrip("=")
    signature = "fake-signature" if signed else "not-signed"
    payload = {"sub": user, **({"issue": issue} if issue else {})}
    return f"{part({'alg': 'HS256', 'typ': 'JWT'})}.{part(payload)}.{signature}"


class FakeCloud(ScriptedFake):
    SERVER = pathlib.Path(__file__).with_name("fake_cloud.py")

    def __init__(self, env=None, web_routes=False):
        super().__init__(env)
        self.web_routes = web_routes
        self.web_proc = None
        self.web_url = None

    def __enter__(self):
        if self.web_routes:
            self.web_proc = subprocess.Popen([shutil.which("node"), str(WEB_SERVER)], stdout=subprocess.PIPE, text=True)
            self.web_url = f"http://127.0.0.1:{json.loads(self.web_proc.stdout.readline())['port']}"
            self.env = {**(self.env or {}), "FAKE_CLOUD_WEB_ROUTES": self.web_url}
        try:
            return super().__enter__()
        except BaseException:
            if self.web_proc is not None:
                stop_server(self.web_proc)
            raise

    def __exit__(self, *exc):
        super().__exit__(*exc)
        if self.web_proc is not None:
            stop_server(self.web_proc)

    def web(self, method, path, payload=None):
        """A control call of the front end's fake (its /__control routes)."""
        data = json.dumps(payload).encode("utf-8") if payload is not None else None
        req = urllib.request.Request(f"{self.web_url}/__control{path}", data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        with OPENER.open(req, timeout=5) as answer:
            return json.loads(answer.read() or b"null")

    def expire(self, token):
        """The cloud refuses `token` from now on (401), as an expired one."""
        self._call("POST", "/_control/expire", {"token": token})

    def route(self, method, path, *answers):
        """Scripts a route: the answers in turn, the last one repeating."""
        self._call("POST", "/_control/route", {"method": method, "path": path, "answers": list(answers)})

    # --- Lock document ---------------------------------------------------

    def set_lock(self, document=None, apply_relays=None):
        """Replaces the lock document; apply_relays False holds relays back."""
        spec = {}
        if document is not None:
            spec["document"] = document
        if apply_relays is not None:
            spec["apply_relays"] = apply_relays
        self._call("POST", "/_control/lock", spec)

    def lock_document(self):
        return self._call("GET", "/_control/lock")

    # --- Event stream ------------------------------------------------------

    def event_openings(self, *openings):
        """Scripts the answers to GET /events, in turn, the last repeating."""
        self._call("POST", "/_control/events", {"openings": list(openings)})

    def push_event(self, text):
        """Sends text (whole lines) on every open event stream."""
        self._call("POST", "/_control/events", {"push": text})

    def close_event_streams(self):
        self._call("POST", "/_control/events", {"close": True})

    def open_event_streams(self):
        return self._call("GET", "/_control/events")["open"]
