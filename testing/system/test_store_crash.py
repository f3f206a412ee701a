"""A process killed (SIGKILL) while saving state.json and session.json never
leaves a file that fails to load."""

import random
import subprocess

from conftest import BIN_DIR

HELPER = BIN_DIR / "daemon_tests"


def helper_env(tmp_path):
    return {
        "PATH": "/usr/bin:/bin",
        "ProgramData": str(tmp_path / "ProgramData"),
        "VELBROOK_MACHINE_KEY_FILE": str(tmp_path / "machine.key"),
    }


def run_helper(name, env, **kwargs):
    args = [str(HELPER), "--gtest_also_run_disabled_tests", f"--gtest_filter=StoreCrashHelper.{name}"]
    return subprocess.Popen(args, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, **kwargs)


def wait_for_saving(proc):
    for _ in range(50):  # gtest's banner lines come first
        line = proc.stdout.readline()
        if line == "" or line.strip() == "saving":
            return line.strip() == "saving"
    return False


def test_killed_saves_leave_loadable_files(tmp_path):
    env = helper_env(tmp_path)
    rng = random.Random(20261216)
    for round_number in range(30):
        saver = run_helper("DISABLED_SaveLoop", env)
        try:
            assert wait_for_saving(saver), round_number
            # Let it write for a moment: some rounds die before, some during a write.
            try:
                saver.wait(timeout=rng.uniform(0.0, 0.05))
            except subprocess.TimeoutExpired:
                pass
        finally:
            saver.kill()
            saver.communicate()
        check = run_helper("DISABLED_FilesLoad", env)
        out, err = check.communicate(timeout=60)
        assert check.returncode == 0, f"round {round_number}:\n{out}\n{err}"
    assert (tmp_path / "ProgramData" / "Velbrook" / "state.json").exists()
    assert (tmp_path / "ProgramData" / "Velbrook" / "session.json").exists()
