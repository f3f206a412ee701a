"""What the tests of the Windows programs under Wine share."""
import os
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
WINE_RUN = os.path.join(ROOT, "scripts", "wine-run")


def windows_path(path):
    """The path as Wine's drive Z: (the Unix root) shows it."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def use_virtual_desktop(env, size, limit_s):
    """Has the prefix of `env` show its windows inside one desktop window of
    `size` (width, height), Wine's virtual desktop: only there does Wine's
    Explorer serve the desktop's shell, through which the installer has the
    app started. Takes effect in the prefix's next session: the caller ends
    the current one."""
    for key, name, value in ((r"HKCU\Software\Wine\Explorer", "Desktop", "Default"),
                             (r"HKCU\Software\Wine\Explorer\Desktops", "Default", f"{size[0]}x{size[1]}")):
        added = subprocess.run([WINE_RUN, "reg", "add", key, "/v", name, "/d", value, "/f"], env=env,
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               timeout=limit_s).returncode
        assert added == 0, f"reg add {key} {name}: exit {added}"


def wait_for(what, check, limit_s):
    """The first true answer of `check`, asked once a second within the limit."""
    deadline = time.monotonic() + limit_s
    while time.monotonic() < deadline:
        if answer := check():
            return answer
        time.sleep(1)
    raise AssertionError(f"{what}: not within {limit_s} s")


def run(main):
    """Runs a test's `main`: a failed assertion is printed and exits 1."""
    try:
        main()
    except AssertionError as failure:
        print(failure)
        sys.exit(1)
