"""Running norvgps in tests: its own port directory per test, its output, and readers of its port."""
import errno
import os
import re
import select
import subprocess
import time
import unittest

from harness import START_TIMEOUT, STOP_TIMEOUT, PrivateRuntime, norvgps_binary, stop_process


def split_bursts(data):
    """The bursts in what a reader received: each a list of sentences, empty lines dropped."""
    text = data.decode("ascii")
    bursts, current = [], []
    for line in text.split("\r\n"):
        if line.startswith("$GPZDA") and current:
            bursts.append(current)
            current = []
        if line:
            current.append(line)
    if current:
        bursts.append(current)
    return bursts


def read_port_timed(device, timeout=START_TIMEOUT):
    """What a reader of `device` receives until its owner closes it (EIO) or the timeout passes,
    each read with its arrival time on the monotonic clock."""
    fd = os.open(device, os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)
    pieces = []
    deadline = time.monotonic() + timeout
    try:
        while time.monotonic() < deadline:
            ready, _, _ = select.select([fd], [], [], 0.05)
            if not ready:
                continue
            try:
                chunk = os.read(fd, 65536)
            except OSError as error:
                if error.errno == errno.EIO:
                    break
                if error.errno == errno.EAGAIN:
                    continue
                raise
            if not chunk:
                break
            pieces.append((time.monotonic(), chunk))
    finally:
        os.close(fd)
    return pieces


class CliTestCase(unittest.TestCase):
    """Each test gets a private XDG_RUNTIME_DIR, so its ports never meet another test's."""

    def setUp(self):
        runtime = PrivateRuntime("norvgps-cli-")
        self.addCleanup(runtime.close)
        self.work = runtime.root
        self.runtime = runtime.runtime_dir
        self.port_directory = runtime.port_dir
        self.port_files = runtime.port_files
        self.env = runtime.environment()
        self.binary = norvgps_binary()
        self.processes = []
        self.addCleanup(self._stop_processes)

    def run_cli(self, *args, env=None, binary=None, timeout=STOP_TIMEOUT):
        return subprocess.run([binary or self.binary, *args], env=env or self.env, capture_output=True,
                              timeout=timeout)

    def start(self, *args, binary=None, stderr=subprocess.PIPE):
        process = subprocess.Popen([binary or self.binary, *args], env=self.env, stdout=subprocess.PIPE,
                                   stderr=stderr)
        self.processes.append(process)
        return process

    def start_send(self, *args, binary=None):
        """Starts `norvgps send` and answers the process and the port it announced (Port, Link, Device)."""
        process = self.start("send", *args, binary=binary)
        header = {}
        deadline = time.monotonic() + START_TIMEOUT
        buffer = b""
        while len(header) < 3:
            remaining = deadline - time.monotonic()
            self.assertGreater(remaining, 0, "norvgps send did not announce its port")
            ready, _, _ = select.select([process.stdout], [], [], remaining)
            if not ready:
                continue
            chunk = os.read(process.stdout.fileno(), 4096)
            if not chunk:
                self.fail("norvgps send ended early: %r" % process.stderr.read())
            buffer += chunk
            for match in re.finditer(rb"^(Port|Link|Device): (.*)$", buffer, re.MULTILINE):
                header[match.group(1).decode()] = match.group(2).decode()
        process.leftover = buffer
        return process, header

    def finish(self, process, timeout=STOP_TIMEOUT):
        """Waits for the process; answers its exit status, the rest of its stdout and its stderr."""
        out, err = process.communicate(timeout=timeout)
        return process.returncode, getattr(process, "leftover", b"") + out, err

    def read_port(self, device_or_link, timeout=START_TIMEOUT):
        """Reads the port until its owner closes it (EIO) or the timeout passes."""
        return b"".join(chunk for _, chunk in read_port_timed(device_or_link, timeout))

    def _stop_processes(self):
        for process in self.processes:
            stop_process(process)
            for stream in (process.stdout, process.stderr):
                if stream:
                    stream.close()
