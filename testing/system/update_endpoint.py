"""A release endpoint for the desktop app's start-up update, on 127.0.0.1 in
this test process: the manifest at /latest.json and installers under
/files/, each answer scripted by the test; and minisign keys and signatures
made here (Ed25519, the pre-hashed and the legacy forms)."""

import base64
import hashlib
import http.server
import json
import os
import threading
import time

from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey
from cryptography.hazmat.primitives.serialization import Encoding, NoEncryption, PrivateFormat, PublicFormat


class MinisignKey:
    def __init__(self, key_id=b"TESTKEY1"):
        self.key_id = key_id
        self._secret = Ed25519PrivateKey.generate()

    def public_key(self):
        """Base64 of the public key file, as the updater setting carries it."""
        raw = self._secret.public_key().public_bytes(Encoding.Raw, PublicFormat.Raw)
        text = "untrusted comment: minisign public key %s\n%s\n" % (
            self.key_id.hex().upper(), base64.b64encode(b"Ed" + self.key_id + raw).decode())
        return base64.b64encode(text.encode()).decode()

    def sign(self, data, prehashed=True, version=None, trusted_comment=None):
        """Base64 of the signature file over `data`, as the manifest carries it;
        the trusted comment names `version` the way the release tool writes it."""
        if trusted_comment is None:
            trusted_comment = "timestamp:1765000000\tfile:Velbrook-setup.exe"
            if version is not None:
                trusted_comment += "\tversion:" + version
        message = hashlib.blake2b(data, digest_size=64).digest() if prehashed else data
        signature = self._secret.sign(message)
        global_signature = self._secret.sign(signature + trusted_comment.encode())
        text = "untrusted comment: signature from minisign secret key\n%s\ntrusted comment: %s\n%s\n" % (
            base64.b64encode((b"ED" if prehashed else b"Ed") + self.key_id + signature).decode(),
            trusted_comment, base64.b64encode(global_signature).decode())
        return base64.b64encode(text.encode()).decode()


    def secret_key_file(self):
        """The text of an unencrypted minisign secret key file holding this key."""
        seed = self._secret.private_bytes(Encoding.Raw, PrivateFormat.Raw, NoEncryption())
        raw = self._secret.public_key().public_bytes(Encoding.Raw, PublicFormat.Raw)
        secret = seed + raw  # the Ed25519 secret key as libsodium holds it
        checksum = hashlib.blake2b(b"Ed" + self.key_id + secret, digest_size=32).digest()
        body = b"Ed" + b"\0\0" + b"B2" + bytes(32) + bytes(16) + self.key_id + secret + checksum
        return "untrusted comment: minisign secret key\n%s\n" % base64.b64encode(body).decode()


class Answer:
    def __init__(self, status=200, body=b"", delay=0.0, stall_after=None, rate=None, endless=False):
        self.status = status
        self.body = body if isinstance(body, bytes) else json.dumps(body).encode()
        self.delay = delay
        # Send this many body bytes, then nothing more until the client gives up.
        self.stall_after = stall_after
        # Send the body at this many bytes a second.
        self.rate = rate
        # Send bytes without end (the announced length is a lie) until the client gives up.
        self.endless = endless


class UpdateEndpoint:
    """Serves scripted answers by path; unscripted paths answer 404."""

    def __init__(self):
        self.answers = {"/latest.json": Answer(204)}
        self.requests = []
        endpoint = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def do_GET(self):
                endpoint.requests.append((self.path, dict(self.headers)))
                answer = endpoint.answers.get(self.path, Answer(404, b"not found"))
                time.sleep(min(answer.delay, 30))
                self.send_response(answer.status)
                if answer.endless:
                    self.send_header("Transfer-Encoding", "chunked")
                else:
                    self.send_header("Content-Length", str(len(answer.body)))
                self.end_headers()
                try:
                    if answer.endless:
                        piece = os.urandom(65536)
                        while True:
                            self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
                    if answer.rate is not None:
                        for offset in range(0, len(answer.body), answer.rate):
                            self.wfile.write(answer.body[offset:offset + answer.rate])
                            self.wfile.flush()
                            time.sleep(1)
                        return
                except (BrokenPipeError, ConnectionResetError):
                    return  # the client gave up
                if answer.stall_after is None:
                    self.wfile.write(answer.body)
                    return
                self.wfile.write(answer.body[:answer.stall_after])
                self.wfile.flush()
                time.sleep(20)  # longer than any stall limit a test sets

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    @property
    def origin(self):
        return "http://127.0.0.1:%d" % self.server.server_address[1]

    @property
    def manifest_url(self):
        return self.origin + "/latest.json"

    def offer(self, version, installer, signature, platform_key="windows-x86_64-nsis", name="Velbrook-setup.exe"):
        """A manifest offering `version` with `installer` at /files/<name>."""
        self.answers["/files/" + name] = Answer(200, installer)
        self.answers["/latest.json"] = Answer(200, {
            "version": version, "notes": "Fixes", "pub_date": "2026-12-01T10:00:00Z",
            "platforms": {platform_key: {"url": self.origin + "/files/" + name, "signature": signature}}})

    def close(self):
        self.server.shutdown()
        self.server.server_close()


def fake_installer(size=4096):
    return b"MZ" + os.urandom(size - 2)
