"""Runs the headless command `norvgps send` against a private port directory.

Each test gives the command its own XDG_RUNTIME_DIR, so its ports live in a
directory of their own and tests run side by side.
"""

import os
import queue
import re
import shutil
import signal
import subprocess
import threading
import time
import unittest

from harness import START_TIMEOUT, STOP_TIMEOUT, PrivateRuntime, norvgps_binary, stop_process

# The position every test sends, and the same in signed decimal degrees.
LATITUDE = "48:07:02N"
LONGITUDE = "011:31:00E"
LATITUDE_DEGREES = 48 + 7 / 60 + 2 / 3600
LONGITUDE_DEGREES = 11 + 31 / 60

# One log record in the C locale: short date, long time, the burst text, CR LF.
LOG_RECORD = re.compile(rb"\d\d/\d\d/\d\d \d\d:\d\d:\d\d (\$.*?\r\n\r\n)\r\n", re.DOTALL)


class Workspace(PrivateRuntime):
    """A private runtime directory, and a copy of norvgps whose NMEA.log lands in it."""

    def __init__(self):
        super().__init__("norvgps-port-")
        bin_dir = os.path.join(self.root, "bin")
        os.mkdir(bin_dir)
        self.executable = os.path.join(bin_dir, "norvgps")
        shutil.copy2(norvgps_binary(), self.executable)
        self.log_path = os.path.join(bin_dir, "NMEA.log")

    def environment(self):
        return super().environment(LC_ALL="C")

    def run(self, *arguments, timeout=START_TIMEOUT):
        """Runs `norvgps send ARGUMENTS` to its end."""
        return subprocess.run([self.executable, "send", *arguments], capture_output=True, text=True,
                              env=self.environment(), timeout=timeout, check=False)

    def start(self, *arguments):
        return Sender(self, arguments)

    def logged_bursts(self):
        with open(self.log_path, "rb") as log:
            return LOG_RECORD.findall(log.read())


class WorkspaceTestCase(unittest.TestCase):
    """Each test gets a Workspace of its own."""

    def setUp(self):
        self.workspace = Workspace()
        self.addCleanup(self.workspace.close)


class Sender:
    """A running `norvgps send`; its output lines are collected as they come."""

    def __init__(self, workspace, arguments):
        self.process = subprocess.Popen([workspace.executable, "send", *arguments], stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, text=True, env=workspace.environment())
        self.lines = queue.Queue()
        self.stderr_lines = []
        self.readers = [
            threading.Thread(target=self._collect, args=(self.process.stdout, self.lines.put), daemon=True),
            threading.Thread(target=self._collect, args=(self.process.stderr, self.stderr_lines.append), daemon=True),
        ]
        for reader in self.readers:
            reader.start()

    @staticmethod
    def _collect(stream, store):
        for line in stream:
            store(line.rstrip("\n"))

    @property
    def pid(self):
        return self.process.pid

    def announced(self, name):
        """The output lines `NAME: value` the command printed up to and including the first one
        named `name`, as a dict."""
        fields = {}
        deadline = time.monotonic() + START_TIMEOUT
        while name not in fields:
            if time.monotonic() > deadline:
                raise AssertionError("norvgps printed no %s line; stderr: %s" % (name, self.stderr_text()))
            try:
                line = self.lines.get(timeout=0.1)
            except queue.Empty:
                # The stdout reader ends once the command has closed its output and all of it is queued.
                if not self.readers[0].is_alive() and self.lines.empty():
                    raise AssertionError("norvgps ended without a %s line; stderr: %s" % (name, self.stderr_text()))
                continue
            key, _, value = line.partition(": ")
            fields[key] = value
        return fields

    def wait_for_port(self):
        """The link and the device the command printed when its port was ready."""
        fields = self.announced("Device")
        return fields.get("Link", ""), fields["Device"]

    def stop(self, sig=signal.SIGTERM):
        """Ends the command with `sig` and returns its exit status."""
        status = stop_process(self.process, sig)
        for reader in self.readers:
            reader.join(timeout=STOP_TIMEOUT)
        self.process.stdout.close()
        self.process.stderr.close()
        return status

    def stderr_text(self):
        return "\n".join(self.stderr_lines)
