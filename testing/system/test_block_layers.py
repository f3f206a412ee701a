"""The machine's block layers through the service run under the stand-in
service manager: start-up cleanup of stale layers, the NinjaTrader rule of a
locked group, and the tamper repair of a rule deleted by hand. Recording
stand-ins for netsh, attrib and ipconfig come first on PATH."""

import json
import sqlite3
import subprocess
import time

import pytest

from conftest import REPO
from polling import wait_until

HEADER = "# Velbrook \u2014 DO NOT EDIT THIS SECTION"
RULE = "Velbrook-NinjaTrader"


class Machine:
    """The fakes' files for one test: firewall rules, recorded runs, a NinjaTrader stand-in."""

    def __init__(self, daemon, tmp_path):
        self.daemon = daemon
        self.rules_file = tmp_path / "firewall-rules.json"
        self.log = tmp_path / "runs.log"
        self.exe = tmp_path / "Program Files" / "NinjaTrader 8" / "bin" / "NinjaTrader.exe"
        self.exe.parent.mkdir(parents=True)
        self.exe.write_bytes(b"")
        self.hosts = daemon.program_data.parent / "hosts"
        self.extra = {
            "PATH": f"{REPO / 'testing' / 'fakes' / 'bin'}:{daemon.env()['PATH']}",
            "VELBROOK_FIREWALL_FILE": str(self.rules_file),
            "VELBROOK_FAKE_LOG": str(self.log),
            "VELBROOK_NINJATRADER_EXE": str(self.exe),
        }

    def runs(self):
        if not self.log.exists():
            return []
        return [json.loads(line) for line in self.log.read_text().splitlines()]

    def netsh_argv(self):
        return [run["argv"] for run in self.runs() if run["program"] == "netsh"]

    def rules(self):
        return json.loads(self.rules_file.read_text()) if self.rules_file.exists() else []

    def netsh(self, *args):
        """The firewall stand-in run directly (not recorded)."""
        env = {**self.daemon.env(), **self.extra}
        return subprocess.run([str(REPO / "tools" / "netsh"), *args], env=env, capture_output=True, text=True,
                              timeout=10)

    def sc(self, *args):
        return subprocess.run(["sc", *args], env=self.daemon.env(), capture_output=True, text=True, timeout=30)

    def state(self):
        out = self.sc("query", "Velbrook").stdout
        return next((line.split()[3] for line in out.splitlines() if "STATE" in line), None)

    def events(self):
        db = self.daemon.data_dir / "events.db"
        if not db.exists():
            return []
        with sqlite3.connect(db) as conn:
            return conn.execute("SELECT kind, detail FROM events ORDER BY id").fetchall()


@pytest.fixture
def machine(daemon, tmp_path):
    m = Machine(daemon, tmp_path)
    yield m
    m.sc("stop", "Velbrook")
    wait_until(lambda: m.state() in (None, "STOPPED"), 10)
    (daemon.data_dir / "state.json").write_text("{}")
    daemon.run("--uninstall")


def start_service(daemon, machine):
    installed = daemon.run("--install", env=machine.extra)
    assert installed.returncode == 0, installed.stderr
    assert wait_until(lambda: machine.state() == "RUNNING", 10)


def delete_argv(name):
    return ["advfirewall", "firewall", "delete", "rule", f"name={name}"]


def test_startup_cleanup_deletes_both_rules_and_rewrites_the_hosts_section(daemon, machine):
    machine.hosts.write_bytes(
        (
            "127.0.0.1 localhost\r\n::1 localhost ip6-localhost\r\n"
            f"{HEADER}\r\n0.0.0.0 webull.com\r\n0.0.0.0 tradovate.com\r\n# 0.0.0.0 robinhood.com\r\n"
            "# End Velbrook\r\n10.0.0.5 nas # mine\r\n\r\n"
        ).encode()
    )
    start_service(daemon, machine)
    assert wait_until(lambda: delete_argv(RULE) in machine.netsh_argv(), 20), machine.runs()

    argv = machine.netsh_argv()
    assert delete_argv("Velbrook-Tradovate") in argv
    assert argv.index(delete_argv("Velbrook-Tradovate")) < argv.index(delete_argv(RULE))
    assert not any(a[2] == "add" for a in argv)
    # The section keeps the broker domain the earlier run listed (pointed at the
    # blocked-access detector), drops the Tradovate and commented-out lines and
    # follows the user's lines, which now end with LF only.
    assert machine.hosts.read_bytes().decode() == (
        "127.0.0.1 localhost\n::1 localhost ip6-localhost\n10.0.0.5 nas # mine\n"
        f"{HEADER}\n127.0.0.1 webull.com\n# End Velbrook\n"
    )
    assert {"program": "ipconfig", "argv": ["/flushdns"]} in machine.runs()
    assert {"program": "attrib", "argv": ["-R", str(machine.hosts)]} in machine.runs()


def test_locked_ninjatrader_group_gets_its_rule_and_a_deleted_rule_comes_back(daemon, machine):
    machine.hosts.write_text("127.0.0.1 localhost\n")
    daemon.data_dir.mkdir(parents=True)
    release = int(time.time()) + 3600
    (daemon.data_dir / "state.json").write_text(
        json.dumps({"groups": {"ninjatrader": {"breach_release_at": release, "breach_key": "daily_loss"}}})
    )
    start_service(daemon, machine)
    add = ["advfirewall", "firewall", "add", "rule", f"name={RULE}", "dir=out", f"program={machine.exe}",
           "action=block", "enable=yes"]
    assert wait_until(lambda: add in machine.netsh_argv(), 20), machine.runs()
    def group():
        return json.loads((daemon.data_dir / "state.json").read_text())["groups"]["ninjatrader"]

    assert wait_until(lambda: group().get("ninja_blocked"), 10)
    assert group()["ninja_path"] == str(machine.exe)
    assert [r["program"] for r in machine.rules()] == [str(machine.exe)]
    # The start-up cleanup leaves a needed rule alone: the one delete before the
    # add is the add's own replace of a same-named rule.
    argv = machine.netsh_argv()
    assert argv[: argv.index(add)].count(delete_argv(RULE)) == 1

    assert machine.netsh("advfirewall", "firewall", "delete", "rule", f"name={RULE}").returncode == 0
    assert machine.rules() == []
    assert wait_until(lambda: machine.rules() != [], 35), "the tamper repair re-adds the rule"
    assert [r["name"] for r in machine.rules()] == [RULE]
    assert wait_until(lambda: machine.events() != [], 10)
    assert machine.events() == [("tamper_repaired", "ninjatrader: managed block layer was missing and has been re-applied")]
