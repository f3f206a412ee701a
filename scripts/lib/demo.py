"""The whole product on this computer, for a person to try: the fake cloud with
the demo account, the fake broker with one Tradovate account, the service in a
console run and the desktop window, all on 127.0.0.1, with the test-hook build
(build/dev). Started by scripts/demo after it has built; Ctrl+C ends every
process it started, each by its own id.

    demo.py [folder]

Each run starts from an empty folder, run/demo (emptied first) or a folder
named that does not exist yet, and keeps everything there: the service's data
folder, the stand-in machine files (hosts file, firewall rules, service
manager, machine key), the window's data folder, credentials and downloads, and
the logs.
"""

import contextlib
import json
import os
import pathlib
import shutil
import signal
import subprocess
import sys
import time

REPO = pathlib.Path(__file__).resolve().parents[2]
BIN_DIR = REPO / "build" / "dev" / "bin"
DEFAULT_FOLDER = REPO / "run" / "demo"
DEMO = pathlib.Path(sys.argv[1]).resolve() if len(sys.argv) > 1 else DEFAULT_FOLDER
sys.path[:0] = [str(REPO / "testing" / "fakes" / "broker"), str(REPO / "testing" / "fakes" / "cloud"),
                str(pathlib.Path(__file__).parent)]

from broker import FakeBroker  # noqa: E402
from cloud import FakeCloud  # noqa: E402
from demo_trades import (LOSS, LOSS_CONTRACT_ID, LOSS_ENTRY_PRICE, LOSS_QUANTITY, SESSIONS, SYMBOL,  # noqa: E402
                         all_time_figures, closed_trades, loss_exit_price, losing_fills)

# The front end's fake cloud knows this one user.
SIGN_IN = ("trader@example.com", "correct-horse")
ACCOUNT = {"id": 7, "name": "A7"}
LOSS_LIMIT = 500
# The broker's fills report, as a CSV table with no rows.
NO_FILLS_REPORT = "_contractId,_timestamp,B/S,_qty,_price\n"

# The shell hands addresses to the browser through xdg-open; here none is
# opened (the fake cloud finishes the broker's sign-in by itself) and the
# address is only noted.
BROWSER_STAND_IN = """#!/bin/sh
printf '%s\\n' "$1" >> "$VELBROOK_DEMO_BROWSER_LOG"
"""


def cash_balance(realized):
    return {"json": {"realizedPnL": realized, "openPnL": 0, "totalCashValue": 10000 + realized}}


def script_broker(broker):
    """One flat Tradovate account on the broker's demo environment, where the
    app's sign-in connects; the live environment answers with no account."""
    for base in ("demo", "live"):
        broker.route(base, "GET", "/fill/list", {"json": []})
        broker.route(base, "GET", "/position/list", {"json": []})
        broker.route(f"{base}-report", "POST", "/reports/requestReport", {"json": {"data": NO_FILLS_REPORT}})
    broker.route("demo", "GET", "/account/list", {"json": [ACCOUNT]})
    broker.route("live", "GET", "/account/list", {"json": []})
    broker.route("demo", "POST", "/cashBalance/getcashbalancesnapshot", cash_balance(0))
    broker.route("demo", "GET", "/order/list", {"json": []}, query=f"accountId={ACCOUNT['id']}")


def script_cloud(cloud):
    """The broker sign-in through the cloud, done once the page has asked for
    the token twice; a release endpoint with nothing newer, so that the
    window shows after its start-up update without asking the real one; and
    the account's closed trades of the weekdays before today, from which the
    cloud's pages make their figures, with the all-time figures they add up to."""
    cloud.route("GET", "/api/v1/auth/tradovate/login",
                {"json": {"state": "demo-sign-in", "authorize_url": "https://trader.tradovate.com/oauth?state=demo-sign-in"}})
    cloud.route("GET", "/api/v1/auth/tradovate/token",
                {"status": 202, "body": ""}, {"json": {"access_token": "DEMO-TRADOVATE-ACCESS", "expires_in": 4800}})
    cloud.route("GET", "/latest.json", {"status": 204, "body": ""})
    trades = closed_trades(ACCOUNT["name"])
    cloud.web("POST", "/state", {"trades": trades, "community": {
        "profile": {"displayName": "Test Trader", "handle": "trader"}, "metrics": all_time_figures(trades)}})


def loss_command(broker, now=None):
    """The shell command that makes the fake broker report the losing trade:
    its two fills (bought and sold a minute apart, the sale at `now`, when the
    guide is printed), its contract's name and its realised loss, all in one
    step, as the broker shows a close."""
    routes = [
        {"base": "demo", "method": "GET", "path": "/fill/list", "answers": [{"json": losing_fills(ACCOUNT["id"], now)}]},
        {"base": "demo", "method": "GET", "path": "/contract/item", "query": f"id={LOSS_CONTRACT_ID}",
         "answers": [{"json": {"id": LOSS_CONTRACT_ID, "name": SYMBOL}}]},
        {"base": "demo", "method": "POST", "path": "/cashBalance/getcashbalancesnapshot", "answers": [cash_balance(LOSS)]},
    ]
    return f"curl -s --noproxy '*' -X POST {broker.url}/_control/route -d '{json.dumps(routes)}'"


def machine_env():
    """The stand-ins for machine-wide things, all under run/demo."""
    return {
        "ProgramData": str(DEMO),
        "PATH": f"{BIN_DIR}:{REPO / 'tools'}:{os.environ.get('PATH', '/usr/bin:/bin')}",
        "VELBROOK_SCM_DIR": str(DEMO / "scm"),
    }


def service_env(broker):
    return {
        **os.environ,
        **machine_env(),
        "VELBROOK_HOSTS_FILE": str(DEMO / "hosts"),
        "VELBROOK_FIREWALL_FILE": str(DEMO / "firewall.json"),
        "VELBROOK_MACHINE_KEY_FILE": str(DEMO / "machine.key"),
        # The blocked-access detector takes free loopback ports, never 443 or 80.
        "VELBROOK_ATTEMPT_HTTPS_PORT": "0",
        "VELBROOK_ATTEMPT_HTTP_PORT": "0",
        "VELBROOK_TEST_BROKER_URL": broker.url,
        # A loss shows within seconds, not after the minute-long quiet poll.
        "VELBROOK_TEST_POLL_SECONDS": "2",
        "VELBROOK_TEST_CLOUD_SECONDS": "5",
    }


def window_env(cloud):
    env = {**os.environ, **machine_env()}
    env.update({
        "PATH": f"{DEMO / 'bin'}:{env['PATH']}",
        "LOCALAPPDATA": str(DEMO / "LocalAppData"),
        "VELBROOK_CREDENTIAL_DIR": str(DEMO / "credentials"),
        "VELBROOK_DOWNLOADS_DIR": str(DEMO / "Downloads"),
        "VELBROOK_DEMO_BROWSER_LOG": str(DEMO / "browser.log"),
        "VELBROOK_TEST_CLOUD_ORIGIN": cloud.url,
        "VELBROOK_TEST_UPDATE_ENDPOINT": f"{cloud.url}/latest.json",
        "VELBROOK_TEST_PROTECTION_ORIGIN": cloud.url,
    })
    return env


def fresh_folder():
    """False when a folder named on the command line exists already."""
    if DEMO == DEFAULT_FOLDER:
        shutil.rmtree(DEMO, ignore_errors=True)
    try:
        DEMO.mkdir(parents=True)
    except FileExistsError:
        return False
    (DEMO / "bin").mkdir()
    (DEMO / "hosts").write_text("127.0.0.1 localhost\n")
    browser = DEMO / "bin" / "xdg-open"
    browser.write_text(BROWSER_STAND_IN)
    browser.chmod(0o755)
    return True


@contextlib.contextmanager
def started(command, env, log_name):
    """Runs `command` in a session of its own, its output in run/demo/<log_name>,
    and at the end stops it and what it started by the session's id: Ctrl+C at
    the terminal reaches this script alone, which ends them in turn."""
    with open(DEMO / log_name, "w") as log:
        proc = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                                start_new_session=True)
    try:
        yield proc
    finally:
        stop(proc)


def stop(proc):
    """SIGINT (the console run's Ctrl+C) to the process, then, after 10 s at
    most, SIGKILL to whatever is left of its session's process group."""
    if proc.poll() is None:
        proc.send_signal(signal.SIGINT)
        try:
            proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            pass
    with contextlib.suppress(ProcessLookupError):
        os.killpg(proc.pid, signal.SIGKILL)
    proc.wait()


@contextlib.contextmanager
def quiet_at_ctrl_c():
    """The Python fake servers started in here ignore the terminal's Ctrl+C (an
    ignored signal stays ignored in the programs a process starts), so that
    they print no trace and answer until this script ends them. (Node resets
    its signals at start, so the front end's fake ends at once, harmlessly.)"""
    previous = signal.signal(signal.SIGINT, signal.SIG_IGN)
    try:
        yield
    finally:
        signal.signal(signal.SIGINT, previous)


def wait_for_service(proc, timeout=60):
    """True once the service's pipe and token are there; False when it ended first or took too long."""
    data = DEMO / "Velbrook"
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if proc.poll() is not None:
            return False
        if (data / "velbrook.sock").exists() and (data / "ipc_token").exists():
            return True
        time.sleep(0.2)
    return False


def guide(cloud, broker):
    email, password = SIGN_IN
    trade_count = sum(len(session) for session in SESSIONS)
    rel = DEMO.relative_to(REPO) if DEMO.is_relative_to(REPO) else DEMO
    return f"""
[demo] Velbrook is running on 127.0.0.1 against fakes:
  fake cloud   {cloud.url}
  fake broker  {broker.url} (one Tradovate account, {ACCOUNT['name']}, flat, nothing realised)
  service      velbrook-daemon --console, data folder {rel}/Velbrook, log {rel}/service.log
  window       Velbrook, log {rel}/app.log

Sign in with  {email}  /  {password}

What to try:
  1. Sign in on the window's sign-in page.
  2. Brokers (in the side bar): type Tradovate into Search, or choose the Futures tab, and
     click the Tradovate row of the table; then "Sign in with Tradovate". No browser opens: the
     fake cloud finishes the sign-in ({rel}/browser.log notes the address), account {ACCOUNT['name']}
     connects and the app leads on to its set-up steps.
  3. The set-up steps: the history is ready at once (the account's {trade_count} closed trades of its
     last {len(SESSIONS)} sessions, too few to learn from) and a starting plan is made (a daily loss
     of ${LOSS_LIMIT} and 6 trades): Next, "Continue to Rules", "Turn on my plan", "Approve & enable",
     and back in the set-up steps Next and "Go to dashboard".
  4. Make the fake broker report a losing trade on {ACCOUNT['name']}: {LOSS_QUANTITY} {SYMBOL} bought at {LOSS_ENTRY_PRICE:g} and
     sold at {loss_exit_price():g} a minute later, a realised loss of ${-LOSS}:

     {loss_command(broker)}

     Within seconds the service locks the Tradovate group until 17:00 New York time: the lock
     view comes up over the app, counting down; "Open Velbrook" leads on under the lock banner,
     which names the release in your time zone; and the tray (where the desktop shows one)
     says "\u25CF Accounts Locked".
  5. Look around: Journal lists those trades, Insights scores them (Overview, Patterns, Calendar),
     Rule Lab's "Test this rule" replays them with a rule, and My month, the last tab, reports
     what your plan would have kept you out of.

Ctrl+C ends the demo.
"""


def stop_when_asked():
    """Ctrl+C, even when what started this script ignores it (as a shell does for
    a job it sends to the background), and an end by id or a closed terminal
    (SIGTERM, SIGHUP) all stop the demo the same way: the service and the window
    run in sessions of their own, which nothing else would end."""
    def interrupt(signum, frame):
        raise KeyboardInterrupt

    for signum in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(signum, interrupt)


def start_fakes_and_service(running):
    """The scripted fake cloud and broker and the service's console run, each
    ended when `running` (an ExitStack) closes; the service may still be
    starting."""
    with quiet_at_ctrl_c():
        cloud = running.enter_context(FakeCloud(web_routes=True))
        broker = running.enter_context(FakeBroker())
    script_cloud(cloud)
    script_broker(broker)
    service = running.enter_context(
        started([str(BIN_DIR / "velbrook-daemon"), "--console"], service_env(broker), "service.log"))
    return cloud, broker, service


def main():
    stop_when_asked()
    if not os.environ.get("DISPLAY") and not os.environ.get("WAYLAND_DISPLAY"):
        print("[demo] no display (DISPLAY or WAYLAND_DISPLAY): run the demo in a desktop session or under xvfb-run",
              file=sys.stderr)
        return 1
    if not fresh_folder():
        print(f"[demo] {DEMO} exists already: name a new folder", file=sys.stderr)
        return 2
    with contextlib.ExitStack() as running:
        cloud, broker, service = start_fakes_and_service(running)
        if not wait_for_service(service):
            print(f"[demo] the service did not start; see {DEMO / 'service.log'}", file=sys.stderr)
            return 1
        window = running.enter_context(started([str(BIN_DIR / "Velbrook")], window_env(cloud), "app.log"))
        print(guide(cloud, broker), flush=True)
        while service.poll() is None and window.poll() is None:
            time.sleep(0.5)
        ended, log = ("service", "service.log") if service.poll() is not None else ("window", "app.log")
        print(f"[demo] the {ended} ended; see {DEMO / log}", file=sys.stderr)
        return 1


if __name__ == "__main__":
    try:
        sys.exit(main())
    except KeyboardInterrupt:
        # Everything it started has been stopped on the way out.
        print("\n[demo] stopped")
