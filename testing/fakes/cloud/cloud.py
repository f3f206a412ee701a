"""Starts the fake cloud for a pytest and scripts it.

    with FakeCloud() as cloud:
        cloud.route("PUT", "/device-connections", {"json": {"data": {"generation": 4}}})
        ...
        cloud.requests()
"""

import pathlib
import sys

# Started and scripted like the fake broker.
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "broker"))
from broker import ScriptedFake  # noqa: E402


class FakeCloud(ScriptedFake):
    SERVER = pathlib.Path(__file__).with_name("fake_cloud.py")

    def route(self, method, path, *answers):
        """Scripts a route: the answers in turn, the last one repeating."""
        self._call("POST", "/_control/route", {"method": method, "path": path, "answers": list(answers)})

    # --- Lock document ---------------------------------------------------

    def set_lock(self, document=None, apply_relays=None):
        """Replaces the lock document; apply_relays False holds relays back."""
        spec = {}
        if document is not None:
            spec["document"] = document
        if apply_relays is not None:
            spec["apply_relays"] = apply_relays
        self._call("POST", "/_control/lock", spec)
