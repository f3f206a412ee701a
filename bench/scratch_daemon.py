"""Runs `velbrook-daemon --console` for a benchmark on a scratch machine of its
own: ProgramData, service manager, hosts file and machine key in a temporary
folder, the detector on free ports. Binaries come from build/dev/bin, or
VELBROOK_BIN_DIR.

A benchmark with broker sessions needs a build with test hooks, whose
pollers go to the fake broker: a release-like one is configured with
`cmake --preset release -B build/release-hooks -DVELBROOK_TEST_HOOKS=ON`."""

import os
import pathlib
import signal
import subprocess

REPO = pathlib.Path(__file__).resolve().parents[1]
BIN_DIR = pathlib.Path(os.environ.get("VELBROOK_BIN_DIR", REPO / "build" / "dev" / "bin"))


class ScratchDaemon:
    def __init__(self, root: pathlib.Path, extra_env=None, bin_dir: pathlib.Path = BIN_DIR):
        self.root = root
        self.bin_dir = bin_dir
        self.program_data = root / "ProgramData"
        self.data_dir = self.program_data / "Velbrook"
        self.machine_key_file = root / "machine.key"
        self.program_data.mkdir(parents=True, exist_ok=True)
        (root / "hosts").write_text("127.0.0.1 localhost\n")
        self.env = {
            "PATH": f"{bin_dir}:{REPO / 'tools'}:/usr/bin:/bin",
            "ProgramData": str(self.program_data),
            "HOME": str(root),
            "VELBROOK_SCM_DIR": str(root / "scm"),
            "VELBROOK_HOSTS_FILE": str(root / "hosts"),
            "VELBROOK_MACHINE_KEY_FILE": str(self.machine_key_file),
            "VELBROOK_ATTEMPT_HTTPS_PORT": "0",
            "VELBROOK_ATTEMPT_HTTP_PORT": "0",
            **(extra_env or {}),
        }
        self.proc = None

    def start(self, stdout=subprocess.DEVNULL, wrapper=()):
        """`wrapper`: the command line the service runs under (a profiler), if any."""
        self.proc = subprocess.Popen([*wrapper, str(self.bin_dir / "velbrook-daemon"), "--console"], env=self.env,
                                     stdout=stdout, stderr=subprocess.DEVNULL, text=True)
        return self.proc

    def stop(self):
        """Ctrl+C, then a kill if it has not ended within 10 s."""
        self.proc.send_signal(signal.SIGINT)
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


def require_test_hooks(bin_dir: pathlib.Path = BIN_DIR):
    """Refuses a build without test hooks: its pollers would go to the real
    broker instead of the fake one."""
    cache = bin_dir.parent / "CMakeCache.txt"
    if "VELBROOK_TEST_HOOKS:BOOL=ON" not in (cache.read_text() if cache.exists() else ""):
        raise SystemExit(f"{bin_dir}: a build with VELBROOK_TEST_HOOKS=ON is needed for broker sessions")
