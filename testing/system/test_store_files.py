"""The service's own files against what another local account may have put
in the data folder first: links and files at the stores' paths and at the
temporary names they were once written through, and a folder others may
write in."""

import json
import os
import stat

import pytest

from broker import FakeBroker
from conftest import Daemon
from pipe_client import PipeClient, wait_for_pipe
from polling import wait_until
from test_feed_poller import START, script_session, store_password_session
from test_schedule import store_rules

# Every store the service keeps in its data folder, with the name it was
# once written through.
JSON_STORES = ["state.json", "session.json", "account_cache.json", "cooldowns.json", "stateful.json",
               "sync_state.json", "broker_lock_tradovate_alice.json", "ipc_token", "device_id", "rules.json"]
# The stores other accounts may read: the pipe's token and the device's
# identity. No other account may open the rest, and so hold one open.
USERS_READ = {"ipc_token", "device_id"}
NOBODY = 65534
AS_ROOT = os.geteuid() == 0


def old_temporary(name):
    stem, dot, _ = name.rpartition(".")
    return f"{stem}.tmp" if dot else f"{name}.tmp"


def entry(path):
    info = os.lstat(path)
    return stat.S_IFMT(info.st_mode), stat.S_IMODE(info.st_mode), info.st_uid


def plant(data_dir, outside, name, content="outside\n"):
    """A link at the store's path to a file outside, and an open file of
    another account at its old temporary name."""
    target = outside / name
    target.write_text(content)
    (data_dir / name).symlink_to(target)
    temporary = data_dir / old_temporary(name)
    temporary.write_text("planted\n")
    temporary.chmod(0o666)
    if AS_ROOT:
        os.chown(temporary, NOBODY, NOBODY)


def written_text(path):
    """The file's text once the service has written it (not a link)."""
    try:
        return "" if path.is_symlink() else path.read_text()
    except OSError:
        return ""


@pytest.fixture
def broker():
    with FakeBroker() as fake:
        yield fake


def test_planted_links_and_temporary_files_neither_redirect_a_store_nor_give_it_away(daemon, broker, tmp_path):
    data_dir = daemon.data_dir
    outside = tmp_path / "outside"
    outside.mkdir()
    # The stored session sits outside, behind a planted link: it is read,
    # and a write replaces the link instead of going through it.
    staging = tmp_path / "staging"
    store_password_session(staging, "alice")
    session_text = (staging / "session.json").read_text()
    store_rules(data_dir, {"active": True, "loss_limit": 500})
    for name in JSON_STORES:
        plant(data_dir, outside, name, session_text if name == "session.json" else "outside\n")
    plant(data_dir, outside, "events.db")
    script_session(broker, -500, [{"json": []}])

    proc = daemon.start("--console", fake_time=START,
                        env={"VELBROOK_TEST_BROKER_URL": broker.url, "VELBROOK_TEST_POLL_SECONDS": "1"})
    try:
        wait_for_pipe(data_dir, timeout=30)
        assert wait_until(lambda: "daily_loss" in written_text(data_dir / "state.json"), 30), "no breach lock"
        assert wait_until(lambda: not (data_dir / "account_cache.json").is_symlink(), 10), "no account cache written"
    finally:
        Daemon.stop(proc)

    for name in JSON_STORES + ["events.db"]:
        expected = session_text if name == "session.json" else "outside\n"
        assert (outside / name).read_text() == expected, f"{name}: written through the link"
        assert (data_dir / old_temporary(name)).read_text() == "planted\n", name
        if AS_ROOT:
            assert os.lstat(data_dir / old_temporary(name)).st_uid == NOBODY, name
    written = [name for name in JSON_STORES if not (data_dir / name).is_symlink()]
    assert {"state.json", "ipc_token", "account_cache.json", "device_id", "rules.json"} <= set(written)
    for name in written:
        kind, mode, owner = entry(data_dir / name)
        assert (kind, owner) == (stat.S_IFREG, os.geteuid()), name
        assert mode == (0o644 if name in USERS_READ else 0o600), name
    # Nothing is left behind under the temporary names the writes use now.
    assert not [p.name for p in data_dir.iterdir() if p.name.startswith(".")]


def test_a_planted_rules_database_link_is_refused_not_followed(daemon, tmp_path):
    outside = tmp_path / "outside.db"
    outside.write_bytes(b"not a database of the service's\n")
    daemon.data_dir.mkdir(parents=True)
    (daemon.data_dir / "rules.db").symlink_to(outside)
    proc = daemon.start("--console")
    try:
        wait_for_pipe(daemon.data_dir, timeout=30)
        token = (daemon.data_dir / "ipc_token").read_text()
        with PipeClient(daemon.data_dir) as client:
            request = {"type": "set_rules", "rules": {"active": True, "loss_limit": 100}, "token": token}
            reply = json.loads(client.request(json.dumps(request).encode()))
        assert reply["type"] == "error"
    finally:
        Daemon.stop(proc)
    assert outside.read_bytes() == b"not a database of the service's\n"
    assert (daemon.data_dir / "rules.db").is_symlink()


@pytest.mark.parametrize("owner_is_nobody", [False, True] if AS_ROOT else [False], ids=lambda n: "nobody's" if n else "own")
def test_a_data_folder_others_may_write_in_is_refused_at_start_and_left_as_it_was(daemon, owner_is_nobody):
    """Its maker may hold it open with the rights it had: the run refuses it
    rather than secure it in place, and writes nothing there."""
    data_dir = daemon.data_dir
    data_dir.mkdir(parents=True)
    data_dir.chmod(0o777)
    if owner_is_nobody:
        os.chown(data_dir, NOBODY, NOBODY)
    result = daemon.run("--console", timeout=30)
    assert result.returncode == 1, (result.stdout, result.stderr)
    assert result.stderr == (
        f"[daemon] data folder {data_dir} was not made by the installation and may be changed by other accounts; "
        "it is not used. Install Velbrook again as an administrator: the installation moves it aside.\n"
    )
    assert stat.S_IMODE(os.stat(data_dir).st_mode) == 0o777
    assert os.stat(data_dir).st_uid == (NOBODY if owner_is_nobody else os.geteuid())
    assert list(data_dir.iterdir()) == []


def test_a_new_data_folder_admits_no_other_writer_whatever_the_umask(daemon):
    previous = os.umask(0)
    try:
        proc = daemon.start("--console")
    finally:
        os.umask(previous)
    try:
        wait_for_pipe(daemon.data_dir, timeout=30)
    finally:
        _, _, err = Daemon.stop(proc)
    assert "[daemon] data folder" not in err
    assert stat.S_IMODE(os.stat(daemon.data_dir).st_mode) == 0o755
    assert stat.S_IMODE(os.stat(daemon.data_dir / "ipc_token").st_mode) == 0o644
