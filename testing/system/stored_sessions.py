"""Broker sessions written into session.json before the service starts."""

import base64
import json

# A Tradovate OAuth session: the broker access token names the broker-side user u42, whose live
# login is the session's key.
OAUTH_SUBJECT = base64.urlsafe_b64encode(json.dumps({"sub": "u42"}).encode()).decode().rstrip("=")
OAUTH_TOKEN = f"h.{OAUTH_SUBJECT}.s"
OAUTH_KEY = "tradovate/u42/live"


def store_password_session(data_dir, name, demo=False):
    """One confirmed Tradovate password session `tradovate/<name>` without an owner."""
    data_dir.mkdir(parents=True, exist_ok=True)
    creds = {"name": name, "password": "pw", "app_id": "app", "app_version": "1.0", "cid": 8, "sec": "s",
             "device_id": "dev", "demo": demo}
    sessions = {f"tradovate/{name}": {"auth": {"kind": "password", "creds": creds, "broker": "tradovate"},
                                      "origin": "confirmed", "owner_user_id": None}}
    (data_dir / "session.json").write_text(json.dumps(sessions))


def store_oauth_session(data_dir, origin, owner):
    """The OAuth session `OAUTH_KEY` with its origin ("local_pending", "confirmed") and cloud owner."""
    data_dir.mkdir(parents=True, exist_ok=True)
    auth = {"kind": "o_auth", "access_token": OAUTH_TOKEN, "demo": False, "broker": "tradovate"}
    sessions = {OAUTH_KEY: {"auth": auth, "origin": origin, "owner_user_id": owner}}
    (data_dir / "session.json").write_text(json.dumps(sessions))
