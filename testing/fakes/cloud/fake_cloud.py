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

import email.utils
import json
import pathlib
import sys
import urllib.parse
from http.server import BaseHTTPRequestHandler

# The scripted routes and the request log work as the fake broker's; the
# cloud is one base of its own.
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "broker"))
from fake_broker import State, serve  # noqa: E402

BASE = "cloud"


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
            STATE.set_route({**json.loads(body), "base": BASE})
            return self.send(200, b"{}")
        if url.path == "/_control/reset" and method == "POST":
            STATE.reset()
            return self.send(200, b"{}")
        if url.path == "/_control/requests" and method == "GET":
            return self.send(200, json.dumps(STATE.log()).encode("utf-8"))
        STATE.record({"method": method, "path": url.path, "query": url.query or None,
                      "headers": {k: v for k, v in self.headers.items()}, "body": body.decode("utf-8", "replace")})
        answer = STATE.next_answer(BASE, method, url.path, None)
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
    serve(Handler)


if __name__ == "__main__":
    sys.exit(main())
