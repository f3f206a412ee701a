"""Another local account's attempt at the service's database files: a child
that drops to `nobody` (or, as the control, stays the service's own account)
tries for a few seconds to open each file for reading; as `nobody` it holds
SQLite's read locks on each it opened (the database's shared range, the
`-shm` file's log write-lock byte) until it is let go, as such an account
would to stall the service's writes. It reaches the files through
a descriptor of the data folder, so the folders above it need not be open to
that account."""

import json
import os
import subprocess
import sys

from sqlite_locks import SHARED_FIRST, SHARED_SIZE, WAL_WRITE_LOCK, let_go

NOBODY = 65534
TRY_SECONDS = 3

ATTEMPT = f"""
import fcntl, json, os, sys, time

folder = int(sys.argv[1])
other = sys.argv[2] == "nobody"
if other:
    os.setgroups([])
    os.setgid({NOBODY})
    os.setuid({NOBODY})
names = sys.argv[3:]
seen = {{name: "absent" for name in names}}
held = []
deadline = time.monotonic() + {TRY_SECONDS}
while time.monotonic() < deadline:
    for name in names:
        if seen[name] == "opened":
            continue
        try:
            fd = os.open(name, os.O_RDONLY | os.O_NOFOLLOW, dir_fd=folder)
        except PermissionError:
            seen[name] = "refused"
            continue
        except FileNotFoundError:
            continue
        seen[name] = "opened"
        held.append(fd)
        if not other:
            continue
        length, start = (1, {WAL_WRITE_LOCK}) if name.endswith("-shm") else ({SHARED_SIZE}, {SHARED_FIRST})
        try:
            fcntl.lockf(fd, fcntl.LOCK_SH | fcntl.LOCK_NB, length, start)
        except OSError:
            pass
    time.sleep(0.05)
print(json.dumps(seen), flush=True)
sys.stdin.read()
"""


class OtherAccountAttempt:
    """Tries `names` in `data_dir` as `account` ("nobody" or "own")."""

    def __init__(self, data_dir, names, account):
        folder = os.open(data_dir, os.O_RDONLY | os.O_DIRECTORY)
        try:
            self.proc = subprocess.Popen([sys.executable, "-c", ATTEMPT, str(folder), account, *names],
                                         stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                                         pass_fds=[folder])
        finally:
            os.close(folder)

    def outcome(self):
        """What each file came to once the tries are over: "opened", "refused" or "absent"."""
        line = self.proc.stdout.readline()
        return json.loads(line) if line else {}

    def release(self):
        let_go(self.proc)
