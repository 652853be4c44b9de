"""What the tool's tests share about apps: reading their files, and a
stand-in for an app's running browser."""

import json
import os
import subprocess
import sys

LOCK_FILE = ".launcher.lock"


def read(path):
    with open(path, "rb") as f:
        return f.read()


def read_json(path):
    with open(path, encoding="utf-8") as f:
        return json.load(f)


class StandInBrowser:
    """A process whose arguments name the app's profile, as its browser's
    do, named by the launcher's lock record there: the app runs until `end`."""

    def __init__(self, test, profile):
        self.profile = profile
        os.makedirs(profile, exist_ok=True)
        self.process = subprocess.Popen([sys.executable, "-c", "import time; time.sleep(600)",
                                         "--user-data-dir=" + profile])
        test.addCleanup(self.process.wait)
        test.addCleanup(self.process.kill)
        with open(os.path.join(profile, LOCK_FILE), "w") as f:
            f.write(str(self.process.pid))
        self.pid = self.process.pid

    def end(self, record_too=False):
        """The process ends; the lock record stays behind unless `record_too`."""
        self.process.kill()
        self.process.wait()
        if record_too:
            os.unlink(os.path.join(self.profile, LOCK_FILE))
