"""Waiting for what a running program does next."""

import time


def wait_until(condition, timeout=30, pause=0.1):
    """The first truthy answer of `condition` within `timeout` seconds, else None."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        found = condition()
        if found:
            return found
        time.sleep(pause)
    return None
