import pytest

from conftest import files_under

USAGE = (
    "velbrook-daemon — background enforcement service\n"
    "\n"
    "USAGE:\n"
    "  velbrook-daemon --console     Run in foreground (dev). IPC + enforcement.\n"
    "  velbrook-daemon --service     Run under the Windows SCM (installed service).\n"
    "  velbrook-daemon --install     Register the Windows Service (needs admin).\n"
    "  velbrook-daemon --uninstall   Remove the Windows Service (needs admin; refused while a lock is active).\n"
    "  velbrook-daemon --remove-enforcement  Same guarded removal (the Enforcement Removal entry).\n"
    "  velbrook-daemon --lock-status Print whether a lock is active (exit 2) or clear (exit 0).\n"
    "\n"
    "IPC pipe: \\\\.\\pipe\\velbrook\n"
)


@pytest.mark.parametrize("args", [[], ["--Console"], ["-console"], ["--console=1"], [" --console"], ["--help"]])
def test_anything_but_an_exact_option_prints_the_usage(daemon, args):
    result = daemon.run(*args)
    assert result.returncode == 0
    assert result.stdout == USAGE
    assert result.stderr == ""
    assert files_under(daemon.program_data) == []
