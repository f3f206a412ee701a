"""Set-up's source-package entries come from the package sources the machine
has configured, in both of apt's formats, with their own addresses and
options."""

import subprocess

import pytest

from conftest import REPO

ENTRIES = REPO / "scripts" / "lib" / "deb-src-entries"


def entries(apt_dir, form):
    done = subprocess.run([str(ENTRIES), form], env={"APT_SOURCES_DIR": str(apt_dir), "PATH": "/usr/bin:/bin"},
                          capture_output=True, text=True, timeout=30)
    assert done.returncode == 0, done.stderr
    return done.stdout


@pytest.mark.parametrize("files, form, expected", [
    ({"sources.list": "deb [arch=amd64 signed-by=/k.gpg] http://mirror.example/debian bookworm main contrib\n"
                      "# deb http://commented.example/debian bookworm main\n"
                      "deb-src http://already.example/debian bookworm main\n"},
     "list",
     "deb-src [arch=amd64 signed-by=/k.gpg] http://mirror.example/debian bookworm main contrib\n"),
    ({"sources.list.d/local.list": "  deb file:/srv/archive ./\n"}, "list", "deb-src file:/srv/archive ./\n"),
    ({"sources.list.d/debian.sources":
          "# the machine's mirror\n"
          "Types: deb\nURIs: http://proxy.example:3142/debian\nSuites: bookworm bookworm-updates\n"
          "Components: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n\n"
          "Types: deb\nEnabled: no\nURIs: http://off.example/debian\nSuites: bookworm\nComponents: main\n\n"
          "Types: deb-src\nURIs: http://sources-only.example/debian\nSuites: bookworm\nComponents: main\n",
      "sources.list.d/security.sources":
          "Types: deb deb-src\nURIs: http://security.example/debian-security\nSuites: bookworm-security\n"
          "Components: main\n"},
     "sources",
     "Types: deb-src\nURIs: http://proxy.example:3142/debian\nSuites: bookworm bookworm-updates\n"
     "Components: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n\n"
     "Types: deb-src\nURIs: http://security.example/debian-security\nSuites: bookworm-security\n"
     "Components: main\n"),
    ({"sources.list.d/off.list.disabled": "deb http://off.example/debian bookworm main\n"}, "list", ""),
    ({}, "sources", ""),
], ids=["one-line-with-options", "one-line-in-list-d", "deb822-stanzas", "disabled-file", "nothing-configured"])
def test_each_configured_deb_source_gives_its_source_entry(tmp_path, files, form, expected):
    (tmp_path / "sources.list.d").mkdir()
    for name, text in files.items():
        (tmp_path / name).write_text(text)
    assert entries(tmp_path, form) == expected
