"""No sign-in, account switch or rule pull lifts a lock held on this machine:
the real service with a losing fake broker session and two fake cloud
accounts, tried the way a local process could (it can read `ipc_token`).
Each case reads the lock in `state.json`, the pipe's status and
`--lock-status`; the owner's own administrator unlock of a lock its cloud has
shown still lifts it."""

import contextlib
import json

import pytest

from broker import FakeBroker
from cloud import FakeCloud, access_token
from event_log import events
from pipe_client import PipeClient, wait_for_pipe
from polling import wait_until
from stored_sessions import store_password_session

USER_A, USER_B = "user-A", "user-B"
LOSS_RULES = {"active": True, "loss_limit": 500}
ALL_DAY = {"days": 127, "start_min": 0, "end_min": 1440}
SCHEDULE_RULES = {"active": True, "time_windows": [ALL_DAY]}
LOOSE_RULES = {"active": False, "time_windows": []}


def script_session(broker, balance=10000, realized=-600):
    broker.route("live", "POST", "/auth/accesstokenrequest", {"json": {"accessToken": "TOKEN-1"}})
    broker.route("live", "GET", "/account/list", {"json": [{"id": 7, "name": "A7"}]})
    broker.route("live", "GET", "/fill/list", {"json": []})
    broker.route("live", "GET", "/position/list", {"json": []})
    broker.route("live", "GET", "/order/list", {"json": []}, query="accountId=7")
    set_balance(broker, balance, realized)


def set_balance(broker, balance, realized=0):
    broker.route("live", "POST", "/cashBalance/getcashbalancesnapshot",
                 {"json": {"realizedPnL": realized, "openPnL": 0, "totalCashValue": balance}})


class Machine:
    """One console run of the service at a time, with a broker session and two cloud accounts."""

    # The cloud cycle's length in seconds (30 unless set).
    CLOUD_SECONDS = "1"

    def __init__(self, daemon, broker, cloud_a, cloud_b):
        self.daemon, self.broker = daemon, broker
        self.clouds = {USER_A: cloud_a, USER_B: cloud_b}
        self.data_dir = daemon.data_dir
        self.proc = None

    def start(self):
        env = {"VELBROOK_TEST_BROKER_URL": self.broker.url, "VELBROOK_TEST_POLL_SECONDS": "1"}
        if self.CLOUD_SECONDS is not None:
            env["VELBROOK_TEST_CLOUD_SECONDS"] = self.CLOUD_SECONDS
        env.update(self.more_env())
        self.proc = self.daemon.start("--console", env=env)
        wait_for_pipe(self.data_dir)

    def more_env(self):
        """What a kind of Machine adds to the service's environment."""
        return {}

    def stop(self):
        if self.proc is not None:
            self.daemon.stop(self.proc)
            self.proc = None

    def restart(self):
        self.stop()
        self.start()

    def ask(self, request):
        request["token"] = (self.data_dir / "ipc_token").read_text()
        with PipeClient(self.data_dir) as client:
            return json.loads(client.request(json.dumps(request).encode()))

    def sign_in(self, user, claimed=None, token_of=None):
        cloud = self.clouds[token_of or user]
        return self.ask({"type": "set_cloud_auth", "api_base_url": cloud.url, "jwt": access_token(token_of or user),
                         "user_id": claimed if claimed is not None else user, "device_id": "dev-1"})

    def set_rules(self, rules):
        reply = self.ask({"type": "set_rules", "rules": rules, "sync_cloud": False})
        assert reply["type"] == "status", reply

    def state(self):
        try:
            return json.loads((self.data_dir / "state.json").read_text())
        except (FileNotFoundError, json.JSONDecodeError):
            return {}

    def group(self, name="tradovate"):
        return self.state().get("groups", {}).get(name, {})

    def lock_status(self):
        result = self.daemon.run("--lock-status")
        return result.returncode, result.stdout.splitlines()[0]

    def lock_active(self):
        return self.ask({"type": "get_status"})["lock_active"]

    def polls(self, user):
        return len([r for r in self.clouds[user].requests() if (r["method"], r["path"]) == ("GET", "/lock")])

    def wait_polls(self, user, more=3):
        seen = self.polls(user)
        assert wait_until(lambda: self.polls(user) >= seen + more), f"{user}'s cloud polled fewer than {more} times"

    def latch_breach(self, user=None):
        """A daily-loss breach latched under the rules set now, then the broker session dropped."""
        self.set_rules(LOSS_RULES)
        assert wait_until(lambda: self.group().get("breach_key") == "daily_loss"), self.state()
        assert self.ask({"type": "disconnect"})["type"] == "feed"

    def assert_breach_holds(self):
        group = self.group()
        assert group.get("breach_release_at") and group.get("breach_key") == "daily_loss", self.state()
        assert self.lock_active() is True
        assert self.lock_status() == (2, "locked")
        assert not any(e.startswith("breach released") for e in events(self.data_dir, "cloud_lock"))


@contextlib.contextmanager
def running_machine(daemon, kind=Machine):
    """A started `kind` of Machine with its fakes; stopped at the end."""
    store_password_session(daemon.data_dir, "alice")
    with FakeBroker() as broker, FakeCloud() as cloud_a, FakeCloud() as cloud_b:
        script_session(broker)
        for cloud in (cloud_a, cloud_b):
            cloud.route("GET", "/device-connections", {"json": {"data": {"connections": []}}})
            cloud.route("GET", "/device-rules", {"json": {"data": {"rules": None, "version": 1}}})
        run = kind(daemon, broker, cloud_a, cloud_b)
        run.start()
        try:
            yield run
        finally:
            run.stop()


@pytest.fixture
def machine(daemon):
    with running_machine(daemon) as run:
        yield run


def test_a_claimed_owner_is_refused_and_only_the_owners_unlock_of_a_shown_lock_lifts_it(machine):
    cloud_a, cloud_b = machine.clouds[USER_A], machine.clouds[USER_B]
    # The relay does not land: A's cloud is down.
    cloud_a.route("GET", "/lock", {"status": 503})
    cloud_a.route("POST", "/lock", {"status": 503})
    cloud_b.set_lock({"locked": False, "version": 5}, apply_relays=False)
    assert machine.sign_in(USER_A)["type"] == "status"
    machine.latch_breach()
    assert list(machine.state()["cloud_relays_owed"]) == [USER_A]

    # B's token with A's user id: refused, and nothing of it is used.
    refused = machine.sign_in(USER_A, token_of=USER_B)
    assert refused == {"type": "error", "message": f"bad request: user_id {USER_A} is not the user of the cloud access token"}
    # B's own sign-in: B's unlocked document is no decision about A's lock.
    assert machine.sign_in(USER_B)["type"] == "status"
    machine.wait_polls(USER_B)
    machine.assert_breach_holds()
    assert list(machine.state()["cloud_relays_owed"]) == [USER_A], "the owed relay is kept for A"
    machine.restart()
    assert machine.sign_in(USER_B)["type"] == "status"
    machine.wait_polls(USER_B)
    machine.assert_breach_holds()

    # A's cloud is back: the relay lands and shows, then A's administrator unlocks.
    cloud_a.reset()
    assert machine.sign_in(USER_A)["type"] == "status"
    assert wait_until(lambda: machine.state().get("cloud_relays_owed") == {}
                      and machine.group().get("relay_acknowledged")), machine.state()
    machine.assert_breach_holds()
    shown = cloud_a.requests()
    assert any((r["method"], r["path"]) == ("POST", "/lock") for r in shown)
    cloud_a.set_lock({"locked": False, "version": machine.group()["relay_acknowledged"]["version"] + 1,
                      "adminUnlock": {"version": 9}})
    assert wait_until(lambda: not machine.group().get("breach_release_at")), machine.state()
    # The status follows once the unlock's hold of the state ends, just after its save.
    assert wait_until(lambda: machine.lock_active() is False)
    assert machine.lock_status() == (0, "clear")


def test_a_lock_without_owner_ends_only_at_its_time(machine):
    cloud_b = machine.clouds[USER_B]
    cloud_b.set_lock({"locked": False, "version": 5, "adminUnlock": {"version": 5}}, apply_relays=False)
    machine.latch_breach()  # signed out: the rules and the lock have no owner
    assert machine.group()["owner_user_id"] is None
    assert machine.sign_in(USER_B)["type"] == "status"
    machine.wait_polls(USER_B)
    machine.assert_breach_holds()
    assert events(machine.data_dir, "admin_unlock") == ["v5 group None"]
    cloud_b.set_lock({"locked": False, "version": 8, "adminUnlock": {"version": 8}})
    machine.wait_polls(USER_B)
    machine.assert_breach_holds()
    machine.restart()
    assert machine.sign_in(USER_B)["type"] == "status"
    machine.wait_polls(USER_B)
    machine.assert_breach_holds()


def stored_rules(data_dir):
    """The stored rule set and its owner, from the copy beside rules.db (which
    the running service holds alone)."""
    kept = json.loads((data_dir / "rules.json").read_text())
    return kept["rules"], kept["owner"]


def rules_in_force(data_dir):
    rules, owner = stored_rules(data_dir)
    return {"active": rules["active"], "time_windows": rules["time_windows"]}, owner


def sync_user(data_dir, user):
    try:
        return json.loads((data_dir / "sync_state.json").read_text())["users"].get(user, {})
    except (FileNotFoundError, json.JSONDecodeError, KeyError):
        return {}


def stream_openings(cloud):
    return len([r for r in cloud.requests() if (r["method"], r["path"]) == ("GET", "/events")])


def pull_twice(machine, user):
    """Ends the event stream twice and waits for each catch-up on the user's
    cloud. A stream outlives a change of account, so the one open may be the
    other account's. Each opening follows a rule pull of its own, so the pull
    before the second opening ran wholly after this call began."""
    cloud = machine.clouds[user]
    for _ in range(2):
        before = stream_openings(cloud)
        assert wait_until(lambda: sum(each.open_event_streams() for each in machine.clouds.values()) == 1)
        for each in machine.clouds.values():
            each.close_event_streams()
        assert wait_until(lambda: stream_openings(cloud) > before)


def assert_schedule_lock_holds(machine):
    assert rules_in_force(machine.data_dir) == (SCHEDULE_RULES, USER_A)
    assert machine.group().get("schedule_locked") is True, machine.state()
    assert machine.lock_active() is True


def test_rules_set_signed_out_or_as_another_account_stay_their_owners(machine):
    # Handed to nobody, or to another account, the rules would take that
    # account's looser cloud copy at a pull with no lock in force.
    cloud_b = machine.clouds[USER_B]
    trade_rules = {"active": True, "max_trades": 4}
    cloud_b.route("GET", "/device-rules", {"json": {"data": {"rules": LOOSE_RULES, "version": 1}}})
    assert machine.sign_in(USER_A)["type"] == "status"
    machine.set_rules(trade_rules)
    assert machine.ask({"type": "clear_cloud_auth"})["type"] == "status"
    machine.set_rules(trade_rules)
    assert machine.sign_in(USER_B)["type"] == "status"
    machine.set_rules(trade_rules)
    pull_twice(machine, USER_B)
    rules, owner = rules_in_force(machine.data_dir)
    assert (rules["active"], owner) == (True, USER_A)


def test_an_edit_pushes_into_the_signed_in_accounts_cloud_only_that_accounts_rules(machine):
    cloud_a, cloud_b = machine.clouds[USER_A], machine.clouds[USER_B]
    for cloud in (cloud_a, cloud_b):
        cloud.route("PUT", "/device-rules", {"status": 200, "json": {"data": {"version": 2}}})
    a_rules = {"active": True, "loss_limit": 5000}
    assert machine.sign_in(USER_A)["type"] == "status"
    machine.set_rules(a_rules)

    def pushed(cloud, count):
        assert wait_until(lambda: len(puts(cloud)) >= count), f"{count} rule pushes expected"
        return json.loads(puts(cloud)[count - 1]["body"])["rules"]

    # A's rules in force, B signed in: B's cloud gets B's edit alone.
    assert machine.sign_in(USER_B)["type"] == "status"
    reply = machine.ask({"type": "set_rules", "rules": {"active": True, "max_trades": 4}, "sync_cloud": True})
    assert reply["type"] == "status", reply
    rules = pushed(cloud_b, 1)
    assert (rules["max_trades"], rules["loss_limit"]) == (4, None), "A's limit went into B's cloud"
    assert machine.ask({"type": "get_rules"})["active"] is False, "B is not shown A's rules"
    in_force, owner = stored_rules(machine.data_dir)
    assert (in_force["loss_limit"], in_force["max_trades"], owner) == (5000, 4, USER_A)

    # Back as A, whose rules are in force: A's cloud gets the merged set.
    assert machine.sign_in(USER_A)["type"] == "status"
    reply = machine.ask({"type": "set_rules", "rules": {"active": True, "max_trades": 3}, "sync_cloud": True})
    assert reply["type"] == "status", reply
    rules = pushed(cloud_a, 1)
    assert (rules["max_trades"], rules["loss_limit"]) == (3, 5000)
    assert len(puts(cloud_b)) == 1


def puts(cloud):
    return [r for r in cloud.requests() if (r["method"], r["path"]) == ("PUT", "/device-rules")]


def test_rules_pulled_from_the_cloud_never_loosen_the_rules_of_a_lock_in_force(machine):
    cloud_a, cloud_b = machine.clouds[USER_A], machine.clouds[USER_B]
    cloud_a.route("GET", "/device-rules", {"json": {"data": {"rules": SCHEDULE_RULES, "version": 3}}})
    cloud_b.route("GET", "/device-rules", {"json": {"data": {"rules": LOOSE_RULES, "version": 1}}})
    assert machine.sign_in(USER_A)["type"] == "status"
    machine.set_rules(SCHEDULE_RULES)
    assert wait_until(lambda: machine.group().get("schedule_locked")), machine.state()

    # Another account's looser rules.
    assert machine.sign_in(USER_B)["type"] == "status"
    pull_twice(machine, USER_B)
    assert sync_user(machine.data_dir, USER_B).get("rules_version") == 1
    assert sync_user(machine.data_dir, USER_B).get("pending_rules_pull") is None, "another account's rules never wait"
    assert_schedule_lock_holds(machine)

    # The owner's own cloud copy loosened: kept waiting while the lock holds.
    cloud_a.route("GET", "/device-rules", {"json": {"data": {"rules": LOOSE_RULES, "version": 4}}})
    assert machine.sign_in(USER_A)["type"] == "status"
    pull_twice(machine, USER_A)
    waiting = sync_user(machine.data_dir, USER_A)
    assert waiting.get("rules_version") == 4
    assert {k: waiting["pending_rules_pull"][k] for k in LOOSE_RULES} == LOOSE_RULES
    assert_schedule_lock_holds(machine)
    assert machine.ask({"type": "get_rules"})["active"] is True

    machine.restart()
    assert machine.sign_in(USER_B)["type"] == "status"
    pull_twice(machine, USER_B)
    assert_schedule_lock_holds(machine)


def test_an_unlock_of_another_group_seen_before_a_breach_leaves_it_locked_across_a_restart(machine):
    cloud_a = machine.clouds[USER_A]
    cloud_a.set_lock({"locked": False, "version": 3, "adminUnlock": {"version": 3, "group": "ninjatrader"}},
                     apply_relays=False)
    assert machine.sign_in(USER_A)["type"] == "status"
    assert wait_until(lambda: events(machine.data_dir, "admin_unlock") == ['v3 group Some("ninjatrader")'])
    machine.latch_breach()
    machine.wait_polls(USER_A)
    machine.assert_breach_holds()
    machine.restart()
    machine.assert_breach_holds()
    assert machine.group().get("suppressed_breach_keys") == []
    assert machine.sign_in(USER_A)["type"] == "status"
    machine.wait_polls(USER_A)
    machine.assert_breach_holds()


def test_every_lock_shows_in_the_status_whoever_is_signed_in(machine):
    assert machine.sign_in(USER_A)["type"] == "status"
    machine.latch_breach()
    assert machine.lock_active() is True
    assert machine.ask({"type": "clear_cloud_auth"})["type"] == "status"
    assert machine.lock_active() is True
    assert machine.sign_in(USER_B)["type"] == "status"
    status = machine.ask({"type": "get_status"})
    assert status["lock_active"] is True
    assert status["brokers"][0]["breach_locked"] is False, "the group shows the viewer's own locks only"
    machine.wait_polls(USER_B)
    assert machine.lock_active() is True
    assert machine.lock_status() == (2, "locked")


def test_a_sign_out_keeps_the_weeks_anchor(machine):
    weekly = {"active": True, "weekly_loss_limit": 1000}
    set_balance(machine.broker, 10000)
    assert machine.sign_in(USER_A)["type"] == "status"
    machine.set_rules(weekly)

    def anchors():
        try:
            accounts = json.loads((machine.data_dir / "stateful.json").read_text())["accounts"]
        except (FileNotFoundError, json.JSONDecodeError, KeyError):
            return []
        return [entry.get("week_anchor") for entry in accounts.values()]

    assert wait_until(lambda: anchors() == [10000.0]), anchors()

    def balance():
        feed = machine.ask({"type": "get_feed"})
        return [account["balance"] for account in feed.get("accounts", [])]

    set_balance(machine.broker, 9500, -500)
    assert wait_until(lambda: balance() == [9500.0]), machine.ask({"type": "get_feed"})
    assert machine.ask({"type": "clear_cloud_auth"})["type"] == "status"
    machine.set_rules(weekly)  # set again while signed out, as a local process could
    # The same figures are read again before the fall.
    polled = len(machine.broker.requests())
    assert wait_until(lambda: len(machine.broker.requests()) >= polled + 10)
    set_balance(machine.broker, 8900, -1100)
    assert wait_until(lambda: machine.group().get("breach_key") == "weekly_loss"), (anchors(), machine.state())
    assert machine.lock_status() == (2, "locked")
