"""Every record of cloud authority belongs to one cloud user: the trader's
account A and a second account B of the same trader, each with an honest
token, and the real service with a fake broker session. Neither B's
documents, nor a sign-in naming another device, nor a version far ahead moves
A's lock; B's block never takes over A's lock or A's owed relay. Each case
reads the lock in `state.json`, the pipe's status and `--lock-status`, through
several poll cycles and across a restart. An account the cloud accepted stays
watched through other accounts' sign-ins, a sign-out and a restart, until the
cloud refuses its token."""

import datetime
import json
import stat

import pytest

from cloud import access_token
from conftest import UNDER_WINE
from event_log import events
from polling import wait_until
from test_lock_integrity import SCHEDULE_RULES, USER_A, USER_B, machine  # noqa: F401

LONG_AGO = "2000-01-01T00:00:00Z"
LOCKED = (2, "locked")


def rfc3339(seconds_from_now):
    moment = datetime.datetime.now(datetime.timezone.utc) + datetime.timedelta(seconds=seconds_from_now)
    return moment.replace(microsecond=0).strftime("%Y-%m-%dT%H:%M:%SZ")


def phone_lock(version, **more):
    """An account lock raised on the trader's phone, for an hour."""
    return {"locked": True, "until": rfc3339(3600), "reason": "Locked from the phone", "sourceDevice": "phone-1",
            "version": version, **more}


def sign_in_from(machine, user, device_id):
    cloud = machine.clouds[user]
    return machine.ask({"type": "set_cloud_auth", "api_base_url": cloud.url, "jwt": access_token(user),
                        "user_id": user, "device_id": device_id})


def holds_through_polls_and_a_restart(machine, check, users):
    """`check` holds now, after three polls of each user's cloud in turn, and
    after a restart with each user signed in again."""
    users = list(dict.fromkeys(users))
    check()
    for user in users:
        assert machine.sign_in(user)["type"] == "status"
        machine.wait_polls(user)
        check()
    machine.restart()
    check()
    for user in users:
        assert machine.sign_in(user)["type"] == "status"
        machine.wait_polls(user)
        check()


def wait_for_account_lock(machine):
    """The account lock is in `state.json` and in the status, which the
    service publishes just after it saved the file."""
    assert wait_until(lambda: machine.state().get("cloud_locked") is True and machine.lock_active()), machine.state()


def account_lock_check(machine, version, until=None):
    def check():
        state = machine.state()
        held = (state.get("cloud_locked"), state.get("cloud_version"), state.get("cloud_lock_owner"))
        assert held == (True, version, USER_A), state
        if until is not None:
            assert state.get("cloud_until") == until, state
        assert machine.lock_active() is True
        assert machine.lock_status() == LOCKED
    return check


# Documents that would end A's account lock v5: (who serves it, the document).
DOCUMENTS_THAT_END_NOTHING = [
    pytest.param(USER_B, {"locked": False, "version": 9, "until": LONG_AGO}, id="another-accounts-old-until"),
    pytest.param(USER_A, {"locked": False, "version": 5, "until": LONG_AGO}, id="unlock-at-the-locks-own-version"),
    pytest.param(USER_A, {"locked": False, "version": 5 + 2 ** 32}, id="exactly-2^32-versions-ahead"),
]


@pytest.mark.parametrize("user, document", DOCUMENTS_THAT_END_NOTHING)
def test_a_document_that_is_no_unlock_of_the_lock_leaves_it(machine, user, document):
    cloud_a = machine.clouds[USER_A]
    lock = phone_lock(5)
    cloud_a.set_lock(lock)
    assert machine.sign_in(USER_A)["type"] == "status"
    wait_for_account_lock(machine)

    machine.clouds[user].set_lock(document)
    holds_through_polls_and_a_restart(machine, account_lock_check(machine, 5, lock["until"]), [user, USER_A])

    # The owner's cloud locks again at a later honest version: taken.
    cloud_a.set_lock(phone_lock(10))
    assert machine.sign_in(USER_A)["type"] == "status"
    assert wait_until(lambda: machine.state().get("cloud_version") == 10), machine.state()
    account_lock_check(machine, 10)()


def sign_in_naming_the_phone(machine):
    # After the app's own first sign-in, which names this computer.
    assert machine.sign_in(USER_A)["type"] == "status"
    machine.clouds[USER_A].set_lock(phone_lock(5))
    assert sign_in_from(machine, USER_A, "phone-1")["type"] == "status"
    return 5


def another_account_seen_first(machine):
    cloud_a, cloud_b = machine.clouds[USER_A], machine.clouds[USER_B]
    cloud_b.set_lock({"locked": False, "version": 50, "groupLocks": [{"group": "tradovate", "locked": False,
                                                                        "version": 50}]})
    assert machine.sign_in(USER_B)["type"] == "status"
    machine.wait_polls(USER_B)
    cloud_a.set_lock(phone_lock(10, groupLocks=[{"group": "tradovate", "locked": True, "version": 10,
                                                 "until": rfc3339(3600), "sourceDevice": "phone-1"}]))
    assert machine.sign_in(USER_A)["type"] == "status"
    assert wait_until(lambda: machine.group().get("group_cloud_locked") is True), machine.state()
    assert machine.group().get("group_cloud_owner_user_id") == USER_A
    return 10


def first_version_in_milliseconds(machine):
    machine.clouds[USER_A].set_lock(phone_lock(1797000000000))
    assert machine.sign_in(USER_A)["type"] == "status"
    return 1797000000000


@pytest.mark.parametrize("arrive", [sign_in_naming_the_phone, another_account_seen_first,
                                    first_version_in_milliseconds])
def test_the_owners_account_lock_is_taken(machine, arrive):
    version = arrive(machine)
    wait_for_account_lock(machine)
    holds_through_polls_and_a_restart(machine, account_lock_check(machine, version), [USER_A])


def manual_block_check(machine, owner):
    """The group's manual block holds, its lock still `owner`'s and never released."""
    def check():
        group = machine.group()
        assert group.get("owner_user_id") == owner, machine.state()
        assert group.get("breach_release_at") and group.get("breach_key") == "manual", machine.state()
        assert machine.lock_active() is True
        assert machine.lock_status() == LOCKED
        assert not any(e.startswith("breach released") for e in events(machine.data_dir, "cloud_lock"))
    return check


def schedule_lock_of_a(machine):
    assert machine.sign_in(USER_A)["type"] == "status"
    machine.set_rules(SCHEDULE_RULES)
    assert wait_until(lambda: machine.group().get("schedule_locked") and machine.state().get("cloud_relays_owed") == {}
                      and machine.group().get("relay_acknowledged")), machine.state()
    return USER_A


def breach_latched_signed_out(machine):
    machine.latch_breach()
    return None


@pytest.mark.parametrize("latch", [schedule_lock_of_a, breach_latched_signed_out])
def test_another_accounts_block_never_takes_over_a_running_lock(machine, latch):
    owner = latch(machine)
    cloud_b = machine.clouds[USER_B]
    assert machine.sign_in(USER_B)["type"] == "status"
    assert machine.ask({"type": "apply_block", "targets": [{"kind": "tradovate"}]})["type"] == "status"
    # B's cloud shows a relay, then carries an unlock for B at a later version.
    assert wait_until(lambda: any((r["method"], r["path"]) == ("POST", "/lock") for r in cloud_b.requests())
                      and machine.state().get("cloud_relays_owed") == {}), machine.state()
    cloud_b.set_lock({"locked": False, "version": 100, "adminUnlock": {"version": 100}})
    holds_through_polls_and_a_restart(machine, manual_block_check(machine, owner), [USER_B])


def lock_relays(cloud):
    return [json.loads(r["body"]) for r in cloud.requests() if (r["method"], r["path"]) == ("POST", "/lock")]


def breach_of_a_with_its_relay_owed(machine):
    """A's breach latched while A's cloud is down: the relays owed."""
    cloud_a = machine.clouds[USER_A]
    cloud_a.route("GET", "/lock", {"status": 503})
    cloud_a.route("POST", "/lock", {"status": 503})
    assert machine.sign_in(USER_A)["type"] == "status"
    machine.latch_breach()
    owed = machine.state()["cloud_relays_owed"]
    assert list(owed) == [USER_A], owed
    return owed


def test_each_accounts_owed_relay_goes_to_its_own_cloud_through_a_sign_out_and_a_restart(machine):
    cloud_a, cloud_b = machine.clouds[USER_A], machine.clouds[USER_B]
    owed = breach_of_a_with_its_relay_owed(machine)
    assert machine.ask({"type": "get_status"})["cloud_relay_pending"] is True

    assert machine.ask({"type": "clear_cloud_auth"})["type"] == "status"
    assert machine.sign_in(USER_B)["type"] == "status"
    assert machine.ask({"type": "apply_block", "targets": [{"kind": "tradovate"}]})["type"] == "status"
    # B's own block goes to B's cloud, which shows it; A's relay stays owed.
    assert wait_until(lambda: lock_relays(cloud_b) and machine.state().get("cloud_relays_owed") == owed), machine.state()
    relayed_to_b = lock_relays(cloud_b)
    assert {(r["group"], r["reason"]) for r in relayed_to_b} == {("tradovate", "manual")}, relayed_to_b

    def check():
        state = machine.state()
        assert state.get("cloud_relays_owed") == owed, state
        group = machine.group()
        assert group.get("owner_user_id") == USER_A, state
        assert group.get("breach_release_at") and group.get("breach_key") == "manual", state
        assert machine.lock_active() is True
        assert machine.lock_status() == LOCKED

    holds_through_polls_and_a_restart(machine, check, [USER_B])
    assert not any(r["reason"] == "daily_loss" for r in lock_relays(cloud_b)), "A's relay went to B's cloud"

    # A's cloud is back: A's owed relay goes out at A's next sign-in, and only A's.
    cloud_a.reset()
    assert machine.sign_in(USER_A)["type"] == "status"
    assert wait_until(lambda: machine.state().get("cloud_relays_owed") == {}), machine.state()
    relayed_to_a = lock_relays(cloud_a)
    assert relayed_to_a and {r["reason"] for r in relayed_to_a} == {"daily_loss"}, relayed_to_a
    assert machine.ask({"type": "get_status"})["cloud_relay_pending"] is False
    check_locked = machine.group()
    assert check_locked.get("owner_user_id") == USER_A and check_locked.get("breach_release_at"), machine.state()
    assert machine.lock_active() is True
    assert machine.lock_status() == LOCKED


def test_an_owners_unlock_never_lifts_a_lock_another_account_joined_while_its_relay_was_owed(machine):
    cloud_a, cloud_b = machine.clouds[USER_A], machine.clouds[USER_B]
    breach_of_a_with_its_relay_owed(machine)

    # B's block joins A's lock while A's relay is still owed; B's relay goes to B's cloud.
    assert machine.sign_in(USER_B)["type"] == "status"
    assert machine.ask({"type": "apply_block", "targets": [{"kind": "tradovate"}]})["type"] == "status"
    assert wait_until(lambda: lock_relays(cloud_b) and list(machine.state().get("cloud_relays_owed", {})) == [USER_A]), \
        machine.state()
    assert {(r["group"], r["reason"]) for r in lock_relays(cloud_b)} == {("tradovate", "manual")}, lock_relays(cloud_b)

    # A's cloud is back and shows A's lock, then A's administrator unlocks at a later version.
    cloud_a.reset()
    assert machine.sign_in(USER_A)["type"] == "status"
    assert wait_until(lambda: machine.state().get("cloud_relays_owed") == {}), machine.state()
    assert {r["reason"] for r in lock_relays(cloud_a)} == {"daily_loss"}, lock_relays(cloud_a)
    cloud_a.set_lock({"locked": False, "version": 1000, "adminUnlock": {"version": 1000}})
    holds_through_polls_and_a_restart(machine, manual_block_check(machine, USER_A), [USER_A])

def relay_shown(machine, group, owner):
    acknowledged = machine.group(group).get("relay_acknowledged") or {}
    return machine.state().get("cloud_relays_owed") == {} and acknowledged.get("owner") == owner


def test_another_accounts_breach_release_neither_releases_nor_holds_back_the_owners(machine):
    cloud_a, cloud_b = machine.clouds[USER_A], machine.clouds[USER_B]
    assert machine.sign_in(USER_A)["type"] == "status"
    machine.latch_breach()
    assert wait_until(lambda: relay_shown(machine, "tradovate", USER_A)), machine.state()
    shown_to_a = machine.group()["relay_acknowledged"]["version"]

    # B's own block, shown in B's cloud, then released there at a version far above A's.
    assert machine.sign_in(USER_B)["type"] == "status"
    assert machine.ask({"type": "apply_block", "targets": [{"kind": "ninja_trader"}]})["type"] == "status"
    assert wait_until(lambda: relay_shown(machine, "ninjatrader", USER_B)), machine.state()
    cloud_b.set_lock({"locked": False, "version": 50})
    assert wait_until(lambda: not machine.group("ninjatrader").get("breach_release_at")), machine.state()
    machine.wait_polls(USER_B)
    assert machine.group().get("breach_release_at") and machine.group()["owner_user_id"] == USER_A, machine.state()
    assert machine.lock_status() == LOCKED

    # A's own release, at a version below B's, still lifts A's breach (the
    # group locks the relays put in each cloud are the clouds' own to lift).
    cloud_a.set_lock({"locked": False, "version": shown_to_a + 1})
    assert machine.sign_in(USER_A)["type"] == "status"
    assert wait_until(lambda: not machine.group().get("breach_release_at")), machine.state()

    def released():
        return [e for e in events(machine.data_dir, "cloud_lock") if e.startswith("breach released")]

    # The event follows the saved state.
    both = ["breach released by cloud unlock v50", f"breach released by cloud unlock v{shown_to_a + 1}"]
    assert wait_until(lambda: released() == both, 10), released()
    assert not any(g["breach_locked"] for g in machine.ask({"type": "get_status"})["brokers"])


@pytest.mark.parametrize("session_ended", [False, True], ids=["signed-in-elsewhere", "its-session-ended-by-the-cloud"])
def test_an_accepted_account_is_watched_through_other_sign_ins_and_a_restart_until_its_session_ends(
        machine, session_ended):
    cloud_a, token_a = machine.clouds[USER_A], access_token(USER_A)
    assert machine.sign_in(USER_A)["type"] == "status"
    machine.wait_polls(USER_A)
    if session_ended:
        cloud_a.expire(token_a)
        machine.wait_polls(USER_A, more=1)  # refused
    # Another account, the latest accepted, then a sign-out, as any local
    # process may send them.
    assert machine.sign_in(USER_B)["type"] == "status"
    machine.wait_polls(USER_B)
    assert machine.ask({"type": "clear_cloud_auth"})["type"] == "status"
    stored = machine.data_dir / "cloud_accounts.json"
    assert token_a not in stored.read_text() and access_token(USER_B) not in stored.read_text()
    if not UNDER_WINE:
        assert stat.S_IMODE(stored.stat().st_mode) == 0o600
    machine.restart()
    cloud_a.set_lock(phone_lock(5))
    if session_ended:
        polled = machine.polls(USER_A)
        machine.wait_polls(USER_B)
        assert machine.polls(USER_A) == polled, "an account whose session ended is still polled"
        assert machine.state().get("cloud_locked") is not True, machine.state()
        return
    wait_for_account_lock(machine)
    assert machine.state()["cloud_lock_owner"] == USER_A
    assert machine.lock_status() == LOCKED
