"""Broker sessions written into session.json before the service starts."""

import json


def store_password_session(data_dir, name, demo=False):
    """One confirmed Tradovate password session `tradovate/<name>` without an owner."""
    data_dir.mkdir(parents=True, exist_ok=True)
    creds = {"name": name, "password": "pw", "app_id": "app", "app_version": "1.0", "cid": 8, "sec": "s",
             "device_id": "dev", "demo": demo}
    sessions = {f"tradovate/{name}": {"auth": {"kind": "password", "creds": creds, "broker": "tradovate"},
                                      "origin": "confirmed", "owner_user_id": None}}
    (data_dir / "session.json").write_text(json.dumps(sessions))
