"""A scriptable fake of the broker's REST and report services, on 127.0.0.1.

Run: /usr/bin/python3 fake_broker.py [--port N]
The first line on standard output is the port it listens on.

Four bases, each under its own path prefix:
  /live/v1, /demo/v1                REST, live and demo
  /live-report/v1, /demo-report/v1  report service, live and demo

Answers are scripted per route (base, method, path and, when given, the exact
query string and the JSON body the request must carry, as the cash balance of
one account of several). A route holds a list of answers, used in turn; the
last one repeats. A route without a script answers 404 with an empty body.
The broker's answers are scripted whole; broker.py builds the cash balance
snapshot (`cash_snapshot`) with the fields the broker documents, the week's
realized result `weekRealizedPnL` among them.

Control, all JSON:
  POST /_control/route    {"base", "method", "path", "query"?, "body"?, "answers": [answer, ...]},
                          or a list of them, scripted in one step (as the
                          broker's fills and cash move together at a close)
      answer: {"status": 200, "json": value} or {"status", "body": text}
              or {"status", "body_hex": "..."}; optional "content_type"
              (default application/json), "charset" (added as "; charset=X";
              a "body" is encoded with it), "delay" (seconds before answering),
              "reroute": [{"method", "path", "query"?, "answers"}, ...] (routes of
              the same base scripted anew as this answer is taken, as a peer
              whose state the request changed); a hostile peer's: "endless":
              true (a chunked body that never ends: the body, then bytes "x"
              as fast as the client takes them), "rate": n (the body, endless
              or not, at n bytes a second)
  POST /_control/logins   {"base", "logins": {name: password}}: makes the base
                          strict, as the real broker is: a token request with
                          other credentials is refused with an "errorText",
                          and every other request of the base (and of its
                          report service) without a token it issued answers
                          401. A right token request answers a fresh token.
  POST /_control/reset    forget every route, login and the request log
  GET  /_control/requests the request log: [{"base", "method", "path", "query",
                          "headers": {name: value}, "body": text, "started",
                          "ended"}, ...]; "started" and "ended" are the fake's
                          monotonic clock, in seconds, when the request came
                          and when its answer was sent ("ended" null while it
                          is being answered)
"""

import argparse
import json
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

BASES = ("live", "demo", "live-report", "demo-report")


class State:
    def __init__(self):
        self.lock = threading.Lock()
        self.routes = {}
        self.requests = []
        self.logins = {}  # REST base -> {name: password}
        self.tokens = {}  # token -> REST base it was issued on

    def reset(self):
        with self.lock:
            self.routes.clear()
            self.requests.clear()
            self.logins.clear()
            self.tokens.clear()

    def set_logins(self, spec):
        with self.lock:
            self.logins[spec["base"]] = dict(spec["logins"])

    def strict(self, base):
        with self.lock:
            return rest_base(base) in self.logins

    def sign_in(self, base, body):
        """A token for the right credentials, else None."""
        try:
            request = json.loads(body)
        except ValueError:
            return None
        with self.lock:
            logins = self.logins.get(base, {})
            name = request.get("name") if isinstance(request, dict) else None
            if not isinstance(name, str) or logins.get(name) != request.get("password"):
                return None
            token = f"TOKEN-{base}-{name}-{len(self.tokens) + 1}"
            self.tokens[token] = base
            return token

    def token_valid(self, base, authorization):
        token = (authorization or "").removeprefix("Bearer ")
        with self.lock:
            return self.tokens.get(token) == rest_base(base)

    def set_route(self, spec):
        self.set_routes([spec])

    def set_routes(self, specs):
        """Scripts the routes together: no request sees some of them and not the others."""
        with self.lock:
            for spec in specs:
                key = (spec["base"], spec["method"].upper(), spec["path"], spec.get("query"), body_key(spec.get("body")))
                self.routes[key] = {"answers": list(spec["answers"]), "next": 0}

    def next_answer(self, base, method, path, query, body=None):
        try:
            sent = body_key(json.loads(body)) if body else None
        except ValueError:
            sent = None
        # The most exact script first: query and body, then either, then neither.
        keys = [(query, sent), (None, sent)] if sent is not None else []
        keys += [(query, None), (None, None)]
        with self.lock:
            route = next((self.routes[(base, method, path, *key)] for key in keys
                          if (base, method, path, *key) in self.routes), None)
            if route is None or not route["answers"]:
                return None
            index = min(route["next"], len(route["answers"]) - 1)
            route["next"] += 1
            answer = route["answers"][index]
            # Rescripted in the same step as the answer, so no request sees
            # the peer's state from before the answer once it is sent.
            for spec in answer.get("reroute", []):
                self.routes[(base, spec["method"].upper(), spec["path"], spec.get("query"), body_key(spec.get("body")))] = {
                    "answers": list(spec["answers"]), "next": 0}
            return answer

    def record(self, entry):
        with self.lock:
            self.requests.append(entry)

    def answered(self, entry):
        with self.lock:
            entry["ended"] = time.monotonic()

    def log(self):
        with self.lock:
            return [dict(entry) for entry in self.requests]


def body_key(body):
    """A JSON body as a route's key: the same value whatever its key order."""
    return None if body is None else json.dumps(body, sort_keys=True)


def rest_base(base):
    """The REST base whose tokens a base takes: a report service takes its REST base's."""
    return base.removesuffix("-report")


STATE = State()

REFUSED_SIGN_IN = {"errorText": "Incorrect username or password. Please try again."}


def pause(seconds):
    """Waits before an answer. An event's timed wait, not time.sleep: under
    libfaketime with an offset file (the shared fake clock) time.sleep fails
    with EINVAL, while a timed wait keeps to the real monotonic clock."""
    if seconds > 0:
        threading.Event().wait(seconds)


def encode_answer(answer):
    """(status, body bytes, content type) of a scripted answer."""
    charset = answer.get("charset")
    content_type = answer.get("content_type", "application/json")
    if charset:
        content_type = f"{content_type}; charset={charset}"
    if "json" in answer:
        body = json.dumps(answer["json"], separators=(",", ":")).encode("utf-8")
    elif "body_hex" in answer:
        body = bytes.fromhex(answer["body_hex"])
    else:
        body = answer.get("body", "").encode(charset or "utf-8")
    return answer.get("status", 200), body, content_type


def is_streamed(answer):
    return bool(answer.get("endless")) or answer.get("rate") is not None


def stream_body(handler, answer, body):
    """Writes a streamed answer's chunked body after its head, until it ends
    or the client hangs up."""
    rate = answer.get("rate")
    filler = b"x" * (rate or 65536)

    def pieces():
        for offset in range(0, len(body), rate or max(len(body), 1)):
            yield body[offset:offset + (rate or len(body))]
        while answer.get("endless"):
            yield filler

    try:
        for piece in pieces():
            handler.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
            handler.wfile.flush()
            if rate:
                pause(1)
        handler.wfile.write(b"0\r\n\r\n")
    except (BrokenPipeError, ConnectionResetError):
        pass  # the client gave up
    handler.close_connection = True


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length else b""

    def send(self, status, body=b"", content_type="application/json"):
        self.send_response(status)
        if body or content_type:
            self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def control(self, method, path, body):
        if method == "POST" and path == "/_control/route":
            spec = json.loads(body)
            STATE.set_routes(spec if isinstance(spec, list) else [spec])
            return self.send(200, b"{}")
        if method == "POST" and path == "/_control/logins":
            STATE.set_logins(json.loads(body))
            return self.send(200, b"{}")
        if method == "POST" and path == "/_control/reset":
            STATE.reset()
            return self.send(200, b"{}")
        if method == "GET" and path == "/_control/requests":
            return self.send(200, json.dumps(STATE.log()).encode("utf-8"))
        return self.send(404, b"")

    def handle_any(self, method):
        url = urllib.parse.urlsplit(self.path)
        body = self.read_body()
        if url.path.startswith("/_control/"):
            return self.control(method, url.path, body)
        parts = url.path.split("/", 3)  # "", base, "v1", rest
        if len(parts) < 4 or parts[1] not in BASES or parts[2] != "v1":
            return self.send(404, b"", None)
        base, path = parts[1], "/" + parts[3]
        query = url.query or None
        entry = {
            "base": base,
            "method": method,
            "path": path,
            "query": query,
            "headers": {k: v for k, v in self.headers.items()},
            "body": body.decode("utf-8", "replace"),
            "started": time.monotonic(),
            "ended": None,
        }
        STATE.record(entry)
        try:
            self.answer(base, method, path, query, body)
        finally:
            STATE.answered(entry)

    def answer(self, base, method, path, query, body):
        if STATE.strict(base):
            if method == "POST" and path == "/auth/accesstokenrequest":
                token = STATE.sign_in(base, body)
                answer = {"accessToken": token, "expirationTime": "2099-01-01T00:00:00Z"} if token else REFUSED_SIGN_IN
                return self.send(200, json.dumps(answer).encode("utf-8"))
            if not STATE.token_valid(base, self.headers.get("Authorization")):
                return self.send(401, b"", None)
        answer = STATE.next_answer(base, method, path, query, body)
        if answer is None:
            return self.send(404, b"", None)
        pause(answer.get("delay", 0))
        status, payload, content_type = encode_answer(answer)
        if is_streamed(answer):
            self.send_response(status)
            self.send_header("Content-Type", content_type)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            return stream_body(self, answer, payload)
        try:
            self.send(status, payload, content_type)
        except (BrokenPipeError, ConnectionResetError):
            pass  # the client gave up waiting

    def do_GET(self):
        self.handle_any("GET")

    def do_POST(self):
        self.handle_any("POST")


def serve(handler):
    """Serves on 127.0.0.1 (the port from --port, else any free one) and
    prints the port as the first line of standard output."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    args = parser.parse_args()
    server = ThreadingHTTPServer(("127.0.0.1", args.port), handler)
    server.daemon_threads = True
    print(server.server_address[1], flush=True)
    server.serve_forever()


def main():
    serve(Handler)


if __name__ == "__main__":
    sys.exit(main())
