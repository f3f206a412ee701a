"""What the tests of the Windows programs under Wine share."""
import os
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
WINE_RUN = os.path.join(ROOT, "scripts", "wine-run")


def windows_path(path):
    """The path as Wine's drive Z: (the Unix root) shows it."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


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
