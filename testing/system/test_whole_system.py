"""The whole system in one scenario, as a trader meets it: the real Velbrook
window under Xvfb (and a second, headless Velbrook whose recording tray shows
what the tray says), the real velbrook-daemon in a console run with a scratch
data folder, hosts file and firewall file, the fake cloud (the service's routes
and the front end's on one origin) and the fake broker.

The window, the service, the service's fake cloud and the fake broker share one
fake clock (an offset that libfaketime reads from a file): it starts on
Wednesday 16 December 2026 at 10:00 New York time, so a breach lock runs until
17:00 that day. The trader works the app's own pages (sign-in, broker page,
rules page, lock view and banner), clicked and typed into by scripts in the
page; the test reads the service through the page bridge and its command line,
and the cloud and the broker through their request logs. Each step saves a
screenshot of the main window to testing/system/screenshots/ and a failure
names its step.
"""

import contextlib
import json
import socket
import time

import pytest

desktop_app = pytest.importorskip("desktop_app", reason="needs the Velbrook desktop program's test harness")
from conftest import free_port, offset_clock_env, write_clock_offset
from event_log import events
from pipe_client import PipeClient, wait_for_pipe
from polling import wait_until
from window_page import Page, snapshot


from broker import OPENER, FakeBroker  # noqa: E402
from cloud import FakeCloud  # noqa: E402

pytestmark = pytest.mark.skipif(not desktop_app.display_tools_present(), reason="needs xvfb-run, Xvfb and dbus-run-session")

WEDNESDAY_10_ET = 1797433200  # 2026-12-16T15:00:00Z
DAILY_RELEASE = 1797458400  # 2026-12-16T22:00:00Z, 17:00 New York time
GROUP = "tradovate-demo"  # the lock group of the trader's demo account
HOSTS_HEADER = "# Velbrook \u2014 DO NOT EDIT THIS SECTION"

# Records every address the shell hands to the browser.
FAKE_XDG_OPEN = """#!/bin/sh
printf '%s\\n' "$1" >> "$VELBROOK_BROWSER_LOG"
"""


class SharedClock:
    """One fake time for every process started with `env`: libfaketime reads
    the offset from a file, so moving the clock needs no restart."""

    def __init__(self, folder):
        self.file = folder / "faketime"
        self.set(WEDNESDAY_10_ET)
        self.env = offset_clock_env(self.file)
        # The service measures elapsed time for its locks: moving this clock
        # is the day going by, not a clock set by hand.
        self.service_env = offset_clock_env(self.file, time_passes=True)

    def set(self, unix_seconds):
        write_clock_offset(self.file, unix_seconds - time.time())
        time.sleep(2.5)  # every process reads the offset again within two seconds


@contextlib.contextmanager
def step(number, title, app):
    """Names the step in any failure and saves the main window's picture after it."""
    try:
        yield
    except Exception as failure:
        raise AssertionError(f"step {number} ({title}) failed: {failure}") from failure
    finally:
        with contextlib.suppress(Exception):
            snapshot(app, f"whole-system-{number}")


class Service:
    """The console run of velbrook-daemon that the scenario restarts."""

    def __init__(self, daemon, env):
        self.daemon = daemon
        self.env = env
        self.proc = None

    def start(self):
        self.proc = self.daemon.start("--console", env=self.env)
        wait_for_pipe(self.daemon.data_dir)

    def stop(self):
        if self.proc is not None:
            _, _, err = self.daemon.stop(self.proc)
            self.proc = None
            print(f"service log:\n{err}")  # shown by pytest when the scenario fails

    def ask(self, request):
        request["token"] = (self.daemon.data_dir / "ipc_token").read_text()
        with PipeClient(self.daemon.data_dir) as client:
            return json.loads(client.request(json.dumps(request).encode()))


def cloud_sent(cloud, method, path, by_page=False):
    """Requests to the fake cloud; the page's carry its Origin, the service's none."""
    return [r for r in cloud.requests()
            if (r["method"], r["path"]) == (method, path) and ("Origin" in r["headers"]) == by_page]


def web_answered(cloud, method, path):
    """The front end's fake's log of a route, with the status it answered."""
    return [r for r in cloud.web("GET", "/requests") if (r["method"], r["path"]) == (method, path)]


def tradovate(status):
    return next((g for g in status["brokers"] if g["group"] == GROUP), None)


def managed_hosts(machine):
    text = (machine / "hosts").read_text()
    return text[text.index(HOSTS_HEADER):] if HOSTS_HEADER in text else ""


def cloud_lock_document(cloud):
    with OPENER.open(cloud.url + "/lock", timeout=5) as answer:
        return json.loads(answer.read())["data"]


def script_broker(broker, realized):
    """The trader's one account, on the broker's demo environment, where the app's sign-in connects;
    the live environment answers too, with no account."""
    for base in ("demo", "live"):
        broker.route(base, "GET", "/fill/list", {"json": []})
        broker.route(base, "GET", "/position/list", {"json": []})
        broker.route(f"{base}-report", "POST", "/reports/requestReport", {"json": {"data": ""}})
    broker.route("demo", "GET", "/account/list", {"json": [{"id": 7, "name": "A7"}]})
    broker.route("live", "GET", "/account/list", {"json": []})
    broker.route("demo", "POST", "/cashBalance/getcashbalancesnapshot",
                 {"json": {"realizedPnL": realized, "openPnL": 0, "totalCashValue": 10000}})
    broker.route("demo", "GET", "/order/list", {"json": []}, query="accountId=7")


def test_a_trader_is_locked_out_and_nothing_on_the_computer_lifts_it(daemon, tmp_path):
    machine = daemon.program_data.parent
    clock = SharedClock(tmp_path)
    with (FakeCloud(clock.env, web_routes=True) as cloud, FakeBroker(clock.env) as broker,
          contextlib.ExitStack() as running):
        service = Service(daemon, {
            **clock.service_env,
            "VELBROOK_TEST_BROKER_URL": broker.url,
            "VELBROOK_TEST_POLL_SECONDS": "1",
            "VELBROOK_TEST_CLOUD_SECONDS": "1",
            "VELBROOK_FIREWALL_FILE": str(machine / "firewall.json"),
            "VELBROOK_ATTEMPT_HTTPS_PORT": str(free_port()),
            "VELBROOK_ATTEMPT_HTTP_PORT": str(free_port()),
        })
        service.start()
        running.callback(service.stop)

        window_home = tmp_path / "window"
        window_home.mkdir()
        browser_log = tmp_path / "browser.log"
        # The window lives on the shared clock, in the trader's time zone, and its pages talk to the fake cloud.
        app = desktop_app.DesktopApp(window_home, daemon.program_data, window=True, env={
            **clock.env, "TZ": "America/New_York", "VELBROOK_TEST_CLOUD_ORIGIN": cloud.url,
            "VELBROOK_BROWSER_LOG": str(browser_log)})
        (window_home / "fake-bin" / "xdg-open").write_text(FAKE_XDG_OPEN)
        (window_home / "fake-bin" / "xdg-open").chmod(0o755)
        app.start()
        running.callback(app.stop)
        page = Page(app)

        tray_home = tmp_path / "tray"
        tray_home.mkdir()
        tray = desktop_app.DesktopApp(tray_home, daemon.program_data).start()
        running.callback(tray.stop)

        with step(1, "the app starts on the sign-in page, the trader signs in and the service works for the account", app):
            app.wait_event("window_mapped", timeout=90, label="main")
            page.wait_for("return location.pathname === '/login' && !!document.querySelector('[data-testid=login-email]')")
            # The start-up update asked the release endpoint, which had nothing newer (204), and did not fail.
            assert [path for path, _ in app.update_endpoint.requests] == ["/latest.json"]
            update = page.invoke("startup_update_status", {})
            assert update.get("failed") is False, update
            snapshot(app, "whole-system-1-sign-in")
            page.type("login-email", "trader@example.com")
            page.type("login-password", "correct-horse")
            page.click("login-submit")
            page.wait_for_path("/app/home")
            # The page hands its cloud session to the service, which then works the lock routes with it.
            polled = wait_until(lambda: cloud_sent(cloud, "GET", "/api/v1/lock"))
            assert polled, cloud.requests()
            page_tokens = {r["headers"].get("Authorization") for r in cloud.requests() if "Origin" in r["headers"]}
            assert polled[0]["headers"]["Authorization"] in page_tokens, (polled[0], page_tokens)
            assert wait_until(lambda: cloud_sent(cloud, "POST", "/api/v1/lock/heartbeat"))

        with step(2, "Tradovate connects through the desktop sign-in and the broker list shows the account", app):
            cloud.route("GET", "/api/v1/auth/tradovate/login",
                        {"json": {"state": "st-1", "authorize_url": "https://trader.tradovate.com/oauth?state=st-1"}})
            cloud.route("GET", "/api/v1/auth/tradovate/token",
                        {"status": 202, "body": ""}, {"json": {"access_token": "TV-ACCESS-1", "expires_in": 4800}})
            script_broker(broker, realized=-120)
            page.click_link("Brokers")
            page.wait_for_path("/app/brokers")
            page.click_row("catalogue-row", "Tradovate")
            page.wait_for_path("/app/brokers/tradovate")
            page.click("desktop-sign-in")
            # The shell starts the browser on the cloud's sign-in address and does not wait for it.
            assert wait_until(browser_log.exists), "the browser was not started"
            assert browser_log.read_text().splitlines() == ["https://trader.tradovate.com/oauth?state=st-1"]
            # The page polls until the cloud has the token, hands it to the service and waits until both the
            # service's feed and the cloud's record of this device's connections list the account.
            page.wait_for_path("/app/setup", timeout=90)
            polls = [r for r in cloud.requests() if r["path"] == "/api/v1/auth/tradovate/token"]
            assert len(polls) >= 2 and all(r["query"] == "state=st-1" for r in polls), polls
            broker_calls = [r for r in broker.requests() if r["path"] == "/account/list"]
            assert broker_calls and broker_calls[0]["headers"]["Authorization"] == "Bearer TV-ACCESS-1"
            published = web_answered(cloud, "PUT", "/device-connections")
            logins = [r["body"]["login"] for r in published if r["status"] == 200]
            assert any(login.startswith("tradovate/") and login.endswith("/demo") for login in logins), published
            # The setup the sign-in leads to asks for rules first; the broker list is one address away.
            page.run("location.assign('/app/brokers'); return true")
            page.wait_for_path("/app/brokers")
            listed = ("return [...document.querySelectorAll('[data-testid=connection-row]')].some((row) => "
                      "row.textContent.includes('Tradovate') && row.textContent.includes('A7') && "
                      "row.querySelector('[data-testid=row-status]')?.textContent.trim() === 'Connected')")
            assert wait_until(lambda: page.run(listed)), json.dumps(page.to_service({"type": "get_feed"}))

        with step(3, "the trader sets a daily-loss limit on the rules page and publishes it", app):
            page.click_link("Rules")
            page.wait_for_path("/app/rules")
            page.click("toggle-max_daily_loss")
            page.type("value-max_daily_loss", "500", event="change")
            page.click("save-rules")
            published = wait_until(lambda: [r for r in web_answered(cloud, "PUT", "/device-rules") if r["status"] == 200])
            assert published and published[0]["body"]["rules"]["loss_limit"] == 500, web_answered(cloud, "PUT", "/device-rules")
            assert wait_until(lambda: page.to_service({"type": "get_rules"}).get("loss_limit") == 500), \
                page.to_service({"type": "get_rules"})
            rules = page.to_service({"type": "get_rules"})
            assert (rules.get("type"), rules.get("active"), rules.get("breach_action")) == (
                "rules", True, published[0]["body"]["rules"]["breach_action"]), rules
            page.wait_for("return !document.querySelector('[data-testid=unsaved-banner]')")

        with step(4, "a realised loss past the limit locks the Tradovate group until 17:00 New York time", app):
            tray_mark = tray.mark()
            script_broker(broker, realized=-650)
            assert wait_until(lambda: events(daemon.data_dir, "rule_breach")), "no breach recorded"
            status = page.to_service({"type": "get_status"})
            group = tradovate(status)
            assert status["lock_active"] and group and group["breach_locked"], status
            assert group["release_at"] == DAILY_RELEASE, (daemon.data_dir / "state.json").read_text()
            # The rule's breach action waits until the account is flat: the service looks at the account's
            # positions and working orders at the broker, finds it flat, and closes or cancels nothing.
            assert group["flatten_verified"], status
            calls = broker.requests()
            assert [r for r in calls if (r["path"], r["query"]) == ("/order/list", "accountId=7")], calls
            assert not [r for r in calls if r["path"] in ("/order/liquidateposition", "/order/cancelorder")], calls
            relays = wait_until(lambda: [json.loads(r["body"]) for r in cloud_sent(cloud, "POST", "/api/v1/lock")])
            assert relays and relays[0].get("group") == "tradovate", relays
            # The lock view comes up over the app; the trader goes on into the app under the lock banner.
            assert page.wait_for_text("lock-subtitle", timeout=30).startswith("Unlocks automatically in 6 h 5")
            page.click("open-velbrook")
            assert page.wait_for_text("lock-banner-release", timeout=30) == "Releases 5:00 PM EST"
            tray.wait_event("tray_set_item_text", timeout=20, after=tray_mark, text="\u25CF Accounts Locked")

        with step(5, "nothing on the computer lifts the lock", app):
            refused = daemon.run("--uninstall", env=service.env)
            assert refused.returncode == 2, (refused.returncode, refused.stdout, refused.stderr)
            status = page.to_service({"type": "set_rules", "rules": {"active": True, "loss_limit": 5000},
                                      "sync_cloud": False})
            assert status.get("type") == "status", status
            assert page.to_service({"type": "get_rules"})["loss_limit"] == 500
            service.stop()
            kept = json.loads((daemon.data_dir / "state.json").read_text())["groups"][GROUP]
            assert kept["breach_release_at"] == DAILY_RELEASE, kept
            polls_before = len(cloud_sent(cloud, "GET", "/api/v1/lock"))
            service.start()
            locked = daemon.run("--lock-status", env=service.env)
            assert (locked.returncode, locked.stdout) == (
                2, "locked\nYour lock remains active until Wed Dec 16 2026 5:00 PM ET.\n"), locked
            # The page hands its cloud session to the service as it loads; the new run gets it on a reload.
            page.run("location.reload(); return true")
            assert wait_until(lambda: len(cloud_sent(cloud, "GET", "/api/v1/lock")) > polls_before), \
                "the restarted service never worked the lock routes"
            # The restarted service watches the account it kept from before the stop at once; the status shows the
            # trader's own lock once the page's session is the sign-in in force again.
            assert wait_until(lambda: (tradovate(page.to_service({"type": "get_status"})) or {}).get("breach_locked")), \
                page.to_service({"type": "get_status"})
            status = page.to_service({"type": "get_status"})
            assert status["lock_active"] and tradovate(status)["breach_locked"], status
            assert page.to_service({"type": "get_rules"})["loss_limit"] == 500
            assert page.wait_for_text("lock-subtitle", timeout=30).startswith("Unlocks automatically in 6 h 5")
            page.click("open-velbrook")
            assert page.wait_for_text("lock-banner-release", timeout=30) == "Releases 5:00 PM EST"

        with step(6, "the cloud's access lock blocks a broker's web sites in the hosts file", app):
            # Access locks name brokers of the service's domain table; Tradovate is none of them.
            document = cloud_lock_document(cloud)
            cloud.set_lock({**document, "version": document["version"] + 1,
                            "accessLocks": [{"product": "webull", "until": "2026-12-17T22:00:00Z"}]})
            assert wait_until(lambda: "127.0.0.1 webull.com" in managed_hosts(machine)), (machine / "hosts").read_text()
            # The browser, sent to this computer by the block, asks the detector for the site: unanswered,
            # and not counted (only visits to the Tradovate sites are).
            with socket.create_connection(("127.0.0.1", int(service.env["VELBROOK_ATTEMPT_HTTP_PORT"])), timeout=10) as visit:
                visit.sendall(b"GET / HTTP/1.1\r\nHost: webull.com\r\n\r\n")
                assert visit.recv(1) == b""
            status = page.to_service({"type": "get_status"})
            assert (status["blocked_attempt_sequence"], status["blocked_attempt_at"]) == (0, None), status
            assert status["lock_active"] and tradovate(status)["breach_locked"], status

        with step(7, "past 17:00 New York time the breach lock lifts; the cloud lifts the access lock", app):
            # A new trading day at the broker starts with nothing realised.
            script_broker(broker, realized=0)
            clock.set(DAILY_RELEASE + 60)
            assert wait_until(lambda: not tradovate(page.to_service({"type": "get_status"}))["breach_locked"]), \
                (daemon.data_dir / "state.json").read_text()
            released = daemon.run("--lock-status", env=service.env)
            assert released.returncode == 0, released
            page.wait_for("return !document.querySelector('[data-testid=lock-banner]')", timeout=30)
            document = cloud_lock_document(cloud)
            cloud.set_lock({**document, "version": document["version"] + 1, "accessLocks": []})
            assert wait_until(lambda: HOSTS_HEADER not in (machine / "hosts").read_text()), (machine / "hosts").read_text()
            assert not page.to_service({"type": "get_status"})["lock_active"]
