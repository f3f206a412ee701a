#!/usr/bin/env python3
"""The tamper repair of velbrook-daemon.exe run as a service by Wine's service
manager, in a scratch prefix of its own:

1. a NinjaTrader group locked before the install gets its firewall rule from
   the service: the recording netsh is run with the exact arguments;
2. the rule deleted by hand comes back within one repair pass (30 s), with the
   same arguments, and the service logs one tamper_repaired event.

The manager builds its services' environment once, when the session starts,
from the system environment in the registry. So the test build's settings (the
recording stand-ins' folder, their rules file and log, the NinjaTrader
program, a scratch hosts file) are put there while the prefix is set up, before
the session whose manager starts the service.

Usage: tamper_repair_under_wine.py PATH/velbrook-daemon.exe PATH/tool-stand-ins
Exits 0 when all holds, else prints what failed and exits 1.
"""
import json
import os
import sqlite3
import sys

from scratch_prefix import DATA_DIR, STEP_LIMIT_S, Prefix
from wine_test import run, wait_for, windows_path

SERVICE = "Velbrook"
RULE = "Velbrook-NinjaTrader"
TEST_DIR = "C:\\tests"
NINJATRADER = TEST_DIR + "\\NinjaTrader 8\\bin\\NinjaTrader.exe"
ADD = ["advfirewall", "firewall", "add", "rule", f"name={RULE}", "dir=out", f"program={NINJATRADER}",
       "action=block", "enable=yes"]
RULES = [{"name": RULE, "dir": "out", "program": NINJATRADER, "action": "block", "enable": "yes"}]
REPAIRED = ("tamper_repaired", "ninjatrader: managed block layer was missing and has been re-applied")
REPAIR_PERIOD_S = 30
# One pass and its netsh runs on a loaded machine; a second pass would come
# only at 60 s.
REPAIR_LIMIT_S = REPAIR_PERIOD_S + 15


class Machine:
    """The prefix's side of the test: the recording netsh's rules and runs,
    the service's files."""

    def __init__(self, prefix):
        self.prefix = prefix

    def read(self, path):
        with open(self.prefix.unix(path), encoding="utf-8", errors="replace") as file:
            return file.read()

    def rules(self):
        path = TEST_DIR + "\\rules.json"
        return json.loads(self.read(path)) if os.path.exists(self.prefix.unix(path)) else []

    def netsh_runs(self):
        """The arguments of each recorded netsh run, in order; a line still
        being written is left for the next look."""
        path = TEST_DIR + "\\runs.log"
        if not os.path.exists(self.prefix.unix(path)):
            return []
        complete = self.read(path).rpartition("\n")[0]
        runs = [json.loads(line) for line in complete.splitlines() if line.strip()]
        return [run["argv"] for run in runs if run["program"] == "netsh"]

    def service_log(self):
        path = DATA_DIR + "\\service.log"
        return self.read(path) if os.path.exists(self.prefix.unix(path)) else "(no service log)"

    def repaired_events(self):
        """The service's tamper_repaired events; read once it is stopped."""
        with sqlite3.connect(self.prefix.unix(DATA_DIR + "\\events.db")) as db:
            rows = db.execute("SELECT kind, detail FROM events WHERE kind = 'tamper_repaired' ORDER BY id").fetchall()
        return [tuple(row) for row in rows]


def prepare(prefix):
    """The NinjaTrader program, a scratch hosts file and the lock the service
    finds when it first starts."""
    prefix.place_empty_program(NINJATRADER)
    with open(prefix.unix(TEST_DIR + "\\hosts"), "wb") as hosts:
        hosts.write(b"127.0.0.1 localhost\r\n")
    prefix.lock_group("ninjatrader", "daily_loss")


def main():
    exe, stand_ins = sys.argv[1], sys.argv[2]
    prefix = Prefix("vb-wine-repair-", {
        "VELBROOK_TEST_TOOLS_DIR": windows_path(stand_ins),
        "VELBROOK_FIREWALL_FILE": TEST_DIR + "\\rules.json",
        "VELBROOK_FAKE_LOG": TEST_DIR + "\\runs.log",
        "VELBROOK_HOSTS_FILE": TEST_DIR + "\\hosts",
        "VELBROOK_NINJATRADER_EXE": NINJATRADER,
    })
    machine = Machine(prefix)
    try:
        prepare(prefix)
        installed = prefix.run(windows_path(exe), "--install")
        assert installed.returncode == 0, f"install exit {installed.returncode}: {installed.stdout}{installed.stderr}"
        # Only the service applies block layers: a rule added through the
        # stand-in shows that the settings reached it.
        try:
            wait_for("the service's rule through the recording netsh",
                     lambda: ADD in machine.netsh_runs() and machine.rules() == RULES, STEP_LIMIT_S)
        except AssertionError as failure:
            raise AssertionError(f"{failure}\nnetsh runs: {machine.netsh_runs()}\n"
                                 f"service log:\n{machine.service_log()}") from None

        # Deleted by hand with the stand-in, which records its run too.
        before = len(machine.netsh_runs())
        deleted = prefix.run(windows_path(os.path.join(stand_ins, "netsh.exe")),
                             "advfirewall", "firewall", "delete", "rule", f"name={RULE}")
        assert deleted.returncode == 0 and machine.rules() == [], f"the delete by hand: {deleted.stdout}"
        wait_for("the rule back within one repair pass",
                 lambda: ADD in machine.netsh_runs()[before:] and machine.rules() == RULES, REPAIR_LIMIT_S)

        assert prefix.run("sc", "stop", SERVICE).returncode == 0, "the service did not take the stop control"
        wait_for("the service stopped", lambda: prefix.service_state(SERVICE) == "STOPPED", STEP_LIMIT_S)
        assert machine.repaired_events() == [REPAIRED], machine.repaired_events()

        # The lock taken out while the service is stopped, so that it may go.
        prefix.remove_locks()
        removed = prefix.run(windows_path(exe), "--uninstall")
        assert removed.returncode == 0, f"uninstall exit {removed.returncode}: {removed.stdout}{removed.stderr}"
    finally:
        prefix.close()
    print("the service's NinjaTrader rule, deleted by hand, came back in one repair pass: ok")


if __name__ == "__main__":
    run(main)
