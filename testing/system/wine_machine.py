"""The Windows build's machine-wide files for one test, as conftest's
Daemon.env gives them to the Linux build: the hosts file beside ProgramData
(never the prefix's own), and the recording stand-ins of the system tools
(testing/fakes/windows, built into build/windows/tool-stand-ins) in place of
Wine's, which keep no firewall rules. The stand-ins record each run in
runs.log beside ProgramData and keep the firewall rules in
firewall-rules.json there."""

from conftest import BIN_DIR
from wine import WineDaemon, windows_path

TOOL_STAND_INS = BIN_DIR.parent / "tool-stand-ins"


class MachineWineDaemon(WineDaemon):
    """A WineDaemon whose machine is the test's own."""

    def env(self, fake_time=None, extra=None):
        machine = self.program_data.parent
        return super().env(fake_time, {
            "VELBROOK_HOSTS_FILE": windows_path(machine / "hosts"),
            "VELBROOK_TEST_TOOLS_DIR": windows_path(TOOL_STAND_INS),
            "VELBROOK_FAKE_LOG": windows_path(machine / "runs.log"),
            "VELBROOK_FIREWALL_FILE": windows_path(machine / "firewall-rules.json"),
            **(extra or {}),
        })
