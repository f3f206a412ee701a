"""The main window of a Velbrook run in its test mode (desktop_app.DesktopApp
with window=True), worked as a trader would: scripts run in its page click and
type into the app's own controls, and the window's picture is saved among the
screenshots."""

import json

import desktop_app
from polling import wait_until


def snapshot(app, name):
    """Saves the main window's picture as <name>.png among the screenshots."""
    desktop_app.SCREENSHOT_DIR.mkdir(parents=True, exist_ok=True)
    app.request(cmd="screenshot", window="main", path=str(desktop_app.SCREENSHOT_DIR / f"{name}.png"))


class Page:
    """Window main of the real app: scripts run in its page."""

    def __init__(self, app):
        self.app = app

    def run(self, script, timeout=30):
        answer = self.app.request(cmd="eval", window="main", script=script, timeout=timeout)
        assert answer["ok"], answer
        return json.loads(answer["value"])

    def invoke(self, name, args):
        """A bridge call from the page; a refusal comes back as {"refused": text}."""
        return self.run(f"try {{ return await window.DesktopHostBridge.invoke({json.dumps(name)}, "
                        f"{json.dumps(args)}) }} catch (e) {{ return {{ refused: String(e) }} }}")

    def to_service(self, request):
        return self.invoke("daemon_send", {"request": request})

    def wait_for(self, script, timeout=60):
        assert wait_until(lambda: self.run(script), timeout=timeout, pause=0.25), f"never true: {script}"

    def wait_for_path(self, path, timeout=60):
        self.wait_for(f"return location.pathname === {json.dumps(path)}", timeout)

    def element(self, test_id):
        return f"document.querySelector('[data-testid={json.dumps(test_id)}]')"

    def usable(self, test_id):
        """True once the element is there for a user: shown, enabled and not in an inert part (the
        page behind a modal dialog)."""
        element = self.element(test_id)
        return f"!!{element} && !{element}.disabled && !{element}.closest('[inert]')"

    def text(self, test_id):
        """The element's text, or None while the page shows no such element."""
        return self.run(f"return {self.element(test_id)}?.textContent.trim() ?? null")

    def wait_for_text(self, test_id, timeout=60):
        found = wait_until(lambda: self.text(test_id), timeout=timeout, pause=0.25)
        assert found, f"the page never showed {test_id}"
        return found

    def click(self, test_id):
        self.wait_for(f"return {self.usable(test_id)}")
        self.run(f"{self.element(test_id)}.click(); return true")

    def click_row(self, test_id, text):
        """Clicks the first element `test_id` whose text holds `text`."""
        found = f"[...document.querySelectorAll('[data-testid={json.dumps(test_id)}]')].find((row) => row.textContent.includes({json.dumps(text)}))"
        self.wait_for(f"return !!{found}")
        self.run(f"{found}.click(); return true")

    def click_link(self, name):
        self.run(f"[...document.querySelectorAll('a')].find((a) => a.textContent.trim() === {json.dumps(name)}).click(); "
                 "return true")

    def type(self, test_id, value, event="input"):
        """Types into a field as a user would; the page reads it on `event`."""
        self.wait_for(f"return {self.usable(test_id)}")
        self.run(f"const field = {self.element(test_id)}; field.focus(); field.value = {json.dumps(value)}; "
                 f"field.dispatchEvent(new Event({json.dumps(event)}, {{ bubbles: true }})); field.blur(); return true")
