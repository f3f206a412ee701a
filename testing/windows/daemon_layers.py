#!/usr/bin/env python3
"""velbrook-daemon.exe under Wine and the machine's layers: at start the
blocked-access detector points the managed section of a scratch hosts file
(UTF-16 with a byte-order mark and CRLF, as an editor may leave it) at
itself, clearing the read-only attribute with attrib and flushing the DNS
cache with ipconfig; the network watch says once that it watches connection
owners only (Wine's statistics call would end the process).

Two runs:
- from a working folder holding planted attrib.exe, ipconfig.exe and
  netsh.exe (copies of the recording stand-ins), also first on PATH, and no
  tools folder: the system's own tools are run and the planted ones never are;
- with the test build's tools folder: the recording stand-ins there log the
  runs with their exact arguments, and clear the file's read-only attribute.

Usage: daemon_layers.py PATH/velbrook-daemon.exe PATH/tool-stand-ins
Runs in the prefix of scripts/wine-run ($WINEPREFIX when set). Exits 0 when
all holds, else prints what failed and exits 1.
"""
import json
import os
import shutil
import sys
import subprocess
import tempfile
import threading
import time

from daemon_console import START_LIMIT_S, daemon_command, environment, stop, wait_for_banner
from wine_test import run, windows_path

HEADER = "# Velbrook \u2014 DO NOT EDIT THIS SECTION"
DOMAINS = ["tradovate.com", "trader.tradovate.com"]
NETWATCH_LINE = "[netwatch] per-connection statistics unavailable; watching connection owners only"
PLANTED = ["attrib", "ipconfig", "netsh"]


def utf16_hosts():
    lines = ["127.0.0.1 localhost", HEADER] + [f"0.0.0.0 {d}" for d in DOMAINS] + ["# End Velbrook", ""]
    return b"\xff\xfe" + "\r\n".join(lines).encode("utf-16-le")


def pointed_hosts():
    """The file once the detector adopted the section: UTF-8, the section's
    hosts at 127.0.0.1, sorted."""
    entries = "".join(f"127.0.0.1 {d}\n" for d in sorted(DOMAINS))
    return f"127.0.0.1 localhost\n{HEADER}\n{entries}# End Velbrook\n".encode()


def pointed(hosts):
    with open(hosts, "rb") as f:
        return f.read() == pointed_hosts()


def run_daemon(exe, scratch, tools=None, plant_from=None):
    """Starts the daemon over a fresh scratch hosts file, from a working
    folder with the stand-ins of `plant_from` planted in it (and first on
    PATH), with `tools` as the tools folder; waits until the section points
    at the detector and stops it. Returns (output, recorded tool runs)."""
    program_data = os.path.join(scratch, "ProgramData")
    work = os.path.join(scratch, "work")
    os.makedirs(program_data)
    os.makedirs(work)
    hosts = os.path.join(scratch, "hosts")
    with open(hosts, "wb") as f:
        f.write(utf16_hosts())
    if tools:
        os.chmod(hosts, 0o444)  # read-only, as Wine shows a file nobody may write
    for name in PLANTED if plant_from else []:
        shutil.copy(os.path.join(plant_from, name + ".exe"), os.path.join(work, name + ".exe"))
    log = os.path.join(scratch, "runs.log")
    env = environment()
    env.pop("VELBROOK_TEST_TOOLS_DIR", None)
    env.update({
        "VELBROOK_HOSTS_FILE": windows_path(hosts),
        "VELBROOK_FIREWALL_FILE": windows_path(os.path.join(scratch, "rules.json")),
        "VELBROOK_FAKE_LOG": windows_path(log),
        "PATH": windows_path(work) + ";" + env.get("PATH", ""),
    })
    if tools:
        env["VELBROOK_TEST_TOOLS_DIR"] = windows_path(tools)
    process = subprocess.Popen(daemon_command(exe, program_data, "--console"), stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, text=True, env=env, cwd=work,
                               start_new_session=True)
    output = []

    def read_output():
        for line in process.stdout:
            output.append(line)

    reader = threading.Thread(target=read_output, daemon=True)
    try:
        output.extend(wait_for_banner(process))
        reader.start()
        deadline = time.monotonic() + START_LIMIT_S
        while time.monotonic() < deadline and not (pointed(hosts) and NETWATCH_LINE in "".join(output)):
            time.sleep(0.2)
    finally:
        stop(process)
    if reader.is_alive():
        reader.join(timeout=30)
    output = "".join(output)
    with open(hosts, "rb") as f:
        written = f.read()
    assert written == pointed_hosts(), f"the hosts file reads {written!r}; output:\n{output}"
    recorded = []
    if os.path.exists(log):
        with open(log, encoding="utf-8") as f:
            recorded = [json.loads(line) for line in f if line.strip()]
    return output, recorded


def main():
    exe, stand_ins = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory(prefix="vb-wine-layers-") as scratch:
        output, planted = run_daemon(exe, scratch, plant_from=stand_ins)
        assert planted == [], f"planted tools ran: {planted}"
        assert output.count(NETWATCH_LINE) == 1, f"the network watch line is not there once:\n{output}"
    with tempfile.TemporaryDirectory(prefix="vb-wine-layers-") as scratch:
        _, runs = run_daemon(exe, scratch, tools=stand_ins)
        hosts = windows_path(os.path.join(scratch, "hosts"))
        # The elevation test's `net session` may run before the stop or not:
        # not this test's subject.
        recorded = [r for r in runs if r["program"] != "net"]
        assert recorded == [{"program": "attrib", "argv": ["-R", hosts]},
                            {"program": "ipconfig", "argv": ["/flushdns"]}], recorded
    print("hosts section, tools folder and network watch: ok")


if __name__ == "__main__":
    run(main)
