"""What every integration test needs: the norvgps under test, a private runtime directory, free TCP
ports, stopping processes, and gpsd on ports of its own with its JSON reports."""

import json
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time

# Generous bounds for a loaded two-core machine; only reached when something is wrong.
START_TIMEOUT = 30.0
STOP_TIMEOUT = 20.0
# How long one connection attempt may take, and the pause before the next one.
CONNECT_ATTEMPT_TIMEOUT = 5.0
CONNECT_RETRY_INTERVAL = 0.1
# How often a wait on gpsd looks at its condition while no report comes.
GPSD_POLL_INTERVAL = 1.0
RECEIVE_SIZE = 65536
GPSD_WATCH = b'?WATCH={"enable":true,"json":true}\n'
LOOPBACK = "127.0.0.1"


def norvgps_binary():
    build = os.environ.get("NORVGPS_BUILD_DIR")
    if not build:
        raise RuntimeError("NORVGPS_BUILD_DIR must name the build directory")
    return os.path.join(build, "cli", "norvgps")


class PrivateRuntime:
    """A temporary directory whose run/ serves as XDG_RUNTIME_DIR, so its ports never meet another test's."""

    def __init__(self, prefix):
        self.root = tempfile.mkdtemp(prefix=prefix)
        self.runtime_dir = os.path.join(self.root, "run")
        os.mkdir(self.runtime_dir, 0o700)
        self.port_dir = os.path.join(self.runtime_dir, "vserial")

    def environment(self, **overrides):
        return dict(os.environ, XDG_RUNTIME_DIR=self.runtime_dir, **overrides)

    def port_files(self):
        """What the port directory holds (links and entries); empty when it does not exist."""
        try:
            return sorted(os.listdir(self.port_dir))
        except FileNotFoundError:
            return []

    def close(self):
        shutil.rmtree(self.root, ignore_errors=True)


def free_tcp_port():
    with socket.socket() as probe:
        probe.bind((LOOPBACK, 0))
        return probe.getsockname()[1]


def connect(address, timeout=START_TIMEOUT):
    """A connection to `address`, retried until the server listens or `timeout` passes."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            return socket.create_connection(address, timeout=CONNECT_ATTEMPT_TIMEOUT)
        except OSError:
            if time.monotonic() > deadline:
                raise
            time.sleep(CONNECT_RETRY_INTERVAL)


def stop_process(process, sig=signal.SIGTERM, timeout=STOP_TIMEOUT):
    """Ends the process with `sig` (killing it if it outlives `timeout`) and returns its exit status."""
    if process.poll() is None:
        process.send_signal(sig)
    try:
        return process.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        return process.wait()


def is_3d_fix(report):
    return report.get("class") == "TPV" and report.get("mode") == 3


class Gpsd:
    """gpsd in the foreground reading `source`, with its own TCP port, control socket and pid file in
    `directory`; what it prints goes to gpsd.log there."""

    def __init__(self, directory, source, *options):
        self.port = free_tcp_port()
        self.log_path = os.path.join(directory, "gpsd.log")
        with open(self.log_path, "wb") as log:
            self.process = subprocess.Popen(
                ["gpsd", "-N", "-n", *options, "-S", str(self.port), "-F", os.path.join(directory, "gpsd.sock"),
                 "-P", os.path.join(directory, "gpsd.pid"), source],
                stdout=log, stderr=subprocess.STDOUT)

    def log_text(self):
        with open(self.log_path, "rb") as log:
            return log.read().decode(errors="replace")

    def watch_driver(self, driver, timeout):
        """Watches until gpsd names `driver` for a device and reports a 3D fix, or `timeout` passes;
        answers the drivers named and the 3D fixes, in order."""
        drivers = set()
        fixes = []

        def take(report):
            devices = report.get("devices", []) if report.get("class") == "DEVICES" else [report]
            drivers.update(d.get("driver") for d in devices if d.get("class") == "DEVICE")
            if is_3d_fix(report):
                fixes.append(report)

        self.watch(take, until=lambda: fixes and driver in drivers, timeout=timeout)
        return drivers, fixes

    def watch(self, take, until, timeout):
        """Hands each JSON report to `take` until `until()` holds, gpsd closes the connection or
        `timeout` passes."""
        try:
            client = connect((LOOPBACK, self.port))
        except OSError as error:
            raise AssertionError("gpsd did not listen on port %d: %s" % (self.port, error)) from error
        deadline = time.monotonic() + timeout
        with client:
            client.sendall(GPSD_WATCH)
            client.settimeout(GPSD_POLL_INTERVAL)
            pending = b""
            while not until() and time.monotonic() < deadline:
                try:
                    chunk = client.recv(RECEIVE_SIZE)
                except socket.timeout:
                    continue
                if not chunk:
                    return
                *lines, pending = (pending + chunk).split(b"\n")
                for line in lines:
                    take(json.loads(line))
                    if until():
                        return

    def stop(self):
        return stop_process(self.process)
