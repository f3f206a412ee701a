"""Broker sessions written into a scratch data folder before the service
starts, their secrets sealed under the scratch machine key as the service
itself stores them, so that reading them costs what it costs on a user's
machine."""

import base64
import ctypes
import json
import os
import pathlib

NONCE_BYTES = 24  # crypto_secretbox_NONCEBYTES
MAC_BYTES = 16  # crypto_secretbox_MACBYTES
KEY_BYTES = 32  # crypto_secretbox_KEYBYTES
MARKER = "vbprotected:v1:"


def _sodium():
    lib = ctypes.CDLL("libsodium.so.23")
    if lib.sodium_init() < 0:
        raise SystemExit("libsodium failed to initialise")
    lib.crypto_secretbox_easy.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_ulonglong, ctypes.c_char_p,
                                          ctypes.c_char_p]
    return lib


def machine_key(path: pathlib.Path) -> bytes:
    """The scratch machine's key, created as the service creates it."""
    if not path.exists():
        path.parent.mkdir(parents=True, exist_ok=True)
        fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
        with os.fdopen(fd, "wb") as f:
            f.write(os.urandom(KEY_BYTES))
    return path.read_bytes()


def seal(sodium, key: bytes, plain: str) -> str:
    data = plain.encode()
    nonce = os.urandom(NONCE_BYTES)
    boxed = ctypes.create_string_buffer(MAC_BYTES + len(data))
    sodium.crypto_secretbox_easy(boxed, data, len(data), nonce, key)
    return MARKER + base64.b64encode(nonce + boxed.raw).decode()


def store_sessions(data_dir: pathlib.Path, key_file: pathlib.Path, count: int, broker: str = "tradovate"):
    """`count` confirmed live password sessions <broker>/trader<n> (the
    NinjaTrader ones sign in at the same broker API)."""
    sodium = _sodium()
    key = machine_key(key_file)
    sessions = {}
    for n in range(count):
        creds = {"name": f"trader{n}", "password": seal(sodium, key, "pw"), "app_id": "app", "app_version": "1.0",
                 "cid": 8, "sec": seal(sodium, key, "s"), "device_id": "dev", "demo": False}
        sessions[f"{broker}/trader{n}"] = {"auth": {"kind": "password", "creds": creds, "broker": broker},
                                            "origin": "confirmed", "owner_user_id": None}
    data_dir.mkdir(parents=True, exist_ok=True)
    (data_dir / "session.json").write_text(json.dumps(sessions, indent=2))


def script_broker(broker):
    """The fake broker's answers for those sessions: one live account, no fills,
    no positions."""
    broker.route("live", "POST", "/auth/accesstokenrequest", {"json": {"accessToken": "TOKEN"}})
    broker.route("live", "GET", "/account/list", {"json": [{"id": 7, "name": "A7"}]})
    broker.route("live", "GET", "/fill/list", {"json": []})
    broker.route("live", "POST", "/cashBalance/getcashbalancesnapshot",
                 {"json": {"realizedPnL": 0, "openPnL": 0, "totalCashValue": 10000}})
    broker.route("live", "GET", "/position/list", {"json": []})
