"""The fake broker that the broker tests script: bases, answer sequences,
charsets, delays and the request log."""

import json
import threading
import urllib.error
import urllib.request

from broker import FakeBroker

OPENER = urllib.request.build_opener(urllib.request.ProxyHandler({}))


def call(url, method="GET", body=None, headers=None, timeout=5):
    """(status, content type, body bytes) of one request."""
    req = urllib.request.Request(url, data=body, method=method, headers=headers or {})
    try:
        with OPENER.open(req, timeout=timeout) as answer:
            return answer.status, answer.headers.get("Content-Type"), answer.read()
    except urllib.error.HTTPError as refused:
        return refused.code, refused.headers.get("Content-Type"), refused.read()


def test_answers_in_turn_per_base_with_the_last_repeating():
    with FakeBroker() as broker:
        broker.route("live", "GET", "/position/list", {"json": [{"netPos": 1}]}, {"json": []})
        broker.route("demo", "GET", "/position/list", {"status": 401, "body": "no"})
        seen = [call(f"{broker.url}/live/v1/position/list")[2] for _ in range(3)]
        assert seen == [b'[{"netPos":1}]', b"[]", b"[]"]
        status, _, body = call(f"{broker.url}/demo/v1/position/list")
        assert (status, body) == (401, b"no")
        assert call(f"{broker.url}/live-report/v1/position/list")[0] == 404


def test_a_list_of_routes_is_scripted_in_one_step():
    """As a close moves the fills and the cash together: one control request scripts both."""
    with FakeBroker() as broker:
        routes = [{"base": "demo", "method": "GET", "path": "/fill/list", "answers": [{"json": [{"id": 1}]}]},
                  {"base": "demo", "method": "GET", "path": "/contract/item", "query": "id=3", "answers": [{"json": {"name": "MESH7"}}]}]
        assert call(f"{broker.url}/_control/route", "POST", json.dumps(routes).encode())[0] == 200
        assert call(f"{broker.url}/demo/v1/fill/list")[2] == b'[{"id":1}]'
        assert call(f"{broker.url}/demo/v1/contract/item?id=3")[2] == b'{"name":"MESH7"}'


def test_query_routes_charsets_and_raw_bytes():
    with FakeBroker() as broker:
        broker.route("live", "GET", "/order/list", {"json": ["one"]}, query="accountId=1")
        broker.route("live", "GET", "/order/list", {"json": ["any"]})
        broker.route("live", "POST", "/x", {"status": 400, "body": "café", "content_type": "text/plain", "charset": "iso-8859-1"})
        broker.route("live", "POST", "/y", {"status": 500, "body_hex": "fffe6800"})
        assert call(f"{broker.url}/live/v1/order/list?accountId=1")[2] == b'["one"]'
        assert call(f"{broker.url}/live/v1/order/list?accountId=2")[2] == b'["any"]'
        assert call(f"{broker.url}/live/v1/x", "POST", b"{}") == (400, "text/plain; charset=iso-8859-1", b"caf\xe9")
        assert call(f"{broker.url}/live/v1/y", "POST", b"{}")[2] == b"\xff\xfeh\x00"


def test_request_log_and_reset():
    with FakeBroker() as broker:
        broker.route("demo-report", "POST", "/reports/requestReport", {"json": {"data": ""}})
        call(f"{broker.url}/demo-report/v1/reports/requestReport", "POST", b'{"name":"Fills"}',
             {"Authorization": "Bearer T", "Content-Type": "application/json"})
        [logged] = broker.requests()
        assert logged["base"] == "demo-report"
        assert (logged["method"], logged["path"], logged["query"]) == ("POST", "/reports/requestReport", None)
        assert logged["headers"]["Authorization"] == "Bearer T"
        assert json.loads(logged["body"]) == {"name": "Fills"}
        broker.reset()
        assert broker.requests() == []
        assert call(f"{broker.url}/demo-report/v1/reports/requestReport", "POST", b"{}")[0] == 404


def test_the_log_shows_when_each_call_was_being_answered():
    with FakeBroker() as broker:
        broker.route("live", "GET", "/account/list", {"json": [], "delay": 3})
        first = threading.Thread(target=call, args=(f"{broker.url}/live/v1/account/list",))
        first.start()
        call(f"{broker.url}/live/v1/account/list")
        first.join(timeout=10)
        call(f"{broker.url}/live/v1/account/list")
        together, alone = broker.requests()[:2], broker.requests()[2]
        assert all(r["ended"] - r["started"] >= 3 for r in broker.requests())
        assert max(r["started"] for r in together) < min(r["ended"] for r in together), "calls at once overlap"
        assert alone["started"] >= max(r["ended"] for r in together), "a later call overlaps none"


def test_an_answer_can_come_later_than_a_client_waits():
    with FakeBroker() as broker:
        broker.route("live", "GET", "/account/list", {"json": [], "delay": 2})
        try:
            call(f"{broker.url}/live/v1/account/list", timeout=0.5)
            timed_out = False
        except OSError:
            timed_out = True
        assert timed_out


def test_a_strict_base_refuses_wrong_credentials_and_tokens_it_did_not_issue():
    with FakeBroker() as broker:
        broker.logins("live", {"alice": "pw"})
        broker.route("live", "GET", "/account/list", {"json": [{"id": 7}]})
        sign_in = f"{broker.url}/live/v1/auth/accesstokenrequest"
        status, _, body = call(sign_in, "POST", json.dumps({"name": "alice", "password": "wrong"}).encode())
        assert (status, json.loads(body)) == (200, {"errorText": "Incorrect username or password. Please try again."})
        _, _, body = call(sign_in, "POST", json.dumps({"name": "alice", "password": "pw"}).encode())
        token = json.loads(body)["accessToken"]
        accounts = f"{broker.url}/live/v1/account/list"
        assert call(accounts, headers={"Authorization": "Bearer made-up"})[0] == 401
        assert call(accounts)[0] == 401
        assert call(accounts, headers={"Authorization": f"Bearer {token}"})[2] == b'[{"id":7}]'
        # The demo base stays as scripted; the live report service takes live tokens only.
        assert call(f"{broker.url}/demo/v1/account/list")[0] == 404
        assert call(f"{broker.url}/live-report/v1/x", headers={"Authorization": "Bearer made-up"})[0] == 401
