from conftest import Daemon


def test_console_run_prints_its_banner_and_stops_on_ctrl_c(daemon):
    proc = daemon.start("--console")
    banner = Daemon.read_line(proc)
    assert banner == "[daemon] console mode — IPC on \\\\.\\pipe\\velbrook. Ctrl+C to stop.\n"
    code, out, _ = Daemon.stop(proc)
    assert code == 0
    assert out == "[daemon] shutting down.\n"
