"""A flood of sign-ins never keeps the app's out of the lock polls: the real
service, the trader's account A signed in from the app, and a local process
sending `set_cloud_auth` every 5 ms, with tokens nobody signed for A or with
a second account B's honest token. The phone's lock on A is taken within a
cycle or two, the app's re-sent sign-in reaches a lock poll, and the flood
costs each account's cloud one call a cycle."""

import base64
import json
import threading
import time

import pytest

from cloud import access_token
from pipe_client import PipeClient
from polling import wait_until
from test_lock_integrity import USER_A, USER_B, Machine, running_machine

CYCLE_SECONDS = 3
# Called cycles start a thirtieth of a cycle apart.
SPACING_SECONDS = CYCLE_SECONDS / 30
FLOOD_PAUSE = 0.005


class SlowCycleMachine(Machine):
    CLOUD_SECONDS = str(CYCLE_SECONDS)


def made_up_token(user, n):
    """A token for `user` that nobody signed, a different one each time."""
    def part(value):
        return base64.urlsafe_b64encode(json.dumps(value).encode("utf-8")).decode("ascii").rstrip("=")
    return f"{part({'alg': 'HS256'})}.{part({'sub': user, 'n': n})}.not-signed"


class Flood:
    """Sends sign-ins from another process's place until stopped."""

    def __init__(self, machine, sign_in):
        self.machine, self.sign_in = machine, sign_in
        self.stopped = threading.Event()
        self.sent = 0
        self.thread = threading.Thread(target=self.run, daemon=True)

    def run(self):
        token = (self.machine.data_dir / "ipc_token").read_text()
        while not self.stopped.is_set() and self.sent < 20000:
            request = {**self.sign_in(self.sent), "type": "set_cloud_auth", "token": token, "device_id": "dev-1"}
            with PipeClient(self.machine.data_dir) as client:
                client.request(json.dumps(request).encode())
            self.sent += 1
            time.sleep(FLOOD_PAUSE)

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.stopped.set()
        self.thread.join(timeout=30)


def made_up_sign_ins(machine):
    return lambda n: {"api_base_url": machine.clouds[USER_A].url, "jwt": made_up_token(USER_A, n), "user_id": USER_A}


def second_account_sign_ins(machine):
    return lambda n: {"api_base_url": machine.clouds[USER_B].url, "jwt": access_token(USER_B), "user_id": USER_B}


def lock_polls(cloud, token=None, other_than=None):
    return [r for r in cloud.requests() if (r["method"], r["path"]) == ("GET", "/lock")
            and (token is None or r["headers"].get("Authorization") == f"Bearer {token}")
            and (other_than is None or r["headers"].get("Authorization") != f"Bearer {other_than}")]


@pytest.fixture
def machine(daemon):
    with running_machine(daemon, SlowCycleMachine) as run:
        yield run


@pytest.mark.parametrize("flood, flooded", [
    (None, None),  # the control: nothing sent but the app's sign-ins
    (made_up_sign_ins, USER_A),
    (second_account_sign_ins, USER_B),
], ids=["no-flood", "made-up-tokens-for-the-traders-account", "second-accounts-honest-token"])
def test_the_apps_sign_in_reaches_a_lock_poll_through_a_flood(machine, flood, flooded):
    app_token = access_token(USER_A)
    cloud_a = machine.clouds[USER_A]
    assert machine.sign_in(USER_A)["type"] == "status"
    assert wait_until(lambda: lock_polls(cloud_a, app_token))
    started = time.monotonic()
    polls_before = {user: len(lock_polls(cloud, other_than=app_token)) for user, cloud in machine.clouds.items()}
    with Flood(machine, flood(machine) if flood else lambda n: {}) as sent:
        if flood is None:
            sent.stopped.set()
        time.sleep(2 * CYCLE_SECONDS)
        cloud_a.set_lock({"locked": True, "until": "2099-01-01T00:00:00Z", "reason": "Locked from the phone",
                          "sourceDevice": "phone-1", "version": 5})
        app_polls = len(lock_polls(cloud_a, app_token))
        # The app sends its sign-in again, as it does on every start.
        assert machine.sign_in(USER_A)["type"] == "status"
        assert wait_until(lambda: len(lock_polls(cloud_a, app_token)) > app_polls, timeout=10), \
            "the app's sign-in reached no lock poll"
        assert wait_until(lambda: machine.state().get("cloud_locked") is True, timeout=10), machine.state()
        assert machine.state()["cloud_lock_owner"] == USER_A
        time.sleep(CYCLE_SECONDS)
    elapsed = time.monotonic() - started
    if flooded is not None:
        assert sent.sent > 100, "the flood hardly ran"
        cost = len(lock_polls(machine.clouds[flooded], other_than=app_token)) - polls_before[flooded]
        # One call a called cycle for the flooded account, whatever the
        # number of sign-ins; the event stream's catch-ups besides.
        assert cost <= elapsed / SPACING_SECONDS + elapsed / CYCLE_SECONDS + 2, (cost, elapsed)
    assert machine.lock_active() is True
