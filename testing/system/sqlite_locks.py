"""Another process holding SQLite's read locks on a database and its `-shm`
file, as any account that may read the files can: the database's shared
range and the write-ahead log's write-lock byte (SQLite's unix layout)."""

import subprocess
import sys

# The database's shared range: from the pending byte (1 GiB) plus two, 510 bytes.
SHARED_FIRST = 0x40000000 + 2
SHARED_SIZE = 510
# The first of the `-shm` file's lock bytes: the log's write lock.
WAL_WRITE_LOCK = 120

HOLDER = f"""
import fcntl, os, sys, time

def held(path, length, start):
    fd = os.open(path, os.O_RDONLY)
    try:
        fcntl.lockf(fd, fcntl.LOCK_SH | fcntl.LOCK_NB, length, start)
        return fd
    except OSError:
        os.close(fd)
        return None

db = sys.argv[1]
deadline = time.monotonic() + 60
fd = None
while fd is None and time.monotonic() < deadline:
    fd = held(db, {SHARED_SIZE}, {SHARED_FIRST})
    if fd is None:
        time.sleep(0.01)
if fd is None:
    sys.exit(1)
shm = None
if os.path.exists(db + "-shm"):
    shm = held(db + "-shm", 1, {WAL_WRITE_LOCK})
print("held" + (" with -shm" if shm is not None else ""), flush=True)
sys.stdin.read()
"""


class ReadLocks:
    """A process that takes the read locks on `db` as soon as they can be had
    (within a minute) and holds them until `release`."""

    def __init__(self, db):
        self.proc = subprocess.Popen([sys.executable, "-c", HOLDER, str(db)], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True)

    def wait_held(self):
        """The line the holder writes once it holds them: "held", or "held with -shm"."""
        return self.proc.stdout.readline().strip()

    def release(self):
        let_go(self.proc)


def let_go(proc):
    """Ends a holder that waits on its standard input, killing it after 10 s."""
    if proc.poll() is None:
        proc.stdin.close()
    try:
        proc.wait(timeout=10)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
    proc.stdout.close()
