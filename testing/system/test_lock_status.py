"""`velbrook-daemon --lock-status`: answers from state.json, never writes."""

import json

from conftest import files_under

NOW = "2026-12-16 15:00:00"  # UTC: 10:00 AM ET
NOW_EPOCH = 1797433200
FIXED_TEXT = (
    "Your lock remains active until it clears on the trading clock "
    "(5 PM ET daily / Friday 5 PM ET weekly) or an admin override."
)


def write_state(daemon, text):
    daemon.data_dir.mkdir(parents=True, exist_ok=True)
    path = daemon.data_dir / "state.json"
    path.write_bytes(text.encode() if isinstance(text, str) else text)
    return path


def test_no_state_file_is_clear_and_creates_nothing(daemon):
    result = daemon.run("--lock-status", fake_time=NOW)
    assert (result.returncode, result.stdout) == (0, "clear\n")
    assert files_under(daemon.program_data) == []


def test_the_later_breach_release_is_named(daemon):
    groups = {
        "tradovate": {"breach_release_at": NOW_EPOCH + 3600},
        "ninjatrader": {"breach_release_at": NOW_EPOCH + 3 * 3600},
        "tradovate-demo": {"breach_release_at": NOW_EPOCH - 60},
    }
    write_state(daemon, json.dumps({"groups": groups}))
    result = daemon.run("--lock-status", fake_time=NOW)
    assert result.returncode == 2
    assert result.stdout == "locked\nYour lock remains active until Wed Dec 16 2026 1:00 PM ET.\n"


def test_cloud_lock_alone_gives_the_fixed_text(daemon):
    write_state(daemon, json.dumps({"cloud_locked": True, "cloud_until": "2026-12-17T00:00:00Z"}))
    result = daemon.run("--lock-status", fake_time=NOW)
    assert (result.returncode, result.stdout) == (2, f"locked\n{FIXED_TEXT}\n")


def test_expired_locks_are_clear(daemon):
    state = {"cloud_locked": True, "cloud_until": "2026-12-16T15:00:00Z",
             "groups": {"tradovate": {"breach_release_at": NOW_EPOCH, "pending_breach_release_at": NOW_EPOCH,
                                      "schedule_locked": True, "schedule_release_at": NOW_EPOCH}}}
    write_state(daemon, json.dumps(state))
    result = daemon.run("--lock-status", fake_time=NOW)
    assert (result.returncode, result.stdout) == (0, "clear\n")


def test_files_that_count_as_locked_are_left_untouched(daemon):
    cases = [
        b'{"groups": {"tradovate": {"schedule_locked": true}}}',  # a schedule lock without an end holds
        b'{"breach_locked":true}',  # legacy form, migrated in memory only
        b'{"cloud_locked": true, "cloud_locked": false}',  # corrupt: fails closed
        b'{"groups": {"tradovate": {"breach_release_at": "soon"}}}',  # corrupt
        b'{"cloud_until": "\xff"}',  # not UTF-8: fails closed
    ]
    for raw in cases:
        path = write_state(daemon, raw)
        before = files_under(daemon.program_data)
        result = daemon.run("--lock-status", fake_time=NOW)
        assert result.returncode == 2, raw
        assert result.stdout.startswith("locked\n"), raw
        assert path.read_bytes() == raw
        assert files_under(daemon.program_data) == before
        assert "CORRUPT" not in result.stderr


def test_an_earlier_unlock_beside_a_breach_still_reads_locked(daemon):
    # The owner's administrator unlock (v3) and breach release (v3) came
    # before the breach: neither lifts it.
    state = {
        "groups": {"tradovate": {"owner_user_id": "A", "breach_release_at": NOW_EPOCH + 3600,
                                 "breach_key": "daily_loss"}},
        "admin_unlock_versions": {"A": 3},
        "breach_release_version": 3,
    }
    raw = json.dumps(state).encode()
    path = write_state(daemon, raw)
    result = daemon.run("--lock-status", fake_time=NOW)
    assert (result.returncode, result.stdout.splitlines()[0]) == (2, "locked")
    assert path.read_bytes() == raw
