"""The app as the service knows it when installed: a folder holding the
service's program and, beside it, `Velbrook`. Here `Velbrook` is the Python
interpreter under the app's name, so the requests a test sends through it come
from a process running the executable the service takes for the app, and
from no other."""

import json
import os
import pathlib
import shutil
import subprocess
import sys

from pipe_client import PipeClient


def place(source, target):
    """`target` as the file `source`: linked where the file system allows it, else copied."""
    try:
        os.link(source, target)
    except OSError:
        shutil.copy2(source, target)


class InstalledApp:
    """An installation in `folder` of the service program `service_program`."""

    def __init__(self, folder, service_program):
        folder.mkdir()
        self.service = folder / "velbrook-daemon"
        self.executable = folder / "Velbrook"
        place(service_program, self.service)
        place(os.path.realpath(sys.executable), self.executable)

    def ask(self, data_dir, request):
        """The service's reply to `request`, sent by a process of the app started for it."""
        request = {**request, "token": (pathlib.Path(data_dir) / "ipc_token").read_text()}
        sent = subprocess.run([str(self.executable), __file__, str(data_dir), json.dumps(request)],
                              capture_output=True, text=True, timeout=30, check=True)
        return json.loads(sent.stdout)


def main(data_dir, request):
    with PipeClient(pathlib.Path(data_dir)) as client:
        print(client.request(request.encode()).decode())


if __name__ == "__main__":
    main(*sys.argv[1:])
