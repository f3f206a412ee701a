"""A flood of sign-ins never keeps the app's out of the lock polls: the real
service, the trader's account A, and a local process of its own sending
`set_cloud_auth` every 5 ms, with tokens nobody signed for A or with a second
account B's honest token. The app's sign-in reaches a lock poll within the
lock's time and the phone's lock on A is taken, whether the app sends again
the token in force, a refreshed one as the old one expires, or its first
sign-in to a service just started; and the flood costs each account's cloud
one call a cycle. The installed app's sign-in gets through the same way when
the flood comes 300 a second, each from a process started for it. Whoever
runs the app's own program file, and whatever it sends, the phone's lock of
an account the cloud accepted here is taken: a second account's honest
sign-in, the latest accepted, never hides it."""

import contextlib
import time

import pytest

from cloud import access_token
from conftest import linux_only
from installed_app import InstalledApp
from polling import wait_until
from sign_in_flood import NEW_PROCESS_RATE, SignInFlood
from test_lock_integrity import USER_A, USER_B, Machine, running_machine

CYCLE_SECONDS = 3
# Called cycles start a thirtieth of a cycle apart.
SPACING_SECONDS = CYCLE_SECONDS / 30
# How long the phone's lock may take to hold once the app has signed in.
LOCK_DEADLINE_SECONDS = 60
# Made-up sign-ins a second from the app's program file.
APP_FILE_FLOOD_RATE = 100
PHONE_LOCK = {"locked": True, "until": "2099-01-01T00:00:00Z", "reason": "Locked from the phone",
              "sourceDevice": "phone-1", "version": 5}


class SlowCycleMachine(Machine):
    CLOUD_SECONDS = str(CYCLE_SECONDS)


def made_up_sign_ins(machine):
    return SignInFlood(machine.data_dir, USER_A, machine.clouds[USER_A].url)


def second_account_sign_ins(machine):
    return SignInFlood(machine.data_dir, USER_B, machine.clouds[USER_B].url, access_token(USER_B))


def made_up_sign_ins_from_new_processes(machine):
    return SignInFlood(machine.data_dir, USER_A, machine.clouds[USER_A].url, from_new_processes=True)


def second_account_sign_ins_from_new_processes(machine):
    return SignInFlood(machine.data_dir, USER_B, machine.clouds[USER_B].url, access_token(USER_B),
                       from_new_processes=True)


def no_flood(machine):
    return contextlib.nullcontext()


def app_sign_in(machine, token):
    """The app hands its session over: A's `token`."""
    return machine.ask({"type": "set_cloud_auth", "api_base_url": machine.clouds[USER_A].url, "jwt": token,
                        "user_id": USER_A, "device_id": "dev-1"})


def lock_polls(cloud, token=None, other_than=None):
    return [r for r in cloud.requests() if (r["method"], r["path"]) == ("GET", "/lock")
            and (token is None or r["headers"].get("Authorization") == f"Bearer {token}")
            and (other_than is None or r["headers"].get("Authorization") != f"Bearer {other_than}")]


@pytest.fixture
def machine(daemon):
    with running_machine(daemon, SlowCycleMachine) as run:
        yield run


@pytest.fixture
def installed(daemon, tmp_path):
    """A running service installed beside the app, and the app."""
    app = InstalledApp(tmp_path / "install", daemon.binary)
    daemon.binary = app.service
    with running_machine(daemon, SlowCycleMachine) as run:
        yield run, app


@pytest.mark.parametrize("flood, flooded", [
    (no_flood, None),  # the control: nothing sent but the app's sign-ins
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
    with flood(machine) as sent:
        time.sleep(2 * CYCLE_SECONDS)
        cloud_a.set_lock(PHONE_LOCK)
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
        assert sent.sent() > 100, "the flood hardly ran"
        cost = len(lock_polls(machine.clouds[flooded], other_than=app_token)) - polls_before[flooded]
        # One call a called cycle for the flooded account, whatever the
        # number of sign-ins; the event stream's catch-ups besides.
        assert cost <= elapsed / SPACING_SECONDS + elapsed / CYCLE_SECONDS + 2, (cost, elapsed)
    assert machine.lock_active() is True


@pytest.mark.parametrize("flood", [no_flood, made_up_sign_ins], ids=["no-flood", "made-up-tokens-for-the-traders-account"])
@pytest.mark.parametrize("in_force", [True, False], ids=["a-refreshed-token", "a-fresh-services-first-sign-in"])
def test_the_apps_new_token_reaches_a_lock_poll_through_a_flood_of_its_account(machine, in_force, flood):
    """A token the cloud has not seen yet: one the app refreshed while the
    old one was in force (which then expires), or the first the service gets."""
    cloud_a = machine.clouds[USER_A]
    old_token, app_token = access_token(USER_A), access_token(USER_A, issue=2)
    if in_force:
        assert app_sign_in(machine, old_token)["type"] == "status"
        assert wait_until(lambda: lock_polls(cloud_a, old_token))
    with flood(machine) as sent:
        time.sleep(2 * CYCLE_SECONDS)
        cloud_a.set_lock(PHONE_LOCK)
        assert app_sign_in(machine, app_token)["type"] == "status"
        if in_force:
            cloud_a.expire(old_token)
        assert wait_until(lambda: lock_polls(cloud_a, app_token), timeout=10), "the app's new token reached no lock poll"
        assert wait_until(lambda: machine.state().get("cloud_locked") is True, timeout=10), machine.state()
        assert machine.state()["cloud_lock_owner"] == USER_A
    if flood is made_up_sign_ins:
        assert sent.sent() > 100, "the flood hardly ran"
    # The status shows the state once the lock's apply lets go of it, a
    # moment after the state file has it.
    assert wait_until(machine.lock_active, timeout=10), machine.ask({"type": "get_status"})


@linux_only("under Wine every test client reaches the pipe through one relay process")
@pytest.mark.parametrize("flood, signed_in_first", [
    (no_flood, True),  # the controls: nothing sent but the app's sign-ins
    (no_flood, False),
    (second_account_sign_ins_from_new_processes, True),
    (made_up_sign_ins_from_new_processes, False),
], ids=["no-flood-after-a-sign-in", "no-flood-on-a-fresh-install", "second-accounts-honest-token-after-a-sign-in",
        "made-up-tokens-on-a-fresh-install"])
def test_the_installed_apps_sign_in_takes_the_phones_lock_through_a_flood_from_new_processes(
        installed, flood, signed_in_first):
    machine, app = installed
    app_token = access_token(USER_A)
    cloud_a = machine.clouds[USER_A]
    sign_in = {"type": "set_cloud_auth", "api_base_url": cloud_a.url, "jwt": app_token, "user_id": USER_A,
               "device_id": "dev-1"}
    if signed_in_first:
        assert app.ask(machine.data_dir, sign_in)["type"] == "status"
        assert wait_until(lambda: lock_polls(cloud_a, app_token))
    with flood(machine) as sent:
        time.sleep(2 * CYCLE_SECONDS)
        cloud_a.set_lock(PHONE_LOCK)
        app_polls = len(lock_polls(cloud_a, app_token))
        # The app sends its sign-in, as it does on every start.
        assert app.ask(machine.data_dir, sign_in)["type"] == "status"
        deadline = time.monotonic() + LOCK_DEADLINE_SECONDS
        assert wait_until(lambda: len(lock_polls(cloud_a, app_token)) > app_polls, timeout=LOCK_DEADLINE_SECONDS), \
            "the app's sign-in reached no lock poll"
        assert wait_until(lambda: machine.state().get("cloud_locked") is True,
                          timeout=max(0, deadline - time.monotonic())), machine.state()
        assert machine.state()["cloud_lock_owner"] == USER_A
        if flood is not no_flood:
            assert sent.rate() > NEW_PROCESS_RATE * 0.8, f"the flood came {sent.rate():.0f} a second"
    assert wait_until(machine.lock_active, timeout=10), machine.ask({"type": "get_status"})


def floods_from_the_apps_file(machine, app, account):
    """Made-up tokens for A, and B's honest token, each sent from a process
    running the app's own program file as `account`."""
    sent_as = {"program": app.executable, "account": account, "rate": APP_FILE_FLOOD_RATE}
    return (SignInFlood(machine.data_dir, USER_A, machine.clouds[USER_A].url, **sent_as),
            SignInFlood(machine.data_dir, USER_B, machine.clouds[USER_B].url, access_token(USER_B), **sent_as))


@linux_only("under Wine every test client reaches the pipe through one relay process")
@pytest.mark.parametrize("account", [None, "own", "nobody"],
                         ids=["no-flood", "from-the-apps-file", "from-the-apps-file-as-nobody"])
@pytest.mark.parametrize("signed_in_first", [True, False], ids=["after-the-apps-sign-in", "before-the-apps-first-sign-in"])
def test_the_phones_lock_of_an_accepted_account_is_taken_whoever_runs_the_apps_file(installed, account, signed_in_first):
    machine, app = installed
    cloud_a, cloud_b = machine.clouds[USER_A], machine.clouds[USER_B]
    app_token, b_token = access_token(USER_A), access_token(USER_B)
    sign_in = {"type": "set_cloud_auth", "api_base_url": cloud_a.url, "jwt": app_token, "user_id": USER_A,
               "device_id": "dev-1"}
    if signed_in_first:
        assert app.ask(machine.data_dir, sign_in)["type"] == "status"
        assert wait_until(lambda: lock_polls(cloud_a, app_token))
    with contextlib.ExitStack() as floods:
        if account is not None:
            made_up, honest = (floods.enter_context(flood) for flood in floods_from_the_apps_file(machine, app, account))
            # B's sign-in is accepted: the one in force from now on.
            assert wait_until(lambda: lock_polls(cloud_b, b_token), timeout=30), "B's sign-in reached no lock poll"
            time.sleep(2 * CYCLE_SECONDS)
        if not signed_in_first:
            assert app.ask(machine.data_dir, sign_in)["type"] == "status"
        cloud_a.set_lock(PHONE_LOCK)
        assert wait_until(lambda: machine.state().get("cloud_locked") is True, timeout=LOCK_DEADLINE_SECONDS), \
            machine.state()
        assert machine.state()["cloud_lock_owner"] == USER_A
        if account is not None:
            assert made_up.rate() > APP_FILE_FLOOD_RATE * 0.5, f"the flood came {made_up.rate():.0f} a second"
            assert honest.sent() > 0
    assert wait_until(machine.lock_active, timeout=10), machine.ask({"type": "get_status"})
