"""A scriptable fake of the cloud backend's service-facing endpoints, on 127.0.0.1.

Run: /usr/bin/python3 fake_cloud.py [--port N]
The first line on standard output is the port it listens on.

Answers are scripted per route (method and path). A route holds a list of
answers, used in turn; the last one repeats. A route without a script answers
404 with an empty body. Every answer carries a `Date` header.

Control, all JSON:
  POST /_control/route    {"method", "path", "answers": [answer, ...]}
      answer: {"status": 200, "json": value} or {"status", "body": text};
              optional "date" (the Date header's text instead of now)
  POST /_control/reset    forget every route and the request log
  GET  /_control/requests the request log: [{"method", "path", "query",
                          "headers": {name: value}, "body": text}, ...]
"""

import argparse
import email.utils
import json
import sys
import threading
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


class State:
    def __init__(self):
        self.lock = threading.Lock()
        self.routes = {}
        self.requests = []

    def reset(self):
        with self.lock:
            self.routes.clear()
            self.requests.clear()

    def set_route(self, spec):
        with self.lock:
            self.routes[(spec["method"].upper(), spec["path"])] = {"answers": list(spec["answers"]), "next": 0}

    def next_answer(self, method, path):
        with self.lock:
            route = self.routes.get((method, path))
            if route is None or not route["answers"]:
                return None
            index = min(route["next"], len(route["answers"]) - 1)
            route["next"] += 1
            return route["answers"][index]

    def record(self, entry):
        with self.lock:
            self.requests.append(entry)

    def log(self):
        with self.lock:
            return list(self.requests)


STATE = State()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send(self, status, body=b"", date=None):
        self.send_response_only(status)
        self.send_header("Date", date or email.utils.formatdate(usegmt=True))
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def handle_any(self, method):
        url = urllib.parse.urlsplit(self.path)
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        if url.path == "/_control/route" and method == "POST":
            STATE.set_route(json.loads(body))
            return self.send(200, b"{}")
        if url.path == "/_control/reset" and method == "POST":
            STATE.reset()
            return self.send(200, b"{}")
        if url.path == "/_control/requests" and method == "GET":
            return self.send(200, json.dumps(STATE.log()).encode("utf-8"))
        STATE.record({"method": method, "path": url.path, "query": url.query or None,
                      "headers": {k: v for k, v in self.headers.items()}, "body": body.decode("utf-8", "replace")})
        answer = STATE.next_answer(method, url.path)
        if answer is None:
            return self.send(404)
        payload = json.dumps(answer["json"]).encode("utf-8") if "json" in answer else answer.get("body", "").encode("utf-8")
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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    args = parser.parse_args()
    server = ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    server.daemon_threads = True
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
