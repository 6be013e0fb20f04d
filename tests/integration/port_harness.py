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
import tempfile
import threading
import time

BUILD_DIR = os.environ.get("NORVGPS_BUILD_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "build"))
NORVGPS = os.path.join(BUILD_DIR, "cli", "norvgps")

# Generous for a loaded two-core machine; only reached when something is wrong.
START_TIMEOUT = 30.0
STOP_TIMEOUT = 15.0

# The position every test sends, and the same in signed decimal degrees.
LATITUDE = "48:07:02N"
LONGITUDE = "011:31:00E"
LATITUDE_DEGREES = 48 + 7 / 60 + 2 / 3600
LONGITUDE_DEGREES = 11 + 31 / 60

# One log record in the C locale: short date, long time, the burst text, CR LF.
LOG_RECORD = re.compile(rb"\d\d/\d\d/\d\d \d\d:\d\d:\d\d (\$.*?\r\n\r\n)\r\n", re.DOTALL)


class Workspace:
    """A temporary runtime directory, and a copy of norvgps whose NMEA.log lands in it."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="norvgps-port-")
        self.runtime_dir = os.path.join(self.root, "run")
        os.mkdir(self.runtime_dir, 0o700)
        self.port_dir = os.path.join(self.runtime_dir, "vserial")
        bin_dir = os.path.join(self.root, "bin")
        os.mkdir(bin_dir)
        self.executable = os.path.join(bin_dir, "norvgps")
        shutil.copy2(NORVGPS, self.executable)
        self.log_path = os.path.join(bin_dir, "NMEA.log")

    def environment(self):
        env = dict(os.environ)
        env["XDG_RUNTIME_DIR"] = self.runtime_dir
        env["LC_ALL"] = "C"
        return env

    def run(self, *arguments, timeout=START_TIMEOUT):
        """Runs `norvgps send ARGUMENTS` to its end."""
        return subprocess.run([self.executable, "send", *arguments], capture_output=True, text=True,
                              env=self.environment(), timeout=timeout, check=False)

    def start(self, *arguments):
        return Sender(self, arguments)

    def logged_bursts(self):
        with open(self.log_path, "rb") as log:
            return LOG_RECORD.findall(log.read())

    def close(self):
        shutil.rmtree(self.root, ignore_errors=True)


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

    def wait_for_port(self):
        """The link and the device the command printed when its port was ready."""
        fields = {}
        deadline = time.monotonic() + START_TIMEOUT
        while "Device" not in fields:
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                raise AssertionError("norvgps printed no port; stderr: %s" % self.stderr_lines)
            try:
                line = self.lines.get(timeout=remaining)
            except queue.Empty:
                continue
            name, _, value = line.partition(": ")
            fields[name] = value
        return fields.get("Link", ""), fields["Device"]

    def stop(self, sig=signal.SIGTERM):
        """Ends the command with `sig` and returns its exit status."""
        if self.process.poll() is None:
            self.process.send_signal(sig)
        try:
            status = self.process.wait(timeout=STOP_TIMEOUT)
        except subprocess.TimeoutExpired:
            self.process.kill()
            status = self.process.wait()
        for reader in self.readers:
            reader.join(timeout=STOP_TIMEOUT)
        self.process.stdout.close()
        self.process.stderr.close()
        return status

    def stderr_text(self):
        return "\n".join(self.stderr_lines)
