"""The memory a process this test started has held."""


def peak_memory_kib(pid):
    """VmHWM of /proc/<pid>/status: the most resident memory the process has held."""
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    raise AssertionError("no VmHWM in /proc/%d/status" % pid)
