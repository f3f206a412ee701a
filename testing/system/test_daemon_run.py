"""The console run's start-up: stores created, event log pruned, stored
broker sessions migrated and resumed."""

import datetime
import json
import sqlite3

from conftest import Daemon
from polling import wait_until

BANNER = "[daemon] console mode — IPC on \\\\.\\pipe\\velbrook. Ctrl+C to stop.\n"


def run_console_until_banner(daemon):
    proc = daemon.start("--console")
    assert Daemon.read_line(proc) == BANNER
    return Daemon.stop(proc)


def event_kinds(data_dir):
    with sqlite3.connect(data_dir / "events.db") as db:
        return [row[0] for row in db.execute("SELECT kind FROM events")]


def table_columns(db_path, table):
    with sqlite3.connect(db_path) as db:
        return [row[1] for row in db.execute(f"PRAGMA table_info({table})")]


def test_empty_data_folder_gets_both_databases(daemon):
    code, out, err = run_console_until_banner(daemon)
    assert (code, out) == (0, "[daemon] shutting down.\n")
    assert table_columns(daemon.data_dir / "rules.db", "rule_config") == ["id", "json", "owner"]
    assert table_columns(daemon.data_dir / "events.db", "events") == ["id", "ts", "kind", "detail", "pnl", "rule_id"]


def test_event_rows_older_than_180_days_are_pruned(daemon):
    daemon.data_dir.mkdir(parents=True)
    now = datetime.datetime.now(datetime.timezone.utc)
    with sqlite3.connect(daemon.data_dir / "events.db") as db:
        db.executescript(
            "CREATE TABLE events (id INTEGER PRIMARY KEY AUTOINCREMENT, ts TEXT NOT NULL, kind TEXT NOT NULL,"
            " detail TEXT, pnl REAL, rule_id TEXT);"
        )
        for days, kind in ((181, "old"), (179, "kept")):
            ts = (now - datetime.timedelta(days=days)).strftime("%Y-%m-%dT%H:%M:%S+00:00")
            db.execute("INSERT INTO events (ts, kind) VALUES (?, ?)", (ts, kind))
    proc = daemon.start("--console")
    try:
        assert Daemon.read_line(proc) == BANNER
        # The prune runs after the banner, off the start-up path.
        assert wait_until(lambda: event_kinds(daemon.data_dir) == ["kept"], timeout=10), event_kinds(daemon.data_dir)
    finally:
        Daemon.stop(proc)


def password_session(login):
    creds = {"name": login, "password": f"pw-{login}", "app_id": "app", "app_version": "1.0", "cid": 7,
             "sec": f"sec-{login}", "device_id": "dev", "demo": False}
    return {"auth": {"kind": "password", "creds": creds, "broker": "tradovate"}, "origin": "confirmed",
            "owner_user_id": "user-1"}


def test_stored_sessions_under_old_keys_are_migrated_and_resumed(daemon):
    daemon.data_dir.mkdir(parents=True)
    sessions = {"alice": password_session("alice"), "bob": password_session("bob")}
    (daemon.data_dir / "session.json").write_text(json.dumps(sessions))
    code, _, err = run_console_until_banner(daemon)
    assert code == 0
    # The pipe server and the blocked-access detector start beside the resume.
    resume_lines = [line for line in err.splitlines() if not line.startswith(("[ipc] listening", "[attempts]"))]
    assert resume_lines == [
        "[session] migrated pre-split session keys to env-suffixed form",
        "[ipc] resuming persisted broker session",
        "[ipc] resuming persisted broker session",
    ]
    stored = json.loads((daemon.data_dir / "session.json").read_text())
    assert sorted(stored) == ["tradovate/alice", "tradovate/bob"]
    assert "pw-alice" not in (daemon.data_dir / "session.json").read_text()
