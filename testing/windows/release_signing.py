#!/usr/bin/env python3
"""A Windows release run (scripts/release-windows) with keys and a
certificate made here: a minisign key pair without a password, and a
self-signed code-signing certificate in a PKCS#12 file with a password.

- With the certificate, Velbrook.exe, velbrook-daemon.exe, shell-start.exe
  and program-folder-check.exe as packed, the installer, and the uninstall.exe it installs (silently, in
  a scratch Wine prefix) carry Authenticode signatures that
  `osslsigncode verify` accepts against that certificate, and `minisign -V`
  accepts the installer with the signature latest.json offers. No timestamp
  server is given (none is reachable here): the run says the signatures carry
  no timestamp.
- Without one, the run says the files are unsigned and goes on: the
  installer it makes carries no signature.

The run builds the `windows-release` preset and the Linux `release` preset's
release tool; after the first, only the installer is packed again.

Usage: release_signing.py
Exits 0 when all hold, else prints what failed and exits 1.
"""
import base64
import json
import os
import shutil
import subprocess
import tempfile

from scratch_prefix import Prefix
from wine_test import ROOT, run, windows_path

BUILD_LIMIT_S = 1200
STEP_LIMIT_S = 120
INSTALLER_DIR = os.path.join(ROOT, "build", "windows-release", "installer")
PASSWORD = "release test password"


def step(*args, **kwargs):
    done = subprocess.run(args, capture_output=True, text=True, timeout=kwargs.pop("timeout", STEP_LIMIT_S), **kwargs)
    assert done.returncode == 0, f"{args[0]}: exit {done.returncode}\n{(done.stdout + done.stderr)[-2000:]}"
    return done.stdout


def release(work, env):
    return step(os.path.join(ROOT, "scripts", "release-windows"), os.path.join(work, "release.key"),
                os.path.join(work, "release.pub"), "https://example.test/downloads", cwd=ROOT,
                env=dict(os.environ, **env), timeout=BUILD_LIMIT_S)


def verify(program, certificate):
    verified = subprocess.run(["osslsigncode", "verify", "-CAfile", certificate, "-in", program],
                              capture_output=True, text=True, timeout=STEP_LIMIT_S)
    assert verified.returncode == 0 and "Signature verification: ok" in verified.stdout, \
        f"{program}: not verified\n{verified.stdout}{verified.stderr}"


def verify_installed_uninstaller(installer, certificate):
    """The uninstaller as the installer writes it onto a machine."""
    prefix = Prefix("vb-release-uninstaller-")
    try:
        installed = prefix.run(windows_path(installer), "/S")
        assert installed.returncode == 0, f"the signed installer: exit {installed.returncode}"
        verify(prefix.unix("C:\\Program Files\\Velbrook\\uninstall.exe"), certificate)
    finally:
        prefix.close()


def installer_path():
    with open(os.path.join(ROOT, "app", "config", "app_version.hpp"), encoding="utf-8") as header:
        version = header.read().split('app_version = "')[1].split('"')[0]
    return os.path.join(INSTALLER_DIR, f"Velbrook_{version}_x64-setup.exe")


def main():
    work = tempfile.mkdtemp(prefix="vb-release-signing-")
    try:
        step("minisign", "-G", "-W", "-p", os.path.join(work, "release.pub"), "-s", os.path.join(work, "release.key"))
        key, certificate, bundle = (os.path.join(work, name) for name in ("sign.key", "sign.pem", "sign.p12"))
        step("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", certificate,
             "-days", "2", "-subj", "/CN=Velbrook release test", "-addext", "extendedKeyUsage=codeSigning")
        step("openssl", "pkcs12", "-export", "-inkey", key, "-in", certificate, "-out", bundle,
             "-passout", f"pass:{PASSWORD}")

        said = release(work, {"VELBROOK_AUTHENTICODE_CERT": bundle, "VELBROOK_AUTHENTICODE_PASSWORD": PASSWORD})
        assert "are unsigned" not in said, said[-2000:]
        assert "the signatures carry no timestamp" in said, said[-2000:]
        installer = installer_path()
        signed = [os.path.join(INSTALLER_DIR, "payload", name)
                  for name in ("Velbrook.exe", "velbrook-daemon.exe", "shell-start.exe", "program-folder-check.exe")
                  ] + [installer]
        for program in signed:
            verify(program, certificate)
        verify_installed_uninstaller(installer, certificate)

        with open(os.path.join(INSTALLER_DIR, "latest.json"), encoding="utf-8") as manifest:
            offered = json.load(manifest)["platforms"]["windows-x86_64-nsis"]["signature"]
        signature = os.path.join(work, "installer.minisig")
        with open(signature, "wb") as file:
            file.write(base64.b64decode(offered))
        step("minisign", "-V", "-p", os.path.join(work, "release.pub"), "-x", signature, "-m", installer)

        said = release(work, {"VELBROOK_AUTHENTICODE_CERT": ""})
        assert "the installer are unsigned" in said, said[-2000:]
        unsigned = subprocess.run(["osslsigncode", "verify", "-in", installer_path()], capture_output=True, text=True,
                                  timeout=STEP_LIMIT_S)
        assert unsigned.returncode != 0, f"the unsigned run's installer is signed:\n{unsigned.stdout}"
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("release signing: signed and verified with a certificate, unsigned without: ok")


if __name__ == "__main__":
    run(main)
