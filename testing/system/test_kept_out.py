"""No local process keeps the service signed out or the app off the pipe: the
real service with a losing fake broker session and the trader's fake cloud,
while a local process (it can read `ipc_token`) signs the service out ten
times a second, or takes every place of the pipe. The test plays the app: it
hands over its session every few seconds (the app's own period, shortened)
and asks for the status. Within a minute the lock set from the trader's phone
is taken and the breach is relayed; the lock shows in `state.json`, the
status and `--lock-status`, and the owner's own unlock still lifts it."""

import json
import threading
import time

import pytest

from cloud import access_token
from pipe_client import PipeClient
from polling import wait_until
from test_cloud_accounts import phone_lock
from test_lock_integrity import LOSS_RULES, USER_A, Machine, running_machine, set_balance

# The app's period for handing its session over again (30 s in the app).
APP_PERIOD = 3
# Within this of the phone's lock and of the breach, both must be done.
WITHIN = 60
PLACES = 256


class KeptOutMachine(Machine):
    """The service with its standard 30-second cloud cycle, so that only a
    sign-in can bring a cycle early; the broker is polled every second."""

    CLOUD_SECONDS = None


def app_request(machine, request, tries=10):
    """One request as the app sends it: a connection of its own, tried again
    a little later when it could not be served (the app's client and relay
    retry too). The reply, or None when every try failed."""
    body = dict(request)
    if request["type"] != "ping":
        body["token"] = (machine.data_dir / "ipc_token").read_text()
    for _ in range(tries):
        try:
            with PipeClient(machine.data_dir, timeout=5) as client:
                reply = client.request(json.dumps(body).encode())
            if reply:
                return json.loads(reply)
        except OSError:
            pass
        time.sleep(0.1)
    return None


class Background:
    """A loop of `run` on a thread of its own while the `with` block lasts;
    `run` ends once `stop` is set."""

    def __init__(self, machine):
        self.machine = machine
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)

    def run(self):
        raise NotImplementedError

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.stop.set()
        self.thread.join(timeout=60)


class App(Background):
    """The app while the test runs: its session handed over every
    APP_PERIOD seconds and the status asked every second; every request it
    makes must be answered."""

    def __init__(self, machine):
        super().__init__(machine)
        self.unanswered = []
        self.answered = 0

    def sign_in(self):
        cloud = self.machine.clouds[USER_A]
        return {"type": "set_cloud_auth", "api_base_url": cloud.url, "jwt": access_token(USER_A),
                "user_id": USER_A, "device_id": "dev-1"}

    def run(self):
        next_sign_in = 0.0
        while not self.stop.is_set():
            now = time.monotonic()
            request = {"type": "get_status"}
            if now >= next_sign_in:
                request, next_sign_in = self.sign_in(), now + APP_PERIOD
            reply = app_request(self.machine, request)
            if reply is None or reply.get("type") != "status":
                self.unanswered.append((request["type"], reply))
            else:
                self.answered += 1
            self.stop.wait(1)


class SignOutLoop(Background):
    """A local process that sends `clear_cloud_auth` every 0.1 s."""

    def __init__(self, machine):
        super().__init__(machine)
        self.sent = 0

    def run(self):
        while not self.stop.is_set():
            if app_request(self.machine, {"type": "clear_cloud_auth"}, tries=1) is not None:
                self.sent += 1
            self.stop.wait(0.1)


class PlaceHolder(Background):
    """A local process without the token's need (a ping needs none) that
    takes every place of the pipe and pings each every 10 s; a place the
    service closes it opens again at once."""

    PING = b"\x0f\x00\x00\x00" + b'{"type":"ping"}'

    def __init__(self, machine):
        super().__init__(machine)
        self.held = []

    def open_one(self):
        try:
            client = PipeClient(self.machine.data_dir, timeout=5)
        except OSError:
            return None
        client.sock.setblocking(False)
        return client

    def still_open(self, client):
        try:
            return client.sock.recv(1 << 16) != b""
        except BlockingIOError:
            return True
        except OSError:
            return False

    def ping_all(self):
        for client in self.held:
            try:
                client.sock.send(self.PING)
            except OSError:
                pass

    def run(self):
        self.held = [c for c in (self.open_one() for _ in range(PLACES)) if c is not None]
        next_ping = 0.0
        while not self.stop.is_set():
            if time.monotonic() >= next_ping:
                self.ping_all()
                next_ping = time.monotonic() + 10
            kept = []
            for client in self.held:
                if self.still_open(client):
                    kept.append(client)
                    continue
                client.close()
                again = self.open_one()
                if again is not None:
                    kept.append(again)
            self.held = kept
            self.stop.wait(0.05)
        for client in self.held:
            client.close()

    def __enter__(self):
        super().__enter__()
        # Every place taken before the app comes.
        assert wait_until(lambda: len(self.held) >= PLACES, 30), len(self.held)
        return self


@pytest.fixture
def kept_out(daemon):
    with running_machine(daemon, KeptOutMachine) as run:
        yield run


def relays(cloud):
    return [r for r in cloud.requests() if (r["method"], r["path"]) == ("POST", "/lock")]


def lock_and_relay_come_through(machine):
    """The phone's lock and a breach of the trader's loss limit now are taken
    and relayed within WITHIN seconds, and show in the state file, status and
    `--lock-status`."""
    cloud = machine.clouds[USER_A]
    cloud.set_lock(phone_lock(5))
    set_balance(machine.broker, 10000, -600)
    began = time.monotonic()
    assert wait_until(lambda: machine.state().get("cloud_locked") is True, WITHIN), "the phone's lock was not taken"
    assert wait_until(lambda: machine.group().get("breach_key") == "daily_loss", WITHIN), machine.state()
    assert machine.group()["owner_user_id"] == USER_A
    assert wait_until(lambda: machine.group().get("relay_acknowledged") and relays(cloud),
                      WITHIN - (time.monotonic() - began)), ("the breach was not relayed", machine.state())
    assert json.loads(relays(cloud)[-1]["body"])["group"] == "tradovate"
    # Whoever the status is asked for (signed out, most likely): every lock shows.
    assert app_request(machine, {"type": "get_status"})["lock_active"] is True
    assert machine.lock_status() == (2, "locked")


def owners_unlock_lifts_it(machine):
    """The owner's administrator unlocks the shown breach and lifts the phone's lock."""
    cloud = machine.clouds[USER_A]
    version = machine.group()["relay_acknowledged"]["version"] + 1
    cloud.set_lock({"locked": False, "version": version, "adminUnlock": {"version": version}})
    assert app_request(machine, App(machine).sign_in())["type"] == "status"
    assert wait_until(lambda: not machine.group().get("breach_release_at")
                      and machine.state().get("cloud_locked") is False, WITHIN), machine.state()
    # The status follows once the unlock's hold of the state ends, just after its save.
    assert wait_until(lambda: app_request(machine, {"type": "get_status"})["lock_active"] is False, WITHIN)
    assert machine.lock_status() == (0, "clear")


@pytest.mark.parametrize("interference", [SignOutLoop, PlaceHolder], ids=["sign-out loop", "every place held"])
def test_the_phones_lock_and_the_breach_relay_come_through_a_local_process(kept_out, interference):
    machine = kept_out
    # The trader's loss limit, set while signed in: the rules and every lock
    # they latch are the trader's own. Nothing is lost yet.
    set_balance(machine.broker, 10000, 0)
    assert app_request(machine, App(machine).sign_in())["type"] == "status"
    rules = app_request(machine, {"type": "set_rules", "rules": LOSS_RULES, "sync_cloud": False})
    assert rules["type"] == "status", rules
    # A sign-out first, as a hostile process would start.
    assert app_request(machine, {"type": "clear_cloud_auth"})["type"] == "status"
    with interference(machine) as hostile, App(machine) as app:
        lock_and_relay_come_through(machine)
        assert app.answered > 0 and not app.unanswered, app.unanswered
    if isinstance(hostile, SignOutLoop):
        assert hostile.sent >= 10, "the sign-outs kept coming"
    owners_unlock_lifts_it(machine)


def test_a_flood_of_sign_ins_brings_one_cycle_at_a_time(kept_out):
    machine = kept_out
    cloud = machine.clouds[USER_A]

    def calls(method, path):
        return len([r for r in cloud.requests() if (r["method"], r["path"]) == (method, path)])

    sign_in = App(machine).sign_in()
    assert app_request(machine, sign_in)["type"] == "status"
    assert wait_until(lambda: calls("POST", "/lock/heartbeat") == 1, 10), "the sign-in's cycle"
    began = time.monotonic()
    for _ in range(200):
        assert app_request(machine, sign_in)["type"] == "status"
    # The cycle still waiting after the last sign-in starts at most a second later.
    time.sleep(1.5)
    seconds = time.monotonic() - began
    polls, beats = calls("GET", "/lock") - 1, calls("POST", "/lock/heartbeat") - 1
    # Cycles start at least a second apart, whatever the number of sign-ins.
    assert 1 <= polls <= seconds + 1 and 1 <= beats <= seconds + 1, (polls, beats, seconds)
