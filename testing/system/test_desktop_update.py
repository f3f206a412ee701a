"""The desktop app's start-up update against a release endpoint of the test's
own: the outcome record, the window shown only after the check, a verified
installer started (and the app ending), and every way the check can fail."""

import base64
import json
import re
import stat
import subprocess

import pytest

from conftest import BIN_DIR, UNDER_WINE, linux_only, windows_only
from desktop_app import desktop_app
from polling import wait_until
from process_memory import peak_memory_kib
from update_endpoint import Answer, MinisignKey, UpdateEndpoint, fake_installer

RECORD = "startup-update-status.json"


@pytest.fixture
def endpoint():
    served = UpdateEndpoint()
    yield served
    served.close()


@pytest.fixture
def key():
    return MinisignKey()


class ScriptLauncher:
    """A stand-in for starting an installer: records its arguments, one JSON
    list a line; each start is the list, the installer's path first."""

    def __init__(self, folder):
        self.log = folder / "launched.log"
        self.program = folder / "launch-installer"
        self.program.write_text("#!/usr/bin/python3\nimport json, sys\n"
                                f"open({str(self.log)!r}, 'a').write(json.dumps(sys.argv[1:]) + '\\n')\n")
        self.program.chmod(self.program.stat().st_mode | stat.S_IEXEC)

    def env(self, program=None):
        """The app's setting that names `program`, the stand-in by default."""
        return {"VELBROOK_TEST_INSTALLER_LAUNCHER": str(program or self.program)}

    def starts(self):
        return [json.loads(line) for line in self.log.read_text().splitlines()] if self.log.exists() else []


@pytest.fixture
def launcher(tmp_path):
    if UNDER_WINE:
        from wine_desktop import InstallerLauncher

        return InstallerLauncher(tmp_path)
    return ScriptLauncher(tmp_path)


@pytest.fixture
def desktop(tmp_path, endpoint, key, launcher):
    started = []

    def start(env=None):
        program_data = tmp_path / "ProgramData"
        program_data.mkdir(exist_ok=True)
        app = desktop_app(tmp_path, program_data, env={
            "VELBROOK_TEST_UPDATE_ENDPOINT": endpoint.manifest_url,
            "VELBROOK_TEST_UPDATER_PUBKEY": key.public_key(),
            **launcher.env(),
            **(env or {})}).start()
        started.append(app)
        return app

    yield start
    for app in started:
        app.stop()


def record_of(app):
    return (app.app_folder / RECORD).read_text()


def shown(app, timeout=30):
    return app.wait_event("window_show", timeout=timeout, label="main")


def failed_detail(app, timeout=30):
    shown(app, timeout)
    record = json.loads(record_of(app))
    assert record["state"] == "failed"
    assert app.invoke("startup_update_status")["value"] == {"failed": True, "currentVersion": "0.2.50", "folderRefusal": None}
    detail = record["technicalDetail"]
    assert len(detail) <= 2048 and not re.search(r"[\x00-\x1f\x7f-\x9f]", detail)
    return detail


def test_nothing_newer_records_current_and_shows_the_window(desktop, endpoint):
    app = desktop()
    shown(app)
    text = record_of(app)
    seconds = re.search(r'"recordedAtUnixSeconds": (\d+),', text).group(1)
    assert text == ('{\n  "state": "current",\n  "currentVersion": "0.2.50",\n'
                    f'  "recordedAtUnixSeconds": {seconds},\n  "technicalDetail": null\n}}')
    assert app.invoke("startup_update_status")["value"] == {"failed": False, "currentVersion": "0.2.50", "folderRefusal": None}
    path, headers = endpoint.requests[0]
    assert path == "/latest.json" and headers["Accept"] == "application/json"


@pytest.mark.parametrize("prehashed", [True, False], ids=["prehashed", "legacy"])
def test_a_verified_installer_is_started_and_the_app_ends(tmp_path, desktop, endpoint, key, launcher, prehashed):
    installer = fake_installer()
    endpoint.offer("0.2.51", installer, key.sign(installer, prehashed=prehashed, version="0.2.51"))
    earlier = '{"state":"failed","currentVersion":"0.2.49","recordedAtUnixSeconds":1,"technicalDetail":"x"}'
    folder = tmp_path / "LocalAppData" / "com.velbrook.app"
    folder.mkdir(parents=True)
    (folder / RECORD).write_text(earlier)
    app = desktop()
    assert app.proc.wait(timeout=30) == 0
    # The installer starts on its own, maybe after the app has ended.
    assert wait_until(launcher.starts, timeout=10)
    (program, *switches), = launcher.starts()
    assert program.endswith(".exe")
    assert switches == ["/P", "/R", "/UPDATE", "/ARGS"]
    with open(program, "rb") as saved:
        assert saved.read() == installer
    assert (folder / RECORD).read_text() == earlier
    assert [e for e in app.events if e.get("event") == "window_show"] == []
    download = [headers for path, headers in endpoint.requests if path.startswith("/files/")]
    assert download[0]["Accept"] == "application/octet-stream"


def test_a_signature_by_another_key_is_refused_and_the_window_shows(desktop, endpoint, launcher):
    installer = fake_installer()
    endpoint.offer("0.2.51", installer, MinisignKey(b"OTHERKEY").sign(installer), platform_key="windows-x86_64")
    app = desktop()
    assert failed_detail(app) == "the signature was made with a different key than the one trusted"
    assert launcher.starts() == []


def test_an_installer_that_cannot_be_started_takes_the_failure_path(tmp_path, desktop, endpoint, key, launcher):
    installer = fake_installer()
    endpoint.offer("0.2.51", installer, key.sign(installer, version="0.2.51"))
    app = desktop(env=launcher.env(tmp_path / "no-such-launcher"))
    assert failed_detail(app) == "No such file or directory"
    assert app.proc.poll() is None


@pytest.mark.parametrize("script, detail", [
    ({"/latest.json": Answer(200, {"version": "0.2.51", "platforms": {"windows-x86_64": {
        "url": "{origin}/files/missing.exe", "signature": "c2ln"}}})},
     "Download request failed with status: 404 Not Found"),
    ({"/latest.json": Answer(200, {"version": "0.2.51", "signature": "c2ln"})},
     "the `url` field was not set on the updater response"),
    ({"/latest.json": Answer(200, {"version": "0.2.51", "url": "{origin}/files/x.exe"})},
     "the `signature` field was not set on the updater response"),
    ({"/latest.json": Answer(200, {"version": "0.2.51", "platforms": {"darwin-aarch64": {"url": "u", "signature": "s"}}})},
     'None of the fallback platforms ["windows-x86_64-nsis", "windows-x86_64"] were found in the response '
     "`platforms` object"),
    ({"/latest.json": Answer(500, b"oops")}, "Could not fetch a valid release JSON from the remote"),
], ids=["installer-404", "no-url", "no-signature", "no-platform", "manifest-500"])
def test_each_failed_check_is_recorded_with_its_text(desktop, endpoint, script, detail):
    for path, answer in script.items():
        answer.body = answer.body.replace(b"{origin}", endpoint.origin.encode())
        endpoint.answers[path] = answer
    assert failed_detail(desktop()) == detail


def test_a_pre_release_of_the_running_version_is_not_newer(desktop, endpoint, key, launcher):
    installer = fake_installer()
    endpoint.offer("0.2.50-beta", installer, key.sign(installer, version="0.2.50-beta"))
    app = desktop()
    shown(app)
    assert json.loads(record_of(app))["state"] == "current"
    assert launcher.starts() == []


def test_a_stalled_download_fails_instead_of_hiding_the_window(desktop, endpoint, key):
    installer = fake_installer(64 * 1024)
    endpoint.offer("0.2.51", installer, key.sign(installer, version="0.2.51"))
    endpoint.answers["/files/Velbrook-setup.exe"].stall_after = 1024
    app = desktop(env={"VELBROOK_TEST_UPDATE_STALL_SECONDS": "2"})
    assert failed_detail(app)


def test_a_manifest_later_than_15_s_fails_and_nothing_shows_the_window_before(desktop, endpoint):
    endpoint.answers["/latest.json"] = Answer(204, delay=17)
    app = desktop()
    app.wait_event("tray_created")
    assert app.invoke("focus_main_window")["ok"] is True
    app.send(cmd="tray_menu", id="open")
    assert [e for e in app.settle(2.0) if e.get("event") == "window_show"] == []
    assert failed_detail(app)


UNINSTALL_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Velbrook"


@pytest.fixture
def recorded_installation():
    """Records an installation's folder as the installer does (`InstallLocation`
    of its uninstall entry) in the run's prefix, and takes the record out at
    the end: the system tests' builds run unregistered."""
    from wine import WINE_RUN

    def record(folder):
        added = subprocess.run([str(WINE_RUN), "reg", "add", UNINSTALL_KEY, "/v", "InstallLocation", "/t", "REG_SZ",
                                "/d", folder, "/f"], capture_output=True, timeout=60)
        assert added.returncode == 0, added.stderr

    yield record
    subprocess.run([str(WINE_RUN), "reg", "delete", UNINSTALL_KEY, "/f"], capture_output=True, timeout=60)


# An installation an older build put in a folder the installer's check now
# refuses never downloads or starts an installer that would end refusing it,
# at every start: the app asks the same check first and tells why, as a
# refusal, not a failed update (the front end tells it once). The control: a
# folder the check takes still updates.
@windows_only("the installer's folder check is Windows' own; Linux installs no updates")
def test_an_installation_in_a_refused_folder_downloads_no_installer_and_says_why(
        tmp_path, desktop, endpoint, key, launcher, recorded_installation):
    from wine import windows_path

    installer = fake_installer()
    endpoint.offer("0.2.51", installer, key.sign(installer, version="0.2.51"))
    folder = tmp_path / "Velbrook"
    folder.mkdir()
    folder.chmod(0o777)  # everyone may change it, as Wine keeps a folder's rules
    recorded_installation(windows_path(folder))
    refusal = (f"Velbrook 0.2.51 cannot be installed in {windows_path(folder)}: {windows_path(folder)} can be changed "
               "by accounts other than the administrators and the system")
    for _ in range(2):  # every start finds it again; none starts the installer
        app = desktop()
        shown(app)
        record = json.loads(record_of(app))
        assert (record["state"], record["technicalDetail"]) == ("refused", refusal)
        assert app.invoke("startup_update_status")["value"] == {
            "failed": False, "currentVersion": "0.2.50", "folderRefusal": refusal}
        app.stop()
    assert launcher.starts() == []
    assert [path for path, _ in endpoint.requests if path.startswith("/files/")] == []

    recorded_installation(r"C:\Program Files\Velbrook")
    app = desktop()
    assert app.proc.wait(timeout=30) == 0
    assert wait_until(launcher.starts, timeout=10)


# Hostile release hosts. The app's peak resident memory under any of them
# stays below this bound (about 55 MiB here, nearly all of it the app's
# own): the installer streams to disk, so an endless download costs no
# memory. Without the limit one took the app to 4.5 GB.
MEMORY_BOUND_KIB = 128 * 1024


@pytest.mark.parametrize("signed_as, detail", [
    ("0.2.40", "the installer's signature names version 0.2.40, not the offered 9.9.9"),
    (None, "the installer's signature names no version"),
], ids=["old-version", "no-version"])
def test_a_signed_old_installer_offered_as_newer_never_starts(desktop, endpoint, key, launcher, signed_as, detail):
    installer = fake_installer()
    endpoint.offer("9.9.9", installer, key.sign(installer, version=signed_as))
    app = desktop()
    assert failed_detail(app) == detail
    assert launcher.starts() == []
    assert app.proc.poll() is None


def test_an_endless_download_fails_at_the_installer_limit(desktop, endpoint, key, launcher):
    installer = fake_installer()
    endpoint.offer("0.2.51", installer, key.sign(installer, version="0.2.51"))
    endpoint.answers["/files/Velbrook-setup.exe"].endless = True
    app = desktop()
    # The limit's 256 MiB take some 20 s to arrive under Wine on a quiet machine.
    assert failed_detail(app, timeout=180) == "the answer's body is larger than 268435456 bytes"
    if not UNDER_WINE:  # under Wine the process started here is the launching shell, not the app
        peak = peak_memory_kib(app.proc.pid)
        print(f"peak resident memory: {peak} KiB")
        assert peak < MEMORY_BOUND_KIB
    assert launcher.starts() == []


# A trickle below the minimum rate (4 bytes a second) is a stall although
# bytes keep coming; one above it (2 KiB a second) that would take minutes
# meets the overall deadline.
@pytest.mark.parametrize("size, rate, env, detail", [
    (64 * 1024, 4, {"VELBROOK_TEST_UPDATE_STALL_SECONDS": "2"}, "Operation too slow"),
    (512 * 1024, 2048, {"VELBROOK_TEST_UPDATE_DEADLINE_SECONDS": "3"}, "the start-up update did not finish within 3 seconds"),
], ids=["stall", "deadline"])
def test_a_slow_download_fails_and_the_window_shows(desktop, endpoint, key, launcher, size, rate, env, detail):
    installer = fake_installer(size)
    endpoint.offer("0.2.51", installer, key.sign(installer, version="0.2.51"))
    endpoint.answers["/files/Velbrook-setup.exe"].rate = rate
    app = desktop(env=env)
    assert failed_detail(app).startswith(detail)
    assert launcher.starts() == []


@linux_only("the release tool runs on the Linux build machine only")
def test_the_release_tools_manifest_is_installed(tmp_path, desktop, endpoint, key, launcher):
    installer = tmp_path / "Velbrook-setup.exe"
    installer.write_bytes(fake_installer())
    key_file = tmp_path / "release.key"
    key_file.write_text(key.secret_key_file())
    made = subprocess.run([str(BIN_DIR / "velbrook-release"), str(key_file), str(installer), "0.2.51",
                           endpoint.origin + "/files/Velbrook-setup.exe"], capture_output=True, text=True, timeout=30)
    assert made.returncode == 0, made.stderr
    manifest = json.loads(made.stdout)
    assert manifest["version"] == "0.2.51"
    endpoint.answers["/latest.json"] = Answer(200, made.stdout.encode())
    endpoint.answers["/files/Velbrook-setup.exe"] = Answer(200, installer.read_bytes())
    app = desktop()
    assert app.proc.wait(timeout=30) == 0
    assert wait_until(launcher.starts, timeout=10)
    (program, *_), = launcher.starts()
    with open(program, "rb") as saved:
        assert saved.read() == installer.read_bytes()


# minisign itself checks what the release tool signs, with a key minisign
# made: without a password (-W) and with one (read from standard input when
# minisign has no terminal, and handed to the tool in its setting).
@linux_only("the release tool runs on the Linux build machine only")
@pytest.mark.parametrize("password", [None, "correct horse"], ids=["unencrypted", "encrypted"])
def test_minisign_verifies_what_the_release_tool_signs(tmp_path, password):
    secret, public = tmp_path / "release.key", tmp_path / "release.pub"
    made_key = subprocess.run(["minisign", "-G", "-p", str(public), "-s", str(secret)] + (["-W"] if password is None else []),
                              input="" if password is None else f"{password}\n{password}\n",
                              capture_output=True, text=True, timeout=60)
    assert made_key.returncode == 0, made_key.stderr
    installer = tmp_path / "Velbrook_0.2.51_x64-setup.exe"
    installer.write_bytes(fake_installer())
    env = {"PATH": "/usr/bin:/bin"} | ({} if password is None else {"VELBROOK_RELEASE_KEY_PASSWORD": password})
    made = subprocess.run([str(BIN_DIR / "velbrook-release"), str(secret), str(installer), "0.2.51",
                           "https://example.test/Velbrook_0.2.51_x64-setup.exe"],
                          capture_output=True, text=True, timeout=30, env=env)
    assert made.returncode == 0, made.stderr
    signature = tmp_path / "installer.minisig"
    signature.write_bytes(base64.b64decode(json.loads(made.stdout)["platforms"]["windows-x86_64-nsis"]["signature"]))
    verified = subprocess.run(["minisign", "-V", "-p", str(public), "-x", str(signature), "-m", str(installer)],
                              capture_output=True, text=True, timeout=30)
    assert verified.returncode == 0, verified.stdout + verified.stderr
    assert "version:0.2.51" in verified.stdout
