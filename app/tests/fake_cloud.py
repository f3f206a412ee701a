"""A stand-in for the cloud's sign-in endpoints, on 127.0.0.1.

The first path segment names the scenario; the rest is the cloud's path.
Every request's path and query is appended to the log file (argv[1]). The
chosen port is printed on the first line of standard output.
"""

import http.server
import json
import sys

LOGIN = "/api/v1/auth/tradovate/login"
TOKEN = "/api/v1/auth/tradovate/token"

# (scenario, endpoint) -> (status, body text)
ANSWERS = {
    ("ok", LOGIN): (200, json.dumps({"authorize_url": "https://broker.example/oauth?client=1&r=x", "state": "st ate+/="})),
    ("numeric_state", LOGIN): (200, json.dumps({"state": 5, "authorize_url": "https://broker.example/"})),
    ("no_authorize", LOGIN): (200, json.dumps({"state": "s"})),
    ("array", LOGIN): (200, "[1]"),
    ("html500", LOGIN): (500, "<html>oops</html>"),
    ("json500", LOGIN): (500, json.dumps({"state": "s5", "authorize_url": "https://broker.example/five"})),
    ("file_url", LOGIN): (200, json.dumps({"state": "s", "authorize_url": "file:///etc/passwd"})),
    ("pending", TOKEN): (202, "not read"),
    ("done", TOKEN): (200, '{"access_token":"tok","expires_in":3600,"extra":[1,{"b":2,"a":1}]}'),
    ("null", TOKEN): (200, "null"),
    ("bad_json", TOKEN): (200, "nope"),
    ("missing", TOKEN): (404, '{"error":"unknown state"}'),
    ("odd_status", TOKEN): (599, ""),
}


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        with open(sys.argv[1], "a", encoding="utf-8") as log:
            log.write(self.path + "\n")
        scenario, _, rest = self.path[1:].partition("/")
        endpoint = "/" + rest.split("?", 1)[0]
        status, body = ANSWERS.get((scenario, endpoint), (418, "unexpected"))
        data = body.encode()
        self.send_response(status)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
