"""The service run under the stand-in service manager, installation and the
guarded removal."""

import json
import stat
import subprocess
import time

import pytest

from conftest import BIN_DIR
from polling import wait_until
from stored_rules import store_rules

STANDIN_DESCRIPTOR = (
    "D:(A;;CCLCSWRPWPDTLOCRRC;;;SY)(A;;CCDCLCSWRPWPDTLOCRSDRCWDWO;;;BA)(A;;CCLCSWLOCRRC;;;IU)"
    "(A;;CCLCSWLOCRRC;;;SU)S:(AU;FA;CCDCLCSWRPWPDTLOCRSDRCWDWO;;;WD)"
)
REFUSAL = [
    "[daemon] enforcement removal refused: a lock is active.",
    "Your lock remains active until {}.",
    "Enforcement stays running until then; remove it once the lock lifts, or use an admin override.",
]


def sc(daemon, *args):
    return subprocess.run(["sc", *args], env=daemon.env(), capture_output=True, text=True, timeout=30)


def state_of(daemon):
    out = sc(daemon, "query", "Velbrook").stdout
    return next((line.split()[3] for line in out.splitlines() if "STATE" in line), None)


def recording_sc(daemon, tmp_path):
    """An sc first on PATH that logs each call and runs the real one."""
    bin_dir = tmp_path / "recording-bin"
    bin_dir.mkdir()
    log = tmp_path / "sc-calls.log"
    script = bin_dir / "sc"
    script.write_text(f'#!/bin/sh\necho "$@" >> "{log}"\nexec "{BIN_DIR / "sc"}" "$@"\n')
    script.chmod(0o755)
    return {"PATH": f"{bin_dir}:{daemon.env()['PATH']}"}, log


def test_service_mode_from_a_shell_fails_to_reach_the_dispatcher(daemon):
    result = daemon.run("--service")
    assert result.returncode == 0
    assert result.stderr == "[service] dispatcher failed: IO error in winapi call\n"


def test_install_control_stop_and_guarded_removal(daemon, tmp_path):
    extra, calls = recording_sc(daemon, tmp_path)
    staged = daemon.data_dir / "bin" / "velbrook-daemon.exe"
    try:
        first = daemon.run("--install", env=extra)
        assert first.returncode == 0, first.stderr
        assert first.stdout.splitlines() == [
            "[service] granted interactive-user start rights",
            "[service] started.",
            "[service] installed 'Velbrook'.",
        ]
        assert staged.read_bytes() == daemon.binary.read_bytes()
        registration = json.loads((tmp_path / "scm" / "Velbrook.json").read_text())
        assert registration["display_name"] == "Velbrook Enforcement"
        assert registration["description"] == "Enforces Velbrook trading rules (hosts-file + firewall blocks)."
        assert registration["binary_path"] == f"{staged} --service"
        assert (registration["start_type"], registration["error_control"]) == (2, 1)
        assert registration["failure_reset_period"] == 86400
        assert registration["failure_actions"] == [{"type": 1, "delay_ms": 5000}] * 3
        descriptor = registration["security_descriptor"]
        assert descriptor == STANDIN_DESCRIPTOR.replace("S:", "(A;;LCRP;;;IU)S:")
        assert wait_until(lambda: state_of(daemon) == "RUNNING", 10)

        # A new version stops the running service, replaces the program and
        # starts it again; the start right is not granted twice.
        calls.write_text("")
        second = daemon.run("--install", env=extra)
        assert (second.returncode, second.stderr) == (0, "")
        assert second.stdout.splitlines() == ["[service] started.", f"[service] updated existing 'Velbrook' -> {staged}"]
        assert calls.read_text().splitlines() == ["sdshow Velbrook"]
        assert wait_until(lambda: state_of(daemon) == "RUNNING", 10)

        # Run again from the staged program itself: nothing is copied or
        # stopped, so the start fails on the running service.
        from_staged = subprocess.run([str(staged), "--install"], env=daemon.env(), capture_output=True, text=True,
                                     timeout=30)
        assert from_staged.returncode == 0
        assert from_staged.stderr == (
            "[service] start after install failed (comes up on boot/app): IO error in winapi call\n"
        )
        assert from_staged.stdout == f"[service] updated existing 'Velbrook' -> {staged}\n"
        assert json.loads((tmp_path / "scm" / "Velbrook.json").read_text())["security_descriptor"].count(
            "(A;;LCRP;;;IU)"
        ) == 1

        user_control = sc(daemon, "control", "Velbrook", "200")
        assert (user_control.returncode, user_control.stdout.splitlines()[0]) == (
            120, "[SC] ControlService FAILED 120:"
        )
        assert sc(daemon, "control", "Velbrook", "4").returncode == 0  # interrogate
        assert state_of(daemon) == "RUNNING"

        assert sc(daemon, "stop", "Velbrook").returncode == 0
        assert wait_until(lambda: state_of(daemon) == "STOPPED", 10)
        # Once it has stopped, a further stop finds it not active (1062; the
        # exit status keeps the low byte).
        assert sc(daemon, "stop", "Velbrook").returncode == 1062 % 256

        # While a breach lock holds, neither removal form touches the service.
        # The lock is written with the service stopped: a running one owns
        # the file and saves its own state over it.
        release = int(time.time()) + 3600
        (daemon.data_dir / "state.json").write_text(json.dumps({"groups": {"tradovate": {"breach_release_at": release}}}))
        for option in ("--uninstall", "--remove-enforcement"):
            refused = daemon.run(option)
            assert refused.returncode == 2
            assert refused.stderr.splitlines()[0] == REFUSAL[0]
            assert refused.stderr.splitlines()[1].startswith("Your lock remains active until ")
            assert refused.stderr.splitlines()[2] == REFUSAL[2]
            assert state_of(daemon) == "STOPPED"
            assert staged.exists()
        (daemon.data_dir / "state.json").write_text("{}")

        removed = daemon.run("--uninstall")
        assert (removed.returncode, removed.stdout) == (0, "[service] uninstalled 'Velbrook'.\n")
        assert not staged.exists()
        again = daemon.run("--remove-enforcement")
        assert (again.returncode, again.stderr) == (1, "[daemon] uninstall failed: IO error in winapi call\n")
    finally:
        sc(daemon, "stop", "Velbrook")
        wait_until(lambda: state_of(daemon) in (None, "STOPPED"), 5)


@pytest.mark.parametrize("lock_file, lock, cleared", [
    ("state.json", lambda release: {"groups": {"tradovate": {"breach_release_at": release}}}, {}),
    ("cooldowns.json", lambda release: {"cooldowns": {"tradovate": release}}, {"cooldowns": {}}),
], ids=["breach", "cooldown"])
def test_removal_guard_reads_the_installed_services_lock_under_a_foreign_program_data(daemon, tmp_path, lock_file, lock,
                                                                                        cleared):
    foreign = tmp_path / "empty-program-data"
    foreign.mkdir()
    staged = daemon.data_dir / "bin" / "velbrook-daemon.exe"
    try:
        assert daemon.run("--install").returncode == 0
        assert wait_until(lambda: state_of(daemon) == "RUNNING", 10)
        # Stopped before the lock is written: a running service owns the file.
        assert sc(daemon, "stop", "Velbrook").returncode == 0
        assert wait_until(lambda: state_of(daemon) == "STOPPED", 10)
        release = int(time.time()) + 3600
        (daemon.data_dir / lock_file).write_text(json.dumps(lock(release)))
        for option in ("--uninstall", "--remove-enforcement", "--lock-status"):
            refused = daemon.run(option, env={"ProgramData": str(foreign)})
            assert refused.returncode == 2, (option, refused.stdout, refused.stderr)
        assert state_of(daemon) == "STOPPED"
        assert staged.exists()
        assert list(foreign.iterdir()) == []

        (daemon.data_dir / lock_file).write_text(json.dumps(cleared))
        removed = daemon.run("--uninstall", env={"ProgramData": str(foreign)})
        assert (removed.returncode, removed.stdout) == (0, "[service] uninstalled 'Velbrook'.\n")
        assert not staged.exists()
    finally:
        sc(daemon, "stop", "Velbrook")
        wait_until(lambda: state_of(daemon) in (None, "STOPPED"), 5)
        daemon.run("--uninstall")


def test_service_log_lines_go_to_a_file_in_the_data_directory(daemon):
    try:
        assert daemon.run("--install").returncode == 0
        # A service still starting takes no control yet: stop it once it runs.
        assert wait_until(lambda: state_of(daemon) == "RUNNING", 30)
        assert sc(daemon, "stop", "Velbrook").returncode == 0
        assert wait_until(lambda: state_of(daemon) == "STOPPED", 30)
        assert (daemon.data_dir / "service.log").exists()
    finally:
        daemon.run("--uninstall")


def test_what_is_moved_aside_takes_the_rules_of_the_folder_it_goes_into(daemon):
    """A file open to everyone, or a folder users may write in, keeps no rules
    of its own once moved aside: everything in the moved-aside folder, however
    deep, is the installation's, and only its owner may change it."""
    bin_dir = daemon.data_dir / "bin"
    try:
        assert daemon.run("--install").returncode == 0
        assert wait_until(lambda: state_of(daemon) == "RUNNING", 30)
        planted = {"open.dll": 0o666, "open": 0o777, "open/deeper": 0o777, "open/deeper/x.dll": 0o666,
                   "open/run.exe": 0o777}
        for name, mode in planted.items():
            path = bin_dir / name
            if name.endswith((".dll", ".exe")):
                path.write_text("planted\n")
            else:
                path.mkdir()
            path.chmod(mode)
        upgrade = daemon.run("--install")
        assert upgrade.returncode == 0, upgrade.stderr
        aside, = [p for p in daemon.data_dir.iterdir() if p.name.startswith("bin.moved-aside-")]
        modes = {name: stat.S_IMODE((aside / name).stat().st_mode) for name in planted}
        assert modes == {"open.dll": 0o644, "open": 0o755, "open/deeper": 0o755, "open/deeper/x.dll": 0o644,
                         "open/run.exe": 0o755}, modes
    finally:
        sc(daemon, "stop", "Velbrook")
        wait_until(lambda: state_of(daemon) in (None, "STOPPED"), 5)
        daemon.run("--uninstall")


def test_an_upgrade_moves_aside_whatever_else_bin_holds(daemon):
    """The loader looks in the program's folder first, so a library left in a
    kept bin would run in the service after every upgrade: the upgrade moves
    everything but the program into one folder beside bin, and says so."""
    bin_dir = daemon.data_dir / "bin"
    try:
        assert daemon.run("--install").returncode == 0
        assert wait_until(lambda: state_of(daemon) == "RUNNING", 30)
        (bin_dir / "libplanted.so").write_text("a library someone left\n")
        (bin_dir / "old").mkdir()
        (bin_dir / "old" / "libolder.so").write_text("an older installation's\n")
        upgrade = daemon.run("--install")
        assert upgrade.returncode == 0, upgrade.stderr
        assert sorted(p.name for p in bin_dir.iterdir()) == ["velbrook-daemon.exe"]
        aside = [p for p in daemon.data_dir.iterdir() if p.name.startswith("bin.moved-aside-")]
        assert len(aside) == 1, list(daemon.data_dir.iterdir())
        assert (aside[0] / "libplanted.so").read_text() == "a library someone left\n"
        assert (aside[0] / "old" / "libolder.so").read_text() == "an older installation's\n"
        said = upgrade.stdout.splitlines()
        for name in ("libplanted.so", "old"):
            line = f"[service] {bin_dir / name} was not written by the installation and was moved aside to {aside[0] / name}"
            assert line in said, upgrade.stdout
    finally:
        sc(daemon, "stop", "Velbrook")
        wait_until(lambda: state_of(daemon) in (None, "STOPPED"), 5)
        daemon.run("--uninstall")


def test_an_upgrade_keeps_users_to_the_copies_and_gives_the_new_service_its_rules(daemon):
    """An earlier build's data folder, whose records every account could read
    and whose rules lived in rules.db alone: the upgrade makes rules.json from
    the database, secures every record for the service alone, and gives
    users the copies of the lock records to read instead."""
    data = daemon.data_dir
    store_rules(data, {"active": True, "loss_limit": 500})
    (data / "state.json").write_text("{}")
    (data / "stateful.json").write_text('{"groups": {}, "accounts": {}}')
    for path in data.iterdir():
        path.chmod(0o644)
    try:
        upgrade = daemon.run("--install")
        assert upgrade.returncode == 0, upgrade.stderr
        assert wait_until(lambda: state_of(daemon) == "RUNNING", 30)
        assert json.loads((data / "rules.json").read_text())["rules"]["loss_limit"] == 500
        assert wait_until(lambda: (data / "ipc_token").exists(), 10)
        modes = {path.name: stat.S_IMODE(path.stat().st_mode) for path in data.iterdir() if path.is_file()}
        copies = {path.name: stat.S_IMODE(path.stat().st_mode) for path in (data / "public").iterdir()}
        for name in ("rules.db", "rules.json", "state.json", "stateful.json"):
            assert modes[name] == 0o600, (name, modes)
        # Users read the pipe's token and the device's identity, and the copies.
        assert {name for name, mode in modes.items() if mode & 0o044} == {"ipc_token", "device_id"}, modes
        assert "state.json" in copies and set(copies.values()) == {0o644}, copies
    finally:
        sc(daemon, "stop", "Velbrook")
        wait_until(lambda: state_of(daemon) in (None, "STOPPED"), 5)
        daemon.run("--uninstall")
