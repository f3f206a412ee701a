"""The service's pipe end to end: framing, capability token, request reading,
rule changes, manual block and broker connections."""

import json
import os
import re
import sqlite3
import struct
import subprocess
import threading

import pytest

import program_output
from cloud import access_token
from conftest import REPO, UNDER_WINE, windows_only
from pipe_client import PipeClient, wait_for_pipe
from polling import wait_until
from wine import windows_path

# The elevation test (`net session`): the Linux stand-in succeeds for root
# only; under Wine the recording stand-in succeeds, as Wine's own does.
ELEVATED = b"true" if UNDER_WINE or os.geteuid() == 0 else b"false"
EMPTY_STATUS = (
    b'{"type":"status","enforcing":false,"lock_active":false,"elevated":' + ELEVATED + b',"brokers":[],'
    b'"cloud_relay_pending":false,"blocked_attempt_sequence":0,"blocked_attempt_at":null,"lock_state_unsaved":false,'
    b'"rules_store_unreadable":false}'
)
UNAUTHORIZED = {"type": "error", "message": "unauthorized: this command requires the IPC capability token"}


@pytest.fixture
def service(daemon):
    """A console run of the service; yields (daemon, process)."""
    procs = []

    def start(env=None):
        proc = daemon.start("--console", env=env)
        procs.append(proc)
        wait_for_pipe(daemon.data_dir)
        return proc

    daemon.start_service = start
    yield daemon
    for proc in procs:
        daemon.stop(proc)


def token(daemon):
    return (daemon.data_dir / "ipc_token").read_text()


def ask(daemon, request):
    with PipeClient(daemon.data_dir) as client:
        return json.loads(client.request(json.dumps(request).encode()))


def test_ping_frame_and_two_requests_on_one_connection(service):
    service.start_service()
    with PipeClient(service.data_dir) as client:
        client.send_raw(b"\x0f\x00\x00\x00" + b'{"type":"ping"}' + b"\x15\x00\x00\x00" + b'{"type":"get_status"}')
        assert client.read_exact(4 + 15) == b"\x0f\x00\x00\x00" + b'{"type":"pong"}'
        assert client.read_frame() == EMPTY_STATUS


@pytest.mark.parametrize("length", [0, 1_048_577])
def test_invalid_frame_length_closes_unanswered(service, length):
    proc = service.start_service()
    with PipeClient(service.data_dir) as client:
        client.send_raw(struct.pack("<I", length))
        assert client.read_frame() is None
    program_output.wait_for_log(proc, f"[ipc] read error: invalid frame length: {length}")


def test_largest_frame_is_read(service):
    service.start_service()
    body = b'{"type":"ping"}'.ljust(1_048_576, b" ")
    with PipeClient(service.data_dir) as client:
        assert client.request(body) == b'{"type":"pong"}'


def test_client_leaving_inside_the_length_is_quiet_inside_the_body_is_logged(service):
    proc = service.start_service()
    with PipeClient(service.data_dir) as client:
        client.send_raw(b"\x0f\x00")
    with PipeClient(service.data_dir) as client:
        client.send_raw(b"\x0f\x00\x00\x00{\"ty")
    # The second close is logged; connections are spread over several event
    # loops, so its line, not another connection's answer, shows it handled.
    logged = program_output.wait_for_log(proc, lambda line: line.startswith("[ipc] read error"))
    assert "invalid frame length" not in logged[0], logged
    # The first close, made before the second connection opened, left no line.
    read_errors = [line for line in service.stop(proc)[2].splitlines() if line.startswith("[ipc] read error")]
    assert read_errors == logged


def test_many_clients_at_once_are_each_answered(service):
    """Every client holds its own connection while all of them ask at once."""
    service.start_service()
    clients = [PipeClient(service.data_dir, timeout=60) for _ in range(64)]
    replies = [None] * len(clients)
    start = threading.Barrier(len(clients))

    def ask_twice(index):
        start.wait(timeout=60)
        replies[index] = (clients[index].request(b'{"type":"ping"}'), clients[index].request(b'{"type":"get_status"}'))

    threads = [threading.Thread(target=ask_twice, args=(i,)) for i in range(len(clients))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(timeout=120)
    for client in clients:
        client.close()
    assert replies == [(b'{"type":"pong"}', EMPTY_STATUS)] * len(clients)


# What each right of an access list's text form grants on a file or pipe.
FILE_RIGHTS = {"FA": 0x1F01FF, "FR": 0x120089, "FW": 0x120116, "FX": 0x1200A0}
FILE_RIGHTS.update({"GA": FILE_RIGHTS["FA"], "GR": FILE_RIGHTS["FR"], "GW": FILE_RIGHTS["FW"], "GX": FILE_RIGHTS["FX"]})


def access_entries(text):
    """The entries of an access list's text form as (type, rights, trustee),
    generic rights mapped to the file rights they stand for, so that the
    list as written and as the system reads it back compare alike."""
    assert text.startswith("D:"), text
    entries = []
    for ace_type, flags, rights, trustee in re.findall(r"\((\w+);(\w*);(\w+);;;([\w-]+)\)", text):
        assert flags == "", text
        if rights.startswith("0x"):
            mask = int(rights, 16)
        else:
            codes = [rights[i:i + 2] for i in range(0, len(rights), 2)]
            mask = 0
            for code in codes:
                mask |= FILE_RIGHTS[code]
        entries.append((ace_type, mask, trustee))
    assert "".join(re.findall(r"\([^)]*\)", text)) == text[2:].lstrip("PAI"), text
    return entries


@windows_only("reads the named pipe's access list back through the Windows security interfaces")
def test_pipe_access_list_admits_only_local_system_and_interactive_users(service):
    service.start_service()
    read_back = subprocess.run([str(REPO / "scripts" / "wine-run"), str(service.bin_dir / "pipe_access_list.exe"),
                                service.pipe_name], capture_output=True, text=True, timeout=120,
                               stdin=subprocess.DEVNULL)
    assert read_back.returncode == 0, read_back.stderr
    assert access_entries(read_back.stdout.strip()) == access_entries("D:(A;;FA;;;SY)(A;;0x12008b;;;IU)")


def test_invalid_utf8_is_dispatched_with_replacement_characters(service):
    service.start_service()
    with PipeClient(service.data_dir) as client:
        reply = json.loads(client.request(b'{"type":"pi\xffng"}'))
    assert reply["message"].startswith("bad request: unknown variant `pi\ufffdng`, expected one of `ping`")


def test_token_file_is_new_at_every_start_and_the_old_one_stops_working(service):
    proc = service.start_service()
    first = token(service)
    assert re.fullmatch(r"[0-9a-f]{64}", first)
    service.stop(proc)
    service.start_service()
    second = token(service)
    assert re.fullmatch(r"[0-9a-f]{64}", second) and second != first
    assert ask(service, {"type": "clear_cloud_auth", "token": first}) == UNAUTHORIZED
    assert ask(service, {"type": "clear_cloud_auth", "token": second})["type"] == "status"


@pytest.mark.parametrize(
    "spoil",
    [
        lambda t: None,
        lambda t: t + "\n",
        lambda t: t[:-1],
        lambda t: t.upper(),
        lambda t: 5,
        lambda t: "",
    ],
    ids=["missing", "trailing-newline", "trimmed", "upper-case", "number", "empty"],
)
def test_guarded_request_without_the_exact_token_is_refused(service, spoil):
    service.start_service()
    request = {"type": "disconnect"}
    bad = spoil(token(service))
    if bad is not None:
        request["token"] = bad
    assert ask(service, request) == UNAUTHORIZED


def test_open_request_ignores_a_wrong_token(service):
    service.start_service()
    assert ask(service, {"type": "get_feed", "token": "nope"})["type"] == "feed"


@pytest.mark.parametrize(
    "body, message",
    [
        (b'{"type":"reboot"}', "bad request: unknown variant `reboot`, expected one of `ping`, `get_status`, "
         "`apply_block`, `connect_feed`, `connect_oauth`, `get_feed`, `disconnect`, `set_rules`, `get_rules`, "
         "`set_cloud_auth`, `clear_cloud_auth`"),
        (b'{"type":5}', "bad request: invalid type: integer `5`, expected variant identifier"),
        (b'"ping"', 'bad request: invalid type: string "ping", expected internally tagged enum AppRequest'),
        (b'{"type":"apply_block","targets":[{"kind":"ninjatrader"}]}',
         "bad request: unknown variant `ninjatrader`, expected `tradovate` or `ninja_trader`"),
        (b'{"type":"set_rules","rules":{"active":true}', "bad request: EOF while parsing an object at line 1 column 43"),
        (b'{"type":"connect_oauth","broker":5}', "bad request: invalid type: integer `5`, expected a string"),
        (b'{"type":"set_rules","rules":{"active":true},"sync_cloud":null}',
         "bad request: invalid type: null, expected a boolean"),
    ],
    ids=["unknown-type", "type-not-text", "not-an-object", "unknown-target", "cut-off", "member-type", "null-flag"],
)
def test_bad_request_texts_come_before_the_token_check(service, body, message):
    service.start_service()
    with PipeClient(service.data_dir) as client:
        assert json.loads(client.request(body)) == {"type": "error", "message": message}


def set_rules(daemon, rules):
    return ask(daemon, {"type": "set_rules", "rules": rules, "sync_cloud": False, "token": token(daemon)})


def get_rules(daemon):
    return ask(daemon, {"type": "get_rules"})


def test_set_rules_only_tightens_and_survives_a_restart(service):
    proc = service.start_service()
    weekdays_open = [{"days": 31, "start_min": 570, "end_min": 575}]
    assert set_rules(service, {"active": True, "loss_limit": 500, "max_trades": 10, "time_windows": weekdays_open})[
        "type"] == "status"
    # Looser limits, switched off, windows freeing Friday: the current values stay.
    set_rules(service, {"active": False, "loss_limit": 800, "max_trades": 0,
                        "time_windows": [{"days": 15, "start_min": 570, "end_min": 575}]})
    rules = get_rules(service)
    assert (rules["active"], rules["loss_limit"], rules["max_trades"]) == (True, 500.0, 10)
    assert rules["time_windows"] == weekdays_open
    # Stricter limits and a wider window are taken as sent.
    wider = [{"days": 31, "start_min": 540, "end_min": 600}]
    set_rules(service, {"active": True, "loss_limit": 300, "max_trades": 5, "time_windows": wider})
    service.stop(proc)

    service.start_service()
    rules = get_rules(service)
    assert (rules["loss_limit"], rules["max_trades"], rules["time_windows"]) == (300.0, 5, wider)
    assert (service.data_dir / "rules.db").exists()


def test_set_rules_whose_save_fails_answers_an_error_and_enforces_the_stricter_rules(service):
    proc = service.start_service()
    db = service.data_dir / "rules.db"
    db.unlink()
    db.mkdir()  # the database can no longer be opened
    reply = set_rules(service, {"active": True, "loss_limit": 100})
    assert reply["type"] == "error"
    # Not stored, yet in force: a stricter set only tightens.
    rules = get_rules(service)
    assert (rules["active"], rules["loss_limit"]) == (True, 100.0)
    # The next change writes the whole set in force, the unsaved limit with it.
    db.rmdir()
    assert set_rules(service, {"active": True, "max_trades": 5})["type"] == "status"
    service.stop(proc)
    service.start_service()
    rules = get_rules(service)
    assert (rules["active"], rules["loss_limit"], rules["max_trades"]) == (True, 100.0, 5)


def recording_tools(tmp_path, ninjatrader_exe):
    """The service's environment for the recording stand-ins of the system
    tools (each run logged in runs.log, the firewall rules kept in
    firewall-rules.json, both beside ProgramData) with NinjaTrader at
    `ninjatrader_exe`, and that path as the service names it. Under Wine the
    daemon fixture already names the stand-ins (wine.py)."""
    if UNDER_WINE:
        return {"VELBROOK_NINJATRADER_EXE": windows_path(ninjatrader_exe)}, windows_path(ninjatrader_exe)
    return {
        "PATH": f"{REPO / 'testing' / 'fakes' / 'bin'}:{REPO / 'tools'}:/usr/bin:/bin",
        "VELBROOK_FAKE_LOG": str(tmp_path / "runs.log"),
        "VELBROOK_FIREWALL_FILE": str(tmp_path / "firewall-rules.json"),
        "VELBROOK_NINJATRADER_EXE": str(ninjatrader_exe),
    }, str(ninjatrader_exe)


def test_manual_ninjatrader_block_answers_the_full_status(service, tmp_path):
    exe = tmp_path / "Program Files" / "NinjaTrader 8" / "bin" / "NinjaTrader.exe"
    exe.parent.mkdir(parents=True)
    exe.write_text("stand-in")
    env, exe_named = recording_tools(tmp_path, exe)
    service.start_service(env=env)
    reply = ask(service, {"type": "apply_block", "targets": [{"kind": "ninja_trader", "exe_path": "ignored"}]})
    assert reply["type"] == "status"
    assert (reply["enforcing"], reply["lock_active"]) == (True, True)
    [group] = reply["brokers"]
    assert list(group) == ["group", "enforcing", "breach_locked", "breach_pending", "schedule_locked", "cloud_locked",
                           "release_at", "hosts_blocked", "firewall_blocked", "accounts_capped", "flatten_verified"]
    assert (group["group"], group["enforcing"], group["breach_locked"], group["firewall_blocked"]) == (
        "ninjatrader", True, True, True)
    assert isinstance(group["release_at"], int)
    runs = [json.loads(line) for line in (tmp_path / "runs.log").read_text().splitlines()]
    # The path with blanks is one argument.
    assert {"program": "netsh", "argv": ["advfirewall", "firewall", "add", "rule", "name=Velbrook-NinjaTrader",
                                         "dir=out", f"program={exe_named}", "action=block", "enable=yes"]} in runs
    rules = json.loads((tmp_path / "firewall-rules.json").read_text())
    assert [(rule["name"], rule["program"]) for rule in rules] == [("Velbrook-NinjaTrader", exe_named)]


def test_connect_oauth_stores_both_environments(service):
    service.start_service()
    reply = ask(service, {"type": "connect_oauth", "access_token": "opaque-token", "token": token(service)})
    assert reply["type"] == "feed"
    sessions = json.loads((service.data_dir / "session.json").read_text())
    keys = sorted(sessions)
    assert len(keys) == 2 and keys[0].endswith("/demo") and keys[1].endswith("/live")
    assert keys[0][: -len("/demo")] == keys[1][: -len("/live")]
    # Disconnecting one environment's login ends both.
    after = ask(service, {"type": "disconnect", "login": keys[1], "token": token(service)})
    assert after["type"] == "feed"
    assert json.loads((service.data_dir / "session.json").read_text()) == {}


def test_set_cloud_auth_refuses_an_origin_off_the_list(service):
    service.start_service()
    base = {"type": "set_cloud_auth", "jwt": access_token("u1"), "user_id": "u1", "device_id": "d", "token": token(service)}
    refused = ask(service, {**base, "api_base_url": "https://attacker.example/api/v1"})
    assert refused == {"type": "error", "message": "cloud base URL not allowed: https://attacker.example/api/v1"}
    refused = ask(service, {**base, "api_base_url": "https://api.velbrook.com/api/v1",
                            "protection_api_base_url": "http://api.velbrook.com/api/v1"})
    assert refused["type"] == "error"
    assert ask(service, {**base, "api_base_url": "https://api.velbrook.com/api/v1"})["type"] == "status"
    assert ask(service, {**base, "api_base_url": "http://127.0.0.1:4310/api/v1"})["type"] == "status"


@pytest.mark.parametrize("jwt, claimed, fault", [
    (access_token("user-B"), "user-A", "user_id user-A is not the user of the cloud access token"),
    ("opaque-token", "user-A", "cloud access token names no user"),
    ("opaque-token", "", "cloud access token names no user"),
    (access_token(""), "", "cloud access token names no user"),
])
def test_set_cloud_auth_takes_the_user_from_the_token(service, jwt, claimed, fault):
    service.start_service()
    auth = {"type": "set_cloud_auth", "api_base_url": "http://127.0.0.1:9/api/v1", "device_id": "d",
            "token": token(service)}
    assert ask(service, {**auth, "jwt": jwt, "user_id": claimed}) == {"type": "error", "message": f"bad request: {fault}"}
    assert ask(service, {**auth, "jwt": access_token("user-A"), "user_id": ""})["type"] == "status"


def user_state(daemon, user, key):
    """The user's member `key` in sync_state.json, or None while it is not there."""
    try:
        return json.loads((daemon.data_dir / "sync_state.json").read_text())["users"][user].get(key)
    except (FileNotFoundError, KeyError, json.JSONDecodeError):
        return None


def test_signed_in_rule_change_and_disconnect_leave_cloud_work_recorded(service):
    service.start_service()
    set_rules(service, {"active": True, "loss_limit": 300})
    auth = {"type": "set_cloud_auth", "api_base_url": "http://127.0.0.1:9/api/v1", "jwt": access_token("u1"), "user_id": "u1",
            "device_id": "d", "token": token(service)}
    assert ask(service, auth)["type"] == "status"
    # A looser limit is not taken here, and the cloud gets the rule set in force, not the one sent.
    sent = {"active": True, "loss_limit": 800}
    assert ask(service, {"type": "set_rules", "rules": sent, "token": token(service)})["type"] == "status"
    assert get_rules(service)["loss_limit"] == 300.0
    pushed = wait_until(lambda: user_state(service, "u1", "pending_rules_push"), timeout=10)
    assert pushed and (pushed["active"], pushed["loss_limit"]) == (True, 300.0), pushed

    ask(service, {"type": "connect_oauth", "access_token": "opaque-token", "token": token(service)})
    ask(service, {"type": "disconnect", "token": token(service)})

    def removed_environments():
        return sorted(login.rsplit("/", 1)[1] for login in user_state(service, "u1", "pending_deletes") or [])

    # Each login's removal is recorded on its own.
    assert wait_until(lambda: removed_environments() == ["demo", "live"], timeout=10), removed_environments()


def test_cloud_auth_for_another_user_is_logged_as_a_switch(service):
    proc = service.start_service()
    base = {"type": "set_cloud_auth", "api_base_url": "https://api.velbrook.com/api/v1", "device_id": "d",
            "token": token(service)}
    # The same user again, or no user id beside the same user's token: no switch; u1 -> u2 is one.
    for user, claimed in (("u1", "u1"), ("u1", "u1"), ("u1", ""), ("u2", "u2")):
        assert ask(service, {**base, "jwt": access_token(user), "user_id": claimed})["type"] == "status"
    assert ask(service, {"type": "clear_cloud_auth", "token": token(service)})["type"] == "status"
    switched = "[ipc] cloud auth switched users; previous user's state is no longer served"
    program_output.wait_for_log(proc, switched)
    assert service.stop(proc)[2].count(switched) == 1
    with sqlite3.connect(service.data_dir / "events.db") as db:
        rows = db.execute("SELECT detail FROM events WHERE kind = 'user_switch'").fetchall()
    assert rows == [("cloud auth replaced by a different account; prior user's data unserved, enforcement unchanged",)]
