"""The real Velbrook window under Xvfb with a session bus: the embedded front
end in window `main`, a bridge call to the real service, and the protection
page window without the bridge. Screenshots go to testing/system/screenshots."""

import http.server
import json
import os
import shutil
import subprocess
import threading
import urllib.request

import pytest

from conftest import REPO, UNDER_WINE
from desktop_app import SCREENSHOT_DIR, DesktopApp, FakeService, display_tools_present
from pipe_client import wait_for_pipe
from polling import wait_until

pytestmark = pytest.mark.skipif(not display_tools_present(), reason="needs xvfb-run, Xvfb and dbus-run-session")
# FakeService listens where the Linux build's pipe client connects.
FAKE_SERVICE_ON_LINUX = "the fake service listens on the Linux build's socket"

PROTECTION_HTML = b"""<!doctype html><title>Protection active</title>
<body style="font-family:sans-serif;background:#fff7ed"><h1>Protection is active</h1>
<p>Trading is locked until the release time.</p></body>"""


class ProtectionPage(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(PROTECTION_HTML)))
        self.end_headers()
        self.wfile.write(PROTECTION_HTML)

    def log_message(self, *args):
        pass


@pytest.fixture
def protection_site():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), ProtectionPage)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    yield f"http://127.0.0.1:{server.server_address[1]}"
    server.shutdown()
    server.server_close()


def evaluate(app, window, script, timeout=30):
    answer = app.request(cmd="eval", window=window, script=script, timeout=timeout)
    assert answer["ok"], answer
    return json.loads(answer["value"])


def wait_until_true(app, window, script, attempts=120):
    for _ in range(attempts):  # about 30 s
        if evaluate(app, window, script):
            return
        app.settle(0.25)
    raise AssertionError(f"never true in {window}: {script}")


def screenshot(app, window, name):
    SCREENSHOT_DIR.mkdir(parents=True, exist_ok=True)
    path = SCREENSHOT_DIR / name
    assert app.request(cmd="screenshot", window=window, path=str(path))["ok"]
    assert path.stat().st_size > 0


def test_main_window_serves_the_front_end_and_reaches_the_service(daemon, tmp_path, protection_site):
    service = daemon.start("--console")
    app = None
    try:
        wait_for_pipe(daemon.data_dir)
        app = DesktopApp(tmp_path, daemon.program_data, sc_state="RUNNING", window=True,
                         env={"VELBROOK_TEST_PROTECTION_ORIGIN": protection_site}).start()
        app.wait_event("window_mapped", timeout=60, label="main")
        state = app.request(cmd="state", window="main")["value"]
        assert (state["title"], state["width"], state["height"], state["visible"]) == ("Velbrook", 1100, 760, True)

        # The page's own calls reach the shell; then one of ours.
        app.wait_event("bridge_call", timeout=60, window="main")
        wait_until_true(app, "main", "return document.querySelector('app-root')?.childElementCount > 0")
        assert evaluate(app, "main", "return location.href").startswith("velbrook://app/")
        pong = evaluate(app, "main", "return await window.DesktopHostBridge.invoke('daemon_send', "
                                     "{ request: { type: 'ping' } })")
        assert pong["type"] == "pong"
        refused = evaluate(app, "main", "try { await window.DesktopHostBridge.invoke('plugin:window|hide', "
                                        "{ label: 'main' }); return 'ran' } catch (e) { return e }")
        assert refused == "plugin:window|hide not allowed"
        app.settle(1.0)
        screenshot(app, "main", "desktop-main.png")

        # Window `main` does not leave the program's own pages.
        evaluate(app, "main", f"setTimeout(() => {{ location.href = '{protection_site}/elsewhere' }}); return null")
        app.settle(1.0)
        assert evaluate(app, "main", "return location.href").startswith("velbrook://app/")

        # A client-side route survives a reload.
        evaluate(app, "main", "history.pushState(null, '', '/app/rules'); setTimeout(() => location.reload(), 100); "
                              "return null")
        wait_until_true(app, "main", "return location.pathname === '/app/rules' && "
                                     "document.querySelector('app-root')?.childElementCount > 0")

        opened = evaluate(app, "main", "return await window.DesktopHostBridge.invoke('show_protection_page', "
                                       "{ url: 'https://velbrook.com/protection-active#release_at=1767225600' })")
        assert opened is None
        app.wait_event("window_mapped", timeout=30, label="protection-active")
        wait_until_true(app, "protection-active", "return document.readyState === 'complete' && "
                                                  "document.title === 'Protection active'")
        assert evaluate(app, "protection-active", "return location.hash") == "#release_at=1767225600"
        assert evaluate(app, "protection-active", "return typeof window.DesktopHostBridge") == "undefined"
        assert evaluate(app, "protection-active",
                        "return typeof window.webkit?.messageHandlers?.velbrookHost") == "undefined"
        state = app.request(cmd="state", window="protection-active")["value"]
        assert (state["title"], state["width"], state["height"]) == ("Protection active \u2014 Velbrook", 620, 520)
        screenshot(app, "protection-active", "desktop-protection-active.png")
    finally:
        if app is not None:
            app.stop()
        daemon.stop(service)


class CachedSite(http.server.BaseHTTPRequestHandler):
    """A page that preloads its style sheet, and an answer for its scripts, every response one a
    cache may keep for an hour; counts the requests for each path."""
    PAGE = (b'<!doctype html><title>Protection active</title><link rel="preload" href="/sheet.css" as="style">'
            b'<link rel="stylesheet" href="/sheet.css"><body><h1>Protection is active</h1>')
    BODIES = {"/sheet.css": (b"h1 { color: rgb(194, 65, 12) }", "text/css"),
              "/answer": (b'{"answered": true}', "application/json")}

    def do_GET(self):
        path = self.path.split("?")[0]
        self.server.requests[path] = self.server.requests.get(path, 0) + 1
        body, kind = self.BODIES.get(path, (self.PAGE, "text/html"))
        self.send_response(200)
        for name, value in (("Content-Type", kind), ("Content-Length", str(len(body))),
                            ("Cache-Control", "max-age=3600"), ("ETag", '"1"'), ("Access-Control-Allow-Origin", "*")):
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


@pytest.mark.skipif(UNDER_WINE, reason="Wine has no WebView2 runtime: its options are tested at the call")
def test_the_webview_fetches_what_a_page_preloads_once_and_keeps_no_http_cache(tmp_path):
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), CachedSite)
    server.requests = {}
    threading.Thread(target=server.serve_forever, daemon=True).start()
    (tmp_path / "ProgramData").mkdir()
    app = DesktopApp(tmp_path, tmp_path / "ProgramData", sc_state="STOPPED", window=True,
                     env={"VELBROOK_TEST_PROTECTION_ORIGIN": f"http://127.0.0.1:{server.server_address[1]}"})
    try:
        app.start()
        app.wait_event("bridge_call", timeout=60, window="main")
        evaluate(app, "main", "return await window.DesktopHostBridge.invoke('show_protection_page', "
                              "{ url: 'https://velbrook.com/protection-active#release_at=1767225600' })")
        app.wait_event("window_mapped", timeout=30, label="protection-active")
        wait_until_true(app, "protection-active", "const title = document.querySelector('h1'); "
                                                  "return document.readyState === 'complete' && !!title && "
                                                  "getComputedStyle(title).color === 'rgb(194, 65, 12)'")
        for _ in range(2):
            assert evaluate(app, "protection-active", "return (await fetch('/answer')).status") == 200
        assert server.requests == {"/protection-active": 1, "/sheet.css": 1, "/answer": 2}
    finally:
        app.stop()
        server.shutdown()
        server.server_close()
    webview = tmp_path / "LocalAppData" / "com.velbrook.app" / "webview"
    assert webview.is_dir()
    assert not [str(found) for found in webview.rglob("WebKitCache")], "an HTTP cache was stored"


RECORDING_URL_HANDLER = """#!/bin/sh
printf '%s\\n' "$@" >> "$(dirname "$0")/opened.log"
"""


def test_the_sign_in_pages_support_link_reaches_the_url_handler(daemon, tmp_path):
    app = DesktopApp(tmp_path, daemon.program_data, window=True)
    # The app's PATH starts with its scratch bin folder: this handler stands in for the system's.
    handler = tmp_path / "fake-bin" / "xdg-open"
    handler.write_text(RECORDING_URL_HANDLER)
    handler.chmod(0o755)
    opened = tmp_path / "fake-bin" / "opened.log"
    app.start()
    try:
        app.wait_event("window_mapped", timeout=60, label="main")
        support = "document.querySelector('app-login a[href^=\"mailto:\"]')"
        wait_until_true(app, "main", f"return !!{support} && !{support}.closest('[inert]')")
        assert evaluate(app, "main", f"return {support}.textContent") == "Contact support"
        screenshot(app, "main", "desktop-sign-in.png")
        evaluate(app, "main", f"{support}.click(); return null")
        def handed_over():
            return opened.read_text() if opened.exists() else ""

        for _ in range(120):  # about 30 s
            if handed_over():
                break
            app.settle(0.25)
        assert handed_over() == "mailto:support@velbrook.com\n", "the link did not reach the URL handler"
        # The page stays where it was.
        assert evaluate(app, "main", "return location.href").startswith("velbrook://app/")
    finally:
        app.stop()


@pytest.mark.parametrize("origin, announced", [
    ("http://127.0.0.1:4310", "http://127.0.0.1:4310"),
    ("https://api.example.com", None),
    ("http://127.0.0.1:4310/'; alert(1); '", None),
    ("http://127.0.0.1:", None),
], ids=["loopback", "elsewhere", "script-in-the-value", "no-port"])
def test_a_test_build_announces_only_a_loopback_cloud_to_its_pages(daemon, tmp_path, origin, announced):
    app = DesktopApp(tmp_path, daemon.program_data, window=True, env={"VELBROOK_TEST_CLOUD_ORIGIN": origin}).start()
    try:
        app.wait_event("window_mapped", timeout=60, label="main")
        wait_until_true(app, "main", "return !!document.querySelector('app-root')?.childElementCount")
        assert evaluate(app, "main", "return globalThis.velbrookE2eCloudOrigin ?? null") == announced
    finally:
        app.stop()


@pytest.fixture
def cloud_web():
    """The front end's fake cloud (testing/fakes/cloud-web) on a loopback port: its origin."""
    proc = subprocess.Popen(["/usr/bin/node", str(REPO / "testing" / "fakes" / "cloud-web" / "server.mjs")],
                            stdout=subprocess.PIPE, text=True)
    try:
        yield f"http://127.0.0.1:{json.loads(proc.stdout.readline())['port']}"
    finally:
        proc.terminate()
        proc.wait(timeout=10)


@pytest.fixture
def idle_service(tmp_path):
    """A fake service with no broker, no lock and nothing pending, for an app whose ProgramData is
    tmp_path/ProgramData."""
    status = {"type": "status", "enforcing": False, "lock_active": False, "elevated": True, "brokers": [],
              "cloud_relay_pending": False, "blocked_attempt_sequence": 0, "blocked_attempt_at": None}
    service = FakeService(tmp_path / "ProgramData", status)
    yield service
    service.close()


# The sign-in form, which takes typing from the first frame of the screen drawn at build time.
SIGN_IN_READY = "return !!document.querySelector('[data-testid=\"login-email\"]')"
SIGN_IN_SCRIPT = """
const field = (id) => { const found = document.querySelector(`[data-testid="${id}"]`);
  return found?.tagName === 'INPUT' ? found : found?.querySelector('input'); };
const fill = (id, value) => { const input = field(id); if (!input) return false;
  input.value = value; input.dispatchEvent(new Event('input', { bubbles: true })); return true; };
if (!fill('login-email', 'trader@example.com') || !fill('login-password', 'correct-horse')) return false;
document.querySelector('[data-testid="login-submit"]').click();
return true;
"""


@pytest.mark.skipif(UNDER_WINE, reason=FAKE_SERVICE_ON_LINUX)
def test_the_app_hands_its_cloud_session_over_again_until_the_service_refuses_it(tmp_path, cloud_web, idle_service):
    app = DesktopApp(tmp_path, tmp_path / "ProgramData", sc_state="RUNNING", window=True,
                     env={"VELBROOK_TEST_CLOUD_ORIGIN": cloud_web}).start()
    try:
        app.wait_event("window_mapped", timeout=60, label="main")
        wait_until_true(app, "main", "return location.pathname === '/login'")
        wait_until_true(app, "main", SIGN_IN_READY)
        assert evaluate(app, "main", SIGN_IN_SCRIPT)
        wait_until_true(app, "main", "return location.pathname === '/app/home'")

        def sent(kind):
            return [r for r in idle_service.requests if r.get("type") == kind]

        def wait_for(condition, what, attempts=300):
            for _ in range(attempts):  # about 75 s
                if condition():
                    return
                app.settle(0.25)
            raise AssertionError(f"{what}: {[r.get('type') for r in idle_service.requests]}")

        # Taken, then handed over again while signed in: another local process may have signed the service out.
        wait_for(lambda: len(sent("set_cloud_auth")) >= 1, "the session was not handed over")
        wait_for(lambda: len(sent("set_cloud_auth")) >= 2, "the session was not handed over again within a minute")
        first = sent("set_cloud_auth")[0]
        assert first["api_base_url"] == f"{cloud_web}/api/v1" and first["user_id"] == "u-1"
        assert all(r == first for r in sent("set_cloud_auth"))

        # The service refuses it from now on: offered once more at most, then not every few seconds.
        idle_service.reply = {"type": "error", "message": "bad request: cloud access token names no user"}
        offered = len(sent("set_cloud_auth"))
        wait_for(lambda: len(sent("set_cloud_auth")) == offered + 1, "the refused session was not offered")
        polls = len(sent("get_status"))
        wait_for(lambda: len(sent("get_status")) >= polls + 15, "the page stopped polling")  # 30 s and more
        assert len(sent("set_cloud_auth")) == offered + 1
        screenshot(app, "main", "desktop-home-cloud-auth-refused.png")
    finally:
        app.stop()


@pytest.mark.skipif(UNDER_WINE, reason=FAKE_SERVICE_ON_LINUX)
def test_a_restart_opens_the_home_page_with_the_session_the_credential_store_kept(tmp_path, cloud_web, idle_service):
    # The page asks the shell for the stored session while its scripts load; the restore must take
    # that answer, made while the page was still loading, and go straight in.
    for signed_in in (False, True):
        app = DesktopApp(tmp_path, tmp_path / "ProgramData", sc_state="RUNNING", window=True,
                         env={"VELBROOK_TEST_CLOUD_ORIGIN": cloud_web}).start()
        try:
            app.wait_event("window_mapped", timeout=60, label="main")
            if not signed_in:
                wait_until_true(app, "main", SIGN_IN_READY)
                assert evaluate(app, "main", SIGN_IN_SCRIPT)
            wait_until_true(app, "main", "return location.pathname === '/app/home'")
        finally:
            app.stop()


@pytest.mark.skipif(UNDER_WINE, reason=FAKE_SERVICE_ON_LINUX)
@pytest.mark.skipif(not shutil.which("xdotool"), reason="needs xdotool")
def test_a_sign_in_typed_the_moment_the_screen_shows_signs_in(tmp_path, cloud_web, idle_service):
    app = DesktopApp(tmp_path, tmp_path / "ProgramData", sc_state="RUNNING", window=True,
                     env={"VELBROOK_TEST_CLOUD_ORIGIN": cloud_web}).start()
    try:
        app.wait_event("window_mapped", timeout=60, label="main")
        display = {**os.environ, **app.display_env()}
        # Keys only, as fast as xdotool types them, from the first frame of the sign-in screen on
        # (drawn, its e-mail field focused): before the app has taken it over. Each must land where
        # it was typed: the password in its hidden field, not in the e-mail field.
        first_frame = "return document.activeElement?.dataset.testid === 'login-email'"
        assert wait_until(lambda: evaluate(app, "main", first_frame), timeout=60, pause=0.01)
        subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "^Velbrook$", "windowfocus", "--sync",
                        "type", "--delay", "10", "trader@example.com\tcorrect-horse"], env=display, check=True, timeout=60)
        subprocess.run(["xdotool", "key", "Return"], env=display, check=True, timeout=60)
        wait_until_true(app, "main", "return location.pathname === '/app/home'")
        with urllib.request.urlopen(f"{cloud_web}/__control/requests", timeout=10) as answer:
            logins = [entry["body"] for entry in json.load(answer)
                      if (entry["method"], entry["path"]) == ("POST", "/auth/login")]
        assert logins == [{"email": "trader@example.com", "password": "correct-horse"}]
        app.settle(1.0)
        screenshot(app, "main", "desktop-home-after-typed-sign-in.png")
    finally:
        app.stop()
