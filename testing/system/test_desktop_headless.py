"""The Velbrook program in its headless test mode: the tray and its status
poller, the service starter, window `main` behind the start-up update, the
protection page window, the bridge's reach and the legacy storage cleanup."""

import os
import subprocess

import pytest

from conftest import UNDER_WINE, linux_only
from desktop_app import FakeService, desktop_app

UNREACHABLE = "\u25cf Service unreachable"
LOCKED = "\u25cf Accounts Locked"
ALLOWED = "\u25cf Trading Allowed"
UNREACHABLE_TOOLTIP = "Velbrook \u2014 enforcement service unreachable"
PAGE = "https://velbrook.com/protection-active"
# Window `main` opens on the sign-in screen's own page when no session is stored, else on the app's.
SIGN_IN_PAGE = "velbrook://app/login?v=0.2.50"
APP_PAGE = "velbrook://app/index.html?v=0.2.50"
# Where the webview keeps the pages' local storage in the app's data folder.
LOCAL_STORAGE = ("EBWebView", "Default", "Local Storage") if UNDER_WINE else ("webview", "localstorage")
# FakeService listens where the Linux build's pipe client connects.
FAKE_SERVICE_ON_LINUX = "the fake service listens on the Linux build's socket"


@pytest.fixture
def desktop(tmp_path):
    """Starts the program: desktop(sc_state=..., env=...); stopped afterwards."""
    started = []

    def start(sc_state="RUNNING", env=None):
        program_data = tmp_path / "ProgramData"
        program_data.mkdir(exist_ok=True)
        app = desktop_app(tmp_path, program_data, sc_state=sc_state, env=env).start()
        started.append(app)
        return app

    yield start
    for app in started:
        app.stop()


def window_requests(events, label="main"):
    return [e["event"] for e in events
            if e.get("label") == label and e["event"] in ("window_show", "window_unminimize", "window_focus")]


def test_stopped_service_is_started_and_the_tray_starts_unreachable(desktop):
    app = desktop(sc_state="STOPPED")
    tray = app.wait_event("tray_created")
    assert tray["id"] == "main"
    assert tray["tooltip"] == UNREACHABLE_TOOLTIP
    assert tray["menu"] == [
        {"id": "status", "text": UNREACHABLE, "enabled": False},
        {"id": "open", "text": "Open Velbrook", "enabled": True},
        {"id": "quit", "text": "Quit", "enabled": True},
    ]
    assert tray["menu_on_left_click"] is False
    for _ in range(100):  # up to 10 s
        if len(app.sc_runs()) >= 2:
            break
        app.settle(0.1)
    assert app.sc_runs() == [["query", "Velbrook"], ["start", "Velbrook"]]


def test_running_service_is_only_queried(desktop):
    app = desktop(sc_state="RUNNING")
    app.wait_event("tray_created")
    for _ in range(100):
        if app.sc_runs():
            break
        app.settle(0.1)
    app.settle(1.0)
    assert app.sc_runs() == [["query", "Velbrook"]]


def test_the_tray_follows_the_real_service_coming_and_going(desktop, daemon):
    app = desktop(sc_state="STOPPED")
    app.wait_event("tray_created", tooltip=UNREACHABLE_TOOLTIP)
    started = app.mark()
    # The app's own pipe client against the service: under Wine the named pipe the app was given.
    proc = daemon.start("--console", env={"VELBROOK_TEST_PIPE_NAME": app.env["VELBROOK_TEST_PIPE_NAME"]}
                        if UNDER_WINE else None)
    try:
        # Bounded by the service's start, which takes a while under Wine on a busy machine.
        app.wait_event("tray_set_item_text", timeout=120, after=started, id="status", text=ALLOWED)
        app.wait_event("tray_set_tooltip", timeout=5, after=started,
                       tooltip="Velbrook \u2014 trading allowed, all rules passing")
    finally:
        stopped = app.mark()
        daemon.stop(proc)
    app.wait_event("tray_set_item_text", timeout=15, after=stopped, id="status", text=UNREACHABLE)
    app.wait_event("tray_set_tooltip", timeout=5, after=stopped, tooltip=UNREACHABLE_TOOLTIP)
    # One pass of the service starter per start of the app.
    assert app.sc_runs() == [["query", "Velbrook"], ["start", "Velbrook"]]


@linux_only(FAKE_SERVICE_ON_LINUX)
def test_a_lock_in_force_turns_the_tray_once(desktop, tmp_path):
    app = desktop()
    app.wait_event("tray_created", tooltip=UNREACHABLE_TOOLTIP)
    # A cloud lock of one broker group: nothing enforces locally, but a lock is in force.
    service = FakeService(tmp_path / "ProgramData", {"type": "status", "enforcing": False, "lock_active": True})
    try:
        start = app.mark()
        app.wait_event("tray_set_item_text", timeout=3.5, after=start, id="status", text=LOCKED)
        app.wait_event("tray_set_tooltip", timeout=1, after=start,
                       tooltip="Velbrook \u2014 accounts locked, a rule was breached")
        setters = app.mark()
        events = app.settle(4.0)  # at least one more poll, with the same answer
        assert [e for e in events[setters:] if e["event"].startswith("tray_set")] == []
        assert {"type": "get_status"} in service.requests
    finally:
        service.close()


@linux_only(FAKE_SERVICE_ON_LINUX)
def test_a_service_that_never_answers_holds_neither_the_window_nor_the_tray_for_good(desktop, tmp_path):
    service = FakeService(tmp_path / "ProgramData", None)
    try:
        app = desktop()
        app.wait_event("window_focus", timeout=5, label="main")
        assert app.invoke("plugin:app|name")["value"] == "Velbrook"
        assert not any(e["event"] == "tray_created" for e in app.events)
        # The pipe client gives up after its 10 s reply limit.
        tray = app.wait_event("tray_created", timeout=15)
        assert tray["menu"][0]["text"] == UNREACHABLE
    finally:
        service.close()


def test_main_window_shows_only_after_the_startup_update(desktop):
    app = desktop(env={"VELBROOK_TEST_HOLD_STARTUP_UPDATE": "1"})
    created = app.wait_event("window_created", label="main")
    assert (created["url"], created["title"], created["width"], created["height"], created["visible"]) == (
        SIGN_IN_PAGE, "Velbrook", 1100, 760, False)
    app.wait_event("tray_created")
    app.send(cmd="tray_icon", kind="click", button="left", state="up")
    app.send(cmd="tray_menu", id="open")
    assert app.invoke("focus_main_window") == {"event": "answer", "id": 1, "ok": True, "value": None}
    assert window_requests(app.settle(0.5)) == []

    app.send(cmd="end_startup_update")
    app.wait_event("window_focus", label="main")
    assert window_requests(app.events) == ["window_show", "window_unminimize", "window_focus"]
    assert app.invoke("startup_update_status")["value"] == {"failed": False, "currentVersion": "0.2.50", "folderRefusal": None}

    # Clicks that do not show the window, then the two that do.
    before = app.mark()
    for kind, button, state in [("click", "right", "up"), ("click", "left", "down"), ("double_click", "left", "up"),
                                ("click", "middle", "up"), ("enter", "left", "up")]:
        app.send(cmd="tray_icon", kind=kind, button=button, state=state)
    app.send(cmd="tray_menu", id="status")
    assert window_requests(app.settle(0.5)[before:]) == []
    app.send(cmd="tray_icon", kind="click", button="left", state="up")
    app.wait_event("window_focus", after=before, label="main")
    app.send(cmd="tray_menu", id="open")
    app.wait_for(lambda e: len(window_requests(app.events[before:])) == 6)


def test_quit_from_the_tray_ends_the_program(desktop):
    app = desktop()
    app.wait_event("tray_created")
    app.send(cmd="tray_menu", id="quit")
    app.proc.wait(timeout=10)
    assert app.proc.returncode == 0


def test_protection_page_window_is_opened_then_retargeted(desktop):
    app = desktop()
    app.wait_event("tray_created")
    assert app.invoke("show_protection_page", {"url": PAGE})["ok"]
    created = app.wait_event("window_created", label="protection-active")
    assert (created["url"], created["title"], created["width"], created["height"], created["always_on_top"],
            created["centred"]) == (PAGE, "Protection active \u2014 Velbrook", 620, 520, True, True)

    assert app.request(cmd="window_action", window="protection-active", action="minimize")["ok"]
    second = PAGE + "#release_at=1767225600"
    before = app.mark()
    assert app.invoke("show_protection_page", {"url": second})["ok"]
    # Only the window's own events: the tray may report meanwhile.
    events = [e for e in app.events[before:] if e.get("label") == "protection-active"]
    assert [e["event"] for e in events] == ["window_navigate", "window_unminimize", "window_show", "window_focus"]
    assert events[0]["url"] == second
    assert app.request(cmd="state", window="protection-active")["value"]["minimized"] is False

    # A refused address leaves the open window where it was.
    before = app.mark()
    refused = app.invoke("show_protection_page", {"url": "https://www.velbrook.com/protection-active"})
    assert (refused["ok"], refused["error"]) == (False, "invalid protection page URL")
    assert [e for e in app.settle(0.3)[before:] if e.get("label") == "protection-active"] == []

    # Closed by the user, it is created anew.
    app.request(cmd="window_action", window="protection-active", action="close")
    assert app.invoke("show_protection_page", {"url": PAGE})["ok"]
    app.wait_event("window_created", after=before, label="protection-active")


def test_a_start_with_a_stored_session_opens_the_apps_page(desktop):
    first = desktop()
    assert first.wait_event("window_created", label="main")["url"] == SIGN_IN_PAGE
    saved = first.invoke("secure_session_save", {"session": {"accessToken": "a.b.c", "refreshToken": "r"}})
    assert saved["ok"], saved
    first.stop()
    assert desktop().wait_event("window_created", label="main")["url"] == APP_PAGE


def test_the_bridge_answers_only_main_on_its_own_pages(desktop):
    app = desktop()
    app.wait_event("tray_created")
    app.wait_event("window_show", timeout=30, label="main")  # once the start-up update has ended
    assert app.invoke("show_protection_page", {"url": PAGE})["ok"]
    refusal = "the desktop bridge serves only the application's own pages"
    for name, args in [("daemon_send", {"request": {"type": "ping"}}), ("plugin:window|show", {"label": "main"}),
                       ("secure_session_load", {})]:
        answer = app.invoke(name, args, window="protection-active")
        assert (answer["ok"], answer["error"]) == (False, refusal), name

    cases = [
        ("plugin:window|unminimize", {"label": "main"}, True, None),
        ("plugin:window|is_visible", {"label": "main"}, True, True),
        ("plugin:app|version", {}, True, "0.2.50"),
        ("plugin:window|hide", {"label": "main"}, False, "plugin:window|hide not allowed"),
        ("plugin:window|set_size", {"label": "main"}, False, "plugin:window|set_size not allowed"),
        ("plugin:menu|new", {}, False, "plugin:menu|new is not available on this host"),
        ("daemon_send", {}, False,
         "invalid args `request` for command `daemon_send`: command daemon_send missing required key request"),
        ("prompt_protection", {"layer": "hosts"}, False, "Command prompt_protection not found"),
    ]
    for name, args, ok, outcome in cases:
        answer = app.invoke(name, args)
        assert answer["ok"] is ok, name
        assert answer["value" if ok else "error"] == outcome, name


def make_undeletable(folder):
    """A folder whose entries cannot be removed, also by root."""
    if os.geteuid() == 0:
        subprocess.run(["chattr", "+i", str(folder)], check=True)
    else:
        folder.chmod(0o555)


def make_deletable(folder):
    if os.geteuid() == 0:
        subprocess.run(["chattr", "-i", str(folder)], check=True)
    else:
        folder.chmod(0o755)


@pytest.mark.parametrize("pending, storage, removal_fails, storage_after, pending_after, done_after", [
    (True, True, False, False, False, "done"),
    (True, False, False, False, False, "done"),
    (True, True, True, True, True, None),
    (False, True, False, True, False, None),
])
def test_legacy_local_storage_cleanup(desktop, tmp_path, pending, storage, removal_fails, storage_after,
                                      pending_after, done_after):
    app_folder = tmp_path / "LocalAppData" / "com.velbrook.app"
    local_storage = app_folder.joinpath(*LOCAL_STORAGE)
    app_folder.mkdir(parents=True)
    if pending:
        (app_folder / "secure-session-cleanup-pending").write_text("pending")
    if storage:
        local_storage.mkdir(parents=True)
        (local_storage / "velbrook_app_0.localstorage").write_text("session")
    if removal_fails:
        make_undeletable(local_storage)
    try:
        app = desktop()
        app.wait_event("window_created", label="main")
    finally:
        if removal_fails:
            make_deletable(local_storage)
    assert local_storage.exists() == storage_after
    assert (app_folder / "secure-session-cleanup-pending").exists() == pending_after
    done = app_folder / "secure-session-cleanup-done"
    assert (done.read_text() if done.exists() else None) == done_after
