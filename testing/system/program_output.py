"""Programs the tests start write their standard output and error to files
in the test's folder, never to pipes: a pipe that nothing reads fills up, and
the program then blocks on its next line (a service thread stalls inside a
log line, and the locks it was taking with it). Tests read the files while
the program runs, and wait (bounded) for the lines they need."""

import itertools
import pathlib
import subprocess
import time

from polling import wait_until

_numbers = itertools.count()


def start(command, folder: pathlib.Path, name: str, **popen_args):
    """Starts `command` with its output in new files `<name>-<n>.out` and
    `.err` under `folder`; the process keeps their paths in `output_files`.
    Standard input is empty unless `popen_args` say otherwise."""
    folder.mkdir(parents=True, exist_ok=True)
    while True:
        number = next(_numbers)
        paths = (folder / f"{name}-{number}.out", folder / f"{name}-{number}.err")
        try:
            with open(paths[0], "xb") as out, open(paths[1], "xb") as err:
                popen_args.setdefault("stdin", subprocess.DEVNULL)
                proc = subprocess.Popen(command, stdout=out, stderr=err, **popen_args)
            break
        except FileExistsError:
            continue  # a file of another start: take the next number
    proc.output_files = paths
    proc.stdout_position = 0
    return proc


def _decode(data: bytes) -> str:
    """The text of output bytes, line ends as Python's text mode reads them
    (the Windows programs under Wine end lines with CR LF)."""
    return data.decode("utf-8", errors="replace").replace("\r\n", "\n")


def _text(path: pathlib.Path) -> str:
    return _decode(path.read_bytes())


def output(proc) -> tuple[str, str]:
    """(standard output, standard error) written so far; of standard output
    only what `read_line` has not yet returned."""
    with open(proc.output_files[0], "rb") as out:
        out.seek(proc.stdout_position)
        unread = _decode(out.read())
    return unread, _text(proc.output_files[1])


def error_lines(proc) -> list[str]:
    """The lines of standard error written so far (a line still being
    written is left out)."""
    text = _text(proc.output_files[1])
    return text.splitlines() if text.endswith("\n") else text.splitlines()[:-1]


def wait_for_log(proc, matches, count=1, timeout=30):
    """The first `count` lines of standard error (the program's log) that
    `matches` (a text the line contains, or a test of the line), waited for
    while the program runs; the test fails when they did not come within
    `timeout` seconds."""
    test = (lambda line: matches in line) if isinstance(matches, str) else matches

    def found():
        lines = [line for line in error_lines(proc) if test(line)]
        return lines[:count] if len(lines) >= count else None

    lines = wait_until(found, timeout=timeout)
    assert lines, f"no {count} log lines {matches!r} within {timeout} s"
    return lines


def read_line(proc, timeout=10):
    """The next line of standard output with its line end; "" once the
    program ended without writing one, None when none came within
    `timeout` seconds."""
    deadline = time.monotonic() + timeout
    while True:
        ended = proc.poll() is not None
        with open(proc.output_files[0], "rb") as out:
            out.seek(proc.stdout_position)
            rest = out.read()
        end = rest.find(b"\n")
        if end >= 0:
            proc.stdout_position += end + 1
            return _decode(rest[:end + 1])
        if ended:
            proc.stdout_position += len(rest)
            return _decode(rest)
        if time.monotonic() >= deadline:
            return None
        time.sleep(0.02)
