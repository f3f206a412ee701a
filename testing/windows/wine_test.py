"""What the tests of the Windows programs under Wine share."""
import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
WINE_RUN = os.path.join(ROOT, "scripts", "wine-run")


def windows_path(path):
    """The path as Wine's drive Z: (the Unix root) shows it."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def run(main):
    """Runs a test's `main`: a failed assertion is printed and exits 1."""
    try:
        main()
    except AssertionError as failure:
        print(failure)
        sys.exit(1)
