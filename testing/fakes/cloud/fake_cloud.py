"""A scriptable fake of the cloud backend's service-facing endpoints, on 127.0.0.1.

Run: /usr/bin/python3 fake_cloud.py [--port N]
The first line on standard output is the port it listens on.

Answers are scripted per route (method and path). A route holds a list of
answers, used in turn; the last one repeats. A route without a script answers
404 with an empty body. Every answer carries a `Date` header.

Control, all JSON:
  POST /_control/route    {"method", "path", "answers": [answer, ...]}
      answer: {"status": 200, "json": value} or {"status", "body": text};
              optional "date" (the Date header's text instead of now),
              and a hostile peer's "endless" and "rate" (as the fake broker's)
  POST /_control/reset    forget every route and the request log
  GET  /_control/requests the request log: [{"method", "path", "query",
                          "headers": {name: value}, "body": text}, ...]
  An answer may also carry "delay" (seconds to wait before answering) and
  "reroute": [{"method", "path", "answers"}, ...] (routes scripted anew as
  this answer is taken, as the cloud's state changes with the request).

The cloud serves its API under /api/v1, as the front end addresses it; the
lock routes below answer there and at the root, where the service's own tests
address them. Scripts match the path as requested.

With FAKE_CLOUD_WEB_ROUTES set to the origin of the front end's fake cloud
(testing/fakes/cloud-web), every /api/v1 request that no script and no route
here answers goes on to it, and its answer comes back as it arrives: one origin
serves the front end's routes and the service's, each route from one fake.
Every answer allows the requesting page's origin (CORS).

A token that nobody signed (its signature part reads "not-signed") is refused
as the cloud refuses it: every route but the control routes answers 401,
before any script. So is a token the test has let expire:
  POST /_control/expire   {"token": text}: refused from now on

Lock routes, answered like the cloud when no script covers them:
  GET  /lock              200 {"data": <the lock document>}
  POST /lock              a relay: unless relays are held, the document takes
                          it (an account-wide lock, or the group's entry) with
                          the next version and an end durationMinutes from now;
                          with the front end's fake behind, the relays taken go
                          to its `lockRelays` (group, reason, began), whose
                          rule breaks its figures count
  POST /lock/heartbeat    200 {}
  POST /insights/trips    200 {}
  POST /_control/lock     {"document": {...}?, "apply_relays": bool?}
  GET  /_control/lock     the lock document as it stands

Event stream, GET /events, unless a route script covers it:
  each request takes the next scripted opening (the last one repeats; none
  scripted: a plain open stream). An opening is {"status": 503} (answered at
  once, empty body) or {"status": 200, "body": text, "fill": n,
  "close": bool, "keepalive": seconds}: a chunked text/event-stream answer
  that sends `body`, then n bytes "x" without a line feed, then either ends
  (close) or stays open, sending what is pushed and a ": keep-alive" comment
  line after each `keepalive` quiet seconds (default 1: inside the service's
  read wait, which the tests shorten with the cloud cycle).
  POST /_control/events   {"openings": [...]} replaces the script;
                          {"push": text} sends text on every open stream;
                          {"close": true} ends every open stream cleanly
  GET  /_control/events   {"open": number of open streams; one the service
                          has closed no longer counts}
"""

import datetime
import email.utils
import http.client
import json
import math
import os
import pathlib
import queue
import select
import socket
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler

# The scripted routes and the request log work as the fake broker's; the
# cloud is one base of its own.
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "broker"))
from fake_broker import State, is_streamed, pause, serve, stream_body  # noqa: E402

BASE = "cloud"
API_PREFIX = "/api/v1"
WEB_ROUTES = urllib.parse.urlsplit(os.environ["FAKE_CLOUD_WEB_ROUTES"]) if os.environ.get("FAKE_CLOUD_WEB_ROUTES") else None
FORWARDED_HEADERS = ("authorization", "content-type", "accept", "origin")


def own_path(path):
    """The route a path names, with or without the API prefix."""
    return path[len(API_PREFIX):] if path.startswith(API_PREFIX + "/") else path


STATE = State()
UNSIGNED = "not-signed"


EXPIRED = set()


def refused_token(authorization):
    """Whether the bearer token is one nobody signed, or one expired."""
    if not authorization:
        return False
    return authorization.endswith("." + UNSIGNED) or authorization.removeprefix("Bearer ") in EXPIRED


# --- Lock document, relays, heartbeat and trade journal -------------------

class LockDocument:
    """The user's cloud lock document as the lock routes serve and change it."""

    def __init__(self):
        self.lock = threading.Lock()
        self.document = {"locked": False, "version": 0}
        self.apply_relays = True
        self.relays = []  # every relay taken, with when it began

    def control(self, spec):
        with self.lock:
            if "document" in spec:
                self.document = spec["document"]
            if "apply_relays" in spec:
                self.apply_relays = bool(spec["apply_relays"])

    def snapshot(self):
        with self.lock:
            return json.loads(json.dumps(self.document))

    def take_relay(self, relay):
        """True when the document took the relay."""
        with self.lock:
            if not self.apply_relays:
                return False
            version = int(self.document.get("version", 0)) + 1
            end = datetime.datetime.fromtimestamp(math.ceil(time.time()) + 60 * int(relay["durationMinutes"]),
                                                  datetime.timezone.utc)
            lock = {"locked": True, "until": end.isoformat(), "reason": relay["reason"],
                    "sourceDevice": relay["sourceDevice"], "version": version}
            self.document["version"] = version
            if "group" in relay:
                entries = [g for g in self.document.get("groupLocks", []) if g.get("group") != relay["group"]]
                self.document["groupLocks"] = entries + [{"group": relay["group"], **lock}]
            else:
                self.document.update(lock)
            self.relays.append({"group": relay.get("group"), "reason": relay["reason"],
                                "began": datetime.datetime.now(datetime.timezone.utc).isoformat()})
            return True

    def relays_taken(self):
        with self.lock:
            return list(self.relays)


LOCK = LockDocument()
OK_ROUTES = {("POST", "/lock/heartbeat"), ("POST", "/insights/trips")}


def share_relays_with_web_routes():
    """The front end's fake makes the insights' figures; a lock this fake took
    is a rule break of its day there, as the cloud counts it."""
    if WEB_ROUTES is None:
        return
    body = json.dumps({"lockRelays": LOCK.relays_taken()}).encode("utf-8")
    upstream = http.client.HTTPConnection(WEB_ROUTES.hostname, WEB_ROUTES.port, timeout=10)
    try:
        upstream.request("POST", "/__control/state", body=body, headers={"Content-Type": "application/json"})
        upstream.getresponse().read()
    finally:
        upstream.close()


def lock_answer(method, path, body):
    """The lock routes' own answer (status, JSON value), or None."""
    if method == "GET" and path == "/lock":
        return 200, {"data": LOCK.snapshot()}
    if method == "POST" and path == "/lock":
        if LOCK.take_relay(json.loads(body)):
            share_relays_with_web_routes()
        return 200, {"data": LOCK.snapshot()}
    if (method, path) in OK_ROUTES:
        return 200, {}
    return None

# ---------------------------------------------------------------------------


# --- Event stream ---------------------------------------------------------

# How often an open stream looks for the service having closed it: a write
# alone notices only after the next keep-alive, and a stream the service has
# left must not count as open meanwhile.
PEER_CHECK_SECONDS = 0.1


def closed_by_peer(connection):
    """Whether the service has closed its end (it sends nothing on a stream)."""
    readable, _, _ = select.select([connection], [], [], 0)
    if not readable:
        return False
    try:
        return connection.recv(1, socket.MSG_PEEK) == b""
    except OSError:
        return True


class EventStreams:
    """The scripted openings of GET /events and the streams open now."""

    def __init__(self):
        self.lock = threading.Lock()
        self.openings = []
        self.taken = 0
        self.open = []  # one queue per open stream; None in a queue ends it

    def control(self, spec):
        with self.lock:
            if "openings" in spec:
                self.openings = list(spec["openings"])
                self.taken = 0
            for stream in self.open:
                if "push" in spec:
                    stream.put(spec["push"])
                if spec.get("close"):
                    stream.put(None)

    def count(self):
        with self.lock:
            return len(self.open)

    def next_opening(self):
        with self.lock:
            if not self.openings:
                return {}
            opening = self.openings[min(self.taken, len(self.openings) - 1)]
            self.taken += 1
            return opening

    def serve(self, handler):
        opening = self.next_opening()
        status = opening.get("status", 200)
        if status != 200:
            return handler.send(status)
        handler.send_response_only(200)
        handler.send_header("Date", email.utils.formatdate(usegmt=True))
        handler.send_header("Content-Type", "text/event-stream")
        handler.send_header("Transfer-Encoding", "chunked")
        handler.end_headers()
        stream = queue.Queue()
        with self.lock:
            self.open.append(stream)
        try:
            self.write(handler, opening.get("body", ""))
            fill = opening.get("fill", 0)
            while fill > 0:
                piece = min(fill, 65536)
                self.write(handler, "x" * piece)
                fill -= piece
            keepalive = opening.get("keepalive", 1)
            quiet_since = time.monotonic()
            while not opening.get("close"):
                try:
                    text = stream.get(timeout=PEER_CHECK_SECONDS)
                except queue.Empty:
                    if closed_by_peer(handler.connection):
                        return
                    if time.monotonic() - quiet_since < keepalive:
                        continue
                    text = ": keep-alive\n"
                if text is None:
                    break
                self.write(handler, text)
                quiet_since = time.monotonic()
            handler.wfile.write(b"0\r\n\r\n")
        except (BrokenPipeError, ConnectionResetError):
            pass  # the service closed the stream
        finally:
            with self.lock:
                self.open.remove(stream)
            handler.close_connection = True

    @staticmethod
    def write(handler, text):
        data = text.encode("utf-8")
        if data:
            handler.wfile.write(f"{len(data):x}\r\n".encode("ascii") + data + b"\r\n")


EVENTS = EventStreams()

# ---------------------------------------------------------------------------


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def start_answer(self, status, date=None):
        self.send_response_only(status)
        self.send_header("Date", date or email.utils.formatdate(usegmt=True))
        if "Origin" in self.headers:
            self.send_header("Access-Control-Allow-Origin", self.headers["Origin"])
            self.send_header("Access-Control-Allow-Headers", "Authorization, Content-Type")
            self.send_header("Access-Control-Allow-Methods", "GET, POST, PUT, PATCH, DELETE, OPTIONS")

    def send(self, status, body=b"", date=None):
        self.start_answer(status, date)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def forward(self, method, target, body):
        """Hands the request to the front end's fake and streams its answer back."""
        upstream = http.client.HTTPConnection(WEB_ROUTES.hostname, WEB_ROUTES.port, timeout=60)
        try:
            headers = {k: v for k, v in self.headers.items() if k.lower() in FORWARDED_HEADERS}
            upstream.request(method, target, body=body or None, headers=headers)
            answer = upstream.getresponse()
            self.start_answer(answer.status)
            for name in ("Content-Type", "Content-Length"):
                if answer.getheader(name) is not None:
                    self.send_header(name, answer.getheader(name))
            chunked = answer.getheader("Content-Length") is None
            if chunked:
                self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            while piece := answer.read1(65536):
                self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece) if chunked else piece)
                self.wfile.flush()
            if chunked:
                self.wfile.write(b"0\r\n\r\n")
        except (OSError, http.client.HTTPException):
            self.close_connection = True  # the page or the fake went away, or a stream idled out
        finally:
            upstream.close()

    def handle_any(self, method):
        url = urllib.parse.urlsplit(self.path)
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        if url.path == "/_control/route" and method == "POST":
            STATE.set_route({**json.loads(body), "base": BASE})
            return self.send(200, b"{}")
        if url.path == "/_control/reset" and method == "POST":
            STATE.reset()
            return self.send(200, b"{}")
        if url.path == "/_control/requests" and method == "GET":
            return self.send(200, json.dumps(STATE.log()).encode("utf-8"))
        if url.path == "/_control/lock" and method == "POST":
            LOCK.control(json.loads(body))
            return self.send(200, b"{}")
        if url.path == "/_control/expire" and method == "POST":
            EXPIRED.add(json.loads(body)["token"])
            return self.send(200, b"{}")
        if url.path == "/_control/lock" and method == "GET":
            return self.send(200, json.dumps(LOCK.snapshot()).encode("utf-8"))
        if url.path == "/_control/events":
            if method == "POST":
                EVENTS.control(json.loads(body))
            return self.send(200, json.dumps({"open": EVENTS.count()}).encode("utf-8"))
        STATE.record({"method": method, "path": url.path, "query": url.query or None,
                      "headers": {k: v for k, v in self.headers.items()}, "body": body.decode("utf-8", "replace")})
        if refused_token(self.headers.get("Authorization")):
            return self.send(401)
        answer = STATE.next_answer(BASE, method, url.path, None)
        if answer is None and method == "GET" and url.path == "/events":
            return EVENTS.serve(self)
        if answer is None:
            own = lock_answer(method, own_path(url.path), body)
            answer = {"status": own[0], "json": own[1]} if own else None
        if answer is None and WEB_ROUTES is not None and url.path.startswith(API_PREFIX + "/"):
            return self.forward(method, self.path, body)
        if answer is None:
            return self.send(404)
        pause(answer.get("delay", 0))
        payload = json.dumps(answer["json"]).encode("utf-8") if "json" in answer else answer.get("body", "").encode("utf-8")
        if is_streamed(answer):
            self.start_answer(answer.get("status", 200), answer.get("date"))
            self.send_header("Content-Type", "application/json")
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            return stream_body(self, answer, payload)
        try:
            self.send(answer.get("status", 200), payload, answer.get("date"))
        except (BrokenPipeError, ConnectionResetError):
            pass  # the client gave up waiting

    def do_GET(self):
        self.handle_any("GET")

    def do_POST(self):
        self.handle_any("POST")

    def do_PUT(self):
        self.handle_any("PUT")

    def do_DELETE(self):
        self.handle_any("DELETE")

    def do_PATCH(self):
        self.handle_any("PATCH")

    def do_OPTIONS(self):
        """A page's preflight: any method and the headers the front end sends are allowed."""
        self.start_answer(204)
        self.send_header("Content-Length", "0")
        self.end_headers()


def main():
    serve(Handler)


if __name__ == "__main__":
    sys.exit(main())
