"""The demo (scripts/demo, which builds and then runs scripts/lib/demo.py): what
it prints works against what it started, and Ctrl+C (or an end by its id, or a
closed terminal), sent to it alone, ends every process it started.

The demo runs under Xvfb and a session bus of the test's own, in a folder of
the test's own. In the first scenario the broker is connected and the limit set
over the pipe, as the page would, and the printed loss command is run as
printed. In the second the guide is followed in the window: the demo's fakes
and service with the window in its test mode, clicked through from the sign-in
to the dashboard and the lock, with pictures of the screens on the way, and
then through every page, each showing the demo's trades at work.
"""

import contextlib
import importlib.util
import json
import os
import re
import signal
import subprocess
import time
import urllib.request

import pytest

import program_output
from conftest import REPO, UNDER_WINE
from pipe_client import PipeClient
from polling import wait_until

desktop_app = pytest.importorskip("desktop_app", reason="needs the Velbrook desktop program's test harness")
from window_page import Page, snapshot  # noqa: E402

pytestmark = [
    pytest.mark.skipif(UNDER_WINE, reason="the demo runs the Linux build"),
    pytest.mark.skipif(not desktop_app.display_tools_present(), reason="needs xvfb-run, Xvfb and dbus-run-session"),
]

DEMO = REPO / "scripts" / "lib" / "demo.py"
OPENER = urllib.request.build_opener(urllib.request.ProxyHandler({}))


def printed(run, text, timeout):
    """All the demo printed, once it has printed `text` (bounded)."""
    read = lambda: run.output_files[0].read_text(errors="replace")  # noqa: E731
    assert wait_until(lambda: text in read(), timeout=timeout, pause=0.2), \
        f"the demo never printed {text!r}; it printed: {read()}{run.output_files[1].read_text(errors='replace')}"
    return read()


def descendants(pid):
    """The processes below `pid`, from the kernel's lists of each thread's children."""
    found = []
    try:
        tasks = os.listdir(f"/proc/{pid}/task")
    except FileNotFoundError:
        return found
    for task in tasks:
        try:
            children = open(f"/proc/{pid}/task/{task}/children").read().split()
        except FileNotFoundError:
            continue
        for child in map(int, children):
            found += [child, *descendants(child)]
    return found


def arguments(pid):
    try:
        return open(f"/proc/{pid}/cmdline", "rb").read().decode(errors="replace").split("\0")[:-1]
    except FileNotFoundError:
        return []


def alive(pid):
    """Running, neither gone nor a zombie waiting to be reaped."""
    try:
        return open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()[0] != "Z"
    except (FileNotFoundError, IndexError):
        return False


def post(url, payload):
    request = urllib.request.Request(url, data=json.dumps(payload).encode(), method="POST",
                                     headers={"Content-Type": "application/json"})
    with OPENER.open(request, timeout=10) as answer:
        return answer.status, json.loads(answer.read())


def get(url):
    with OPENER.open(url, timeout=10) as answer:
        return answer.read()


def ask(data_dir, request):
    request["token"] = (data_dir / "ipc_token").read_text().strip()
    with PipeClient(data_dir) as client:
        return json.loads(client.request(json.dumps(request).encode()))


# Ctrl+C at the terminal, an end by the demo's id, a closed terminal.
@pytest.mark.parametrize("ending", [signal.SIGINT, signal.SIGTERM, signal.SIGHUP], ids=lambda s: s.name)
def test_the_printed_steps_lock_the_account_and_the_end_stops_all_the_demo_started(tmp_path, ending):
    folder = tmp_path / "demo"
    run = program_output.start(
        ["dbus-run-session", "--", "xvfb-run", "-a", "-s", "-screen 0 1400x1000x24", "/usr/bin/python3", str(DEMO),
         str(folder)], tmp_path, "demo", start_new_session=True)
    demo_pid = None
    try:
        guide = printed(run, "Ctrl+C ends the demo.", timeout=120)
        demo_pid = next(pid for pid in descendants(run.pid) if arguments(pid)[:2] == ["/usr/bin/python3", str(DEMO)])
        cloud_url = re.search(r"fake cloud +(http://127\.0\.0\.1:\d+)", guide).group(1)
        email, password = re.search(r"Sign in with +(\S+) +/ +(\S+)", guide).groups()
        loss_command = next(line.strip() for line in guide.splitlines() if line.strip().startswith("curl "))
        data_dir = folder / "Velbrook"

        # The printed sign-in is the demo account's, at the printed cloud.
        status, session = post(f"{cloud_url}/api/v1/auth/login", {"email": email, "password": password})
        assert status == 200 and session["access_token"], session
        # The window came up on the fake cloud: its start-up update asked there, not at the release endpoint.
        assert wait_until(lambda: any(r["path"] == "/latest.json" for r in json.loads(get(f"{cloud_url}/_control/requests"))),
                          timeout=60), "the window never asked for an update"

        # The broker sign-in's token (the cloud has it once asked again) and the rules page's limit,
        # over the pipe as the page sends them.
        token = wait_until(lambda: json.loads(get(f"{cloud_url}/api/v1/auth/tradovate/token") or b"{}").get("access_token"),
                           timeout=10)
        assert ask(data_dir, {"type": "connect_oauth", "access_token": token})["type"] != "error"
        assert ask(data_dir, {"type": "set_rules", "rules": {"active": True, "loss_limit": 500},
                              "sync_cloud": False})["type"] == "status"
        assert wait_until(lambda: "A7" in json.dumps(ask(data_dir, {"type": "get_feed"})), timeout=60), \
            ask(data_dir, {"type": "get_feed"})
        assert not ask(data_dir, {"type": "get_status"})["lock_active"]

        ran = subprocess.run(loss_command, shell=True, capture_output=True, text=True, timeout=30)
        assert ran.returncode == 0, ran
        assert wait_until(lambda: ask(data_dir, {"type": "get_status"})["lock_active"], timeout=60), \
            ask(data_dir, {"type": "get_status"})
        assert any(group["breach_locked"] for group in ask(data_dir, {"type": "get_status"})["brokers"])

        # The signal reaches the demo alone (the service and the window run in sessions of their own),
        # and the demo ends each process it started, and what they started.
        started = {pid: " ".join(arguments(pid)) for pid in descendants(demo_pid)}
        programs = " ".join(started.values())
        for program in ("velbrook-daemon", "bin/Velbrook", "fake_cloud.py", "fake_broker.py", "server.mjs"):
            assert program in programs, started
        os.kill(demo_pid, ending)
        printed(run, "[demo] stopped", timeout=60)
        left = wait_until(lambda: not [pid for pid in started if alive(pid)], timeout=15)
        assert left, {pid: started[pid] for pid in started if alive(pid)}
        run.wait(timeout=30)
    finally:
        # A failed case still has the demo end what it started (the service and the window run in
        # sessions of their own), then ends the display and bus that this test started.
        if demo_pid is not None and alive(demo_pid):
            os.kill(demo_pid, signal.SIGTERM)
            wait_until(lambda: not alive(demo_pid), timeout=30)
        if run.poll() is None:
            os.killpg(run.pid, signal.SIGKILL)
            run.wait()


def demo_in(folder):
    """scripts/lib/demo.py as a module, working in `folder`."""
    spec = importlib.util.spec_from_file_location("velbrook_demo", DEMO)
    demo = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(demo)
    demo.DEMO = folder
    return demo


# What a screen says when something it asked for failed; the guide's steps show none of it.
ERROR_TEXT = re.compile(r"could not|couldn't|failed|unavailable|unreachable|not ready|went wrong|retry|try again", re.I)


# What the page shows: its text, and the choice each drop-down shows (which innerText leaves out).
SHOWN_TEXT = ("return [document.body.innerText, ...[...document.querySelectorAll('select')]"
              ".map((list) => list.selectedOptions[0]?.textContent ?? '')].join('\\n')")


def no_text(page, pattern, what, screen):
    """Fails when a line the page shows matches `pattern`, naming the screen and the line."""
    found = [line for line in page.run(SHOWN_TEXT).splitlines() if pattern.search(line)]
    assert not found, f"{screen} shows {what}: {found}"


def no_error_text(page, screen):
    no_text(page, ERROR_TEXT, "an error", screen)


# What a screen says where it has nothing to show, or only part of it: the demo's trades fill every
# page that shows trades.
EMPTY_TEXT = re.compile(r"nothing to analy|no .* yet|we need more (days|trades) to show|we need more real history"
                        r"|builds up here|trade a few times|waiting for your first|no current broker source|incomplete", re.I)
# A word of the machinery behind the screens, which a trader has no use for.
INTERNAL_WORD = re.compile(r"\bdaemon\b", re.I)


# The pages that show the demo's trades, each by its side-bar link, its tab, the button that asks
# for its figures (when they are not there at once) and the element that holds them.
TRADE_PAGES = [
    ("Journal", None, None, "journal-row"),
    ("Insights", "overview", None, "session-bars"),
    ("Insights", "patterns", None, "ledger-row"),
    ("Insights", "calendar", None, "calendar-grid"),
    ("Insights", "rule-lab", "lab-run", "lab-group"),
    ("Insights", "rule-lab", "challenge-run", "challenge-result"),
    ("Insights", "reports", None, "report-estimates"),
]
OTHER_PAGES = [("Home", "/app/home"), ("Brokers", "/app/brokers"), ("Rules", "/app/rules"), ("Accountability", "/app/partners")]


def walk_every_page(app, page, logins):
    """Opens every page as a trader would, from the side bar and the tabs: the pages of the demo's
    trades show their figures, and no page shows an error, an empty state where the demo has data,
    an internal word or a login's key."""
    for link, tab, press, figures in TRADE_PAGES:
        screen = f"{link}, tab {tab}" if tab else link
        page.click_link(link)
        if tab:
            page.click(f"tab-{tab}")
        if press:
            page.click(press)
        page.wait_for(f"return !!{page.element(figures)}", timeout=30)
        page.run(f"{page.element(figures)}.scrollIntoView(); return true")
        time.sleep(1)  # for the picture: the charts draw in 450 ms
        snapshot(app, f"demo-{(press or tab or link).lower()}")
        no_error_text(page, screen)
        no_text(page, EMPTY_TEXT, "an empty state", screen)
        no_text(page, INTERNAL_WORD, "an internal word", screen)
        no_login_key(page, logins, screen)
    for link, path in OTHER_PAGES:
        page.click_link(link)
        page.wait_for_path(path)
        no_error_text(page, link)
        no_text(page, INTERNAL_WORD, "an internal word", link)
        no_login_key(page, logins, link)


def no_login_key(page, logins, screen):
    """Fails when the page shows a service login's key (the account's internal name) anywhere, in
    either environment."""
    text = page.run(SHOWN_TEXT)
    shown = [login for login in logins if login in text]
    assert not shown, f"{screen} shows the internal key {shown}"


def wait_for_line(page, test_id, line, screen):
    """Waits until the element shows `line` as one of its lines (its figures come in a moment)."""
    shown = lambda: (page.run(f"return {page.element(test_id)}?.innerText ?? ''") or "").splitlines()  # noqa: E731
    assert wait_until(lambda: line in [text.strip() for text in shown()], timeout=30, pause=0.25), \
        f"{screen} never showed {line!r}: {shown()}"


def the_day_agrees_on_every_screen(app, page, data_dir):
    """Under the lock of the demo's loss, home, Insights, My month and the share preview tell one day:
    one losing trade of -$650, one loss in a row, one rule break."""
    feed = ask(data_dir, {"type": "get_feed"})
    assert feed["round_trips"] == 1, feed
    page.click_link("Home")
    page.wait_for_path("/app/home")
    assert wait_until(lambda: page.text("home-trades") == f"{feed['trade_count']} / 6", timeout=30), page.text("home-trades")
    assert page.text("home-losses") == "1", page.text("home-losses")
    assert page.text("home-pnl") == "-$650.00", page.text("home-pnl")
    wait_for_line(page, "this-month", "1 rule break", "home")
    snapshot(app, "demo-home-the-day")
    page.click_link("Insights")
    page.click("tab-overview")
    page.wait_for_text("rhythm-counts")
    assert wait_until(lambda: "1 rule stopped me" in page.text("rhythm-counts"), timeout=30), page.text("rhythm-counts")
    page.run(f"{page.element('score-hero')}.scrollIntoView({{ block: 'center' }}); return true")
    snapshot(app, "demo-insights-the-day")
    page.click("tab-reports")
    wait_for_line(page, "report-card", "1 time your rules stopped trading", "My month")
    page.click("report-share")
    page.click("share-choice-evidence")
    wait_for_line(page, "share-preview", "What my protection did", "the share preview")
    preview = page.run(f"return {page.element('share-preview')}.innerText")
    assert "\n1 rule stop - " in preview, preview
    snapshot(app, "demo-share-preview-the-day")


def answered(cloud, path):
    """Whether the front end's fake has answered a request for `path`."""
    return any(entry["path"] == path and "status" in entry for entry in cloud.web("GET", "/requests"))


def shown_step(page, step):
    page.wait_for(f"return document.querySelector('[data-testid=setup-card]')?.dataset.step === {json.dumps(str(step))}")


@contextlib.contextmanager
def picture_on_failure(app, name):
    """Saves the main window's picture when a step fails, to show where it stood."""
    try:
        yield
    except Exception:
        with contextlib.suppress(Exception):
            snapshot(app, name)
        raise


def test_the_guide_followed_in_the_window_leads_through_set_up_to_the_dashboard_and_the_lock(tmp_path):
    demo = demo_in(tmp_path / "demo")
    assert demo.fresh_folder()
    with contextlib.ExitStack() as running:
        cloud, broker, service = demo.start_fakes_and_service(running)
        assert demo.wait_for_service(service), (demo.DEMO / "service.log").read_text()
        guide = demo.guide(cloud, broker)
        window_home = tmp_path / "window"
        window_home.mkdir()
        app = desktop_app.DesktopApp(window_home, demo.DEMO, window=True, env=demo.window_env(cloud))
        app.start()
        running.callback(app.stop)
        page = Page(app)
        with picture_on_failure(app, "demo-failed"):
            # 1. Sign in with the printed account.
            email, password = re.search(r"Sign in with +(\S+) +/ +(\S+)", guide).groups()
            app.wait_event("window_mapped", timeout=90, label="main")
            page.wait_for("return !!document.querySelector('[data-testid=login-email]')")
            page.type("login-email", email)
            page.type("login-password", password)
            page.click("login-submit")
            page.wait_for_path("/app/home")
            assert wait_until(lambda: answered(cloud, "/community/me"), timeout=30)
            no_error_text(page, "home before the broker")

            # 2. Brokers: Search, the Tradovate row of the table, its sign-in.
            assert 'type Tradovate into Search' in guide and 'click the Tradovate row of the table' in guide, guide
            page.click_link("Brokers")
            page.wait_for_path("/app/brokers")
            page.type("broker-search", "Tradovate")
            page.click_row("catalogue-row", "Tradovate")
            page.wait_for_path("/app/brokers/tradovate")
            no_error_text(page, "the Tradovate page")
            capability = page.wait_for_text("protection-title")
            page.click("desktop-sign-in")
            page.wait_for_path("/app/setup", timeout=90)

            # 3. The set-up steps: the history is ready, the starting plan is shown, turned on in Rules,
            # and the set-up ends on the dashboard.
            shown_step(page, 5)
            page.wait_for("return document.querySelector('[data-testid=setup-card]').textContent"
                          ".includes('We need more trades to learn what fits you')")
            trade_count = sum(len(session) for session in demo.SESSIONS)
            assert page.text("plan-history").startswith(f"{trade_count} closed trades checked: "), page.text("plan-history")
            snapshot(app, "demo-setup-findings")
            no_error_text(page, "set-up step 5")
            page.click("setup-next")
            shown_step(page, 6)
            page.wait_for_text("plan-rule")
            snapshot(app, "demo-setup-plan")
            no_error_text(page, "set-up step 6")
            # The broker's capability reads as on its page, and the account by its name, never its key.
            assert page.text("plan-capability").startswith(capability), (page.text("plan-capability"), capability)
            # A login's key without its environment: the broker sign-in adds the live one and the demo one.
            logins = {account["login"].rsplit("/", 1)[0] for account in ask(demo.DEMO / "Velbrook", {"type": "get_feed"})["accounts"]}
            no_login_key(page, logins, "set-up step 6")
            page.click("plan-review")
            page.wait_for_path("/app/rules")
            no_error_text(page, "Rules")
            assert page.wait_for_text("plan-capability").startswith(capability)
            no_login_key(page, logins, "Rules")
            page.click("plan-turn-on")
            page.wait_for_text("rules-confirm-accept")
            no_login_key(page, logins, "the approve dialog")
            page.click("rules-confirm-accept")
            page.wait_for_path("/app/setup")
            shown_step(page, 8)
            page.wait_for("return !!document.querySelector('[data-testid=partners-empty], [data-testid=partners-load-failed]')")
            snapshot(app, "demo-setup-partners")
            no_error_text(page, "set-up step 8")
            page.click("setup-next")
            shown_step(page, 9)
            page.click("setup-finish")
            page.wait_for_path("/app/home")
            assert wait_until(lambda: ask(demo.DEMO / "Velbrook", {"type": "get_rules"}).get("loss_limit") == demo.LOSS_LIMIT,
                              timeout=30), ask(demo.DEMO / "Velbrook", {"type": "get_rules"})
            snapshot(app, "demo-home")
            no_error_text(page, "home")

            # 4. The printed loss command: the lock view, then home under the lock.
            loss_command = next(line.strip() for line in guide.splitlines() if line.strip().startswith("curl "))
            ran = subprocess.run(loss_command, shell=True, capture_output=True, text=True, timeout=30)
            assert ran.returncode == 0, ran
            assert page.wait_for_text("lock-subtitle", timeout=60).startswith("Unlocks automatically in")
            snapshot(app, "demo-lock")
            no_error_text(page, "the lock view")
            detail = page.text("lock-detail")
            assert demo.ACCOUNT["name"] in detail and "Daily loss limit reached" in detail, detail
            page.click("open-velbrook")
            page.wait_for_text("lock-banner-release", timeout=30)
            page.wait_for_path("/app/home")
            snapshot(app, "demo-home-after-lock")
            no_error_text(page, "home under the lock")

            # 5. Every page under the lock, the journal's and the insights' of the demo's trades among them.
            assert "Journal lists those trades" in guide, guide
            walk_every_page(app, page, logins)
            the_day_agrees_on_every_screen(app, page, demo.DEMO / "Velbrook")
            unrouted = {f"{entry['method']} {entry['path']}" for entry in cloud.web("GET", "/requests") if entry.get("unrouted")}
            assert not unrouted, f"the pages asked the fake cloud for what it does not serve: {unrouted}"
