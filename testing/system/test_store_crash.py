"""A process killed (SIGKILL) while saving state.json and session.json never
leaves a file that fails to load."""

import random
import subprocess

import program_output
from conftest import BIN_DIR

HELPER = BIN_DIR / "daemon_tests"


def helper_env(tmp_path):
    return {
        "PATH": "/usr/bin:/bin",
        "ProgramData": str(tmp_path / "ProgramData"),
        "VELBROOK_MACHINE_KEY_FILE": str(tmp_path / "machine.key"),
    }


def helper_command(name):
    return [str(HELPER), "--gtest_also_run_disabled_tests", f"--gtest_filter=StoreCrashHelper.{name}"]


def wait_for_saving(proc):
    for _ in range(50):  # gtest's banner lines come first
        line = program_output.read_line(proc, timeout=30)
        if not line or line.strip() == "saving":
            return line is not None and line.strip() == "saving"
    return False


def test_killed_saves_leave_loadable_files(tmp_path):
    env = helper_env(tmp_path)
    rng = random.Random(20261216)
    for round_number in range(30):
        saver = program_output.start(helper_command("DISABLED_SaveLoop"), tmp_path, "saver", env=env)
        try:
            assert wait_for_saving(saver), round_number
            # Let it write for a moment: some rounds die before, some during a write.
            try:
                saver.wait(timeout=rng.uniform(0.0, 0.05))
            except subprocess.TimeoutExpired:
                pass
        finally:
            saver.kill()
            saver.wait()
        check = subprocess.run(helper_command("DISABLED_FilesLoad"), env=env, capture_output=True, text=True, timeout=60)
        assert check.returncode == 0, f"round {round_number}:\n{check.stdout}\n{check.stderr}"
    assert (tmp_path / "ProgramData" / "Velbrook" / "state.json").exists()
    assert (tmp_path / "ProgramData" / "Velbrook" / "session.json").exists()
