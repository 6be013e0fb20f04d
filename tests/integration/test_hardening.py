"""norvgps send and the window against what breaks programs: a reader that stops reading, FIFOs
planted where files are expected, the signals that end a program, a flood of TCP clients."""

import json
import os
import resource
import selectors
import shlex
import shutil
import signal
import socket
import subprocess
import time
import unittest

import port_harness
from harness import START_TIMEOUT, STOP_TIMEOUT, connect, stop_process
from port_harness import LATITUDE, LONGITUDE

BURST_END = b"\r\n\r\n"
# Enough bursts at the shortest interval to fill a reader's queue (a few dozen bursts) many times over.
STUCK_READER_BURSTS = 80
# A refusal of a planted file must come at once; this leaves room for a loaded machine.
REFUSAL_TIMEOUT = 10.0
STOP_SIGNALS = (signal.SIGTERM, signal.SIGINT, signal.SIGHUP, signal.SIGQUIT)
# A descriptor limit far below the number of clients that come, and below the default client limit.
LOW_DESCRIPTOR_LIMIT = 64
FLOOD_CLIENTS = 300
# Whole bursts each served client must go on receiving.
BURSTS_PER_SERVED_CLIENT = 5


def read_to_end(client):
    received = bytearray()
    client.settimeout(STOP_TIMEOUT)
    while True:
        piece = client.recv(65536)
        if not piece:
            return bytes(received)
        received += piece


class StuckReaderTest(port_harness.WorkspaceTestCase):
    def test_a_reader_that_never_reads_loses_only_its_own_bursts(self):
        sender = self.workspace.start("--lat", LATITUDE, "--lon", LONGITUDE, "--tcp", "127.0.0.1:0", "--log",
                                      "--wait-reader", "--every", "0.1", "--count", str(STUCK_READER_BURSTS))
        self.addCleanup(sender.stop)
        fields = sender.announced("TCP")
        host, _, port = fields["TCP"].rpartition(":")
        client = connect((host, int(port)))
        self.addCleanup(client.close)
        # Opening the port starts the stream; this reader never reads a byte.
        stuck = os.open(fields["Link"], os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        self.addCleanup(os.close, stuck)

        received = read_to_end(client)
        self.assertEqual(sender.process.wait(timeout=STOP_TIMEOUT), 0, sender.stderr_text())
        logged = self.workspace.logged_bursts()
        self.assertEqual(len(logged), STUCK_READER_BURSTS)
        self.assertEqual(received, b"".join(logged), "the TCP client missed bursts")
        summary = [line for line in remaining_lines(sender) if line.startswith("Sent ")]
        self.assertEqual(len(summary), 1, summary)
        self.assertRegex(summary[0], r"^Sent %d bursts: \d+ to the port, \d+ dropped for a stalled reader\.$"
                         % STUCK_READER_BURSTS)
        self.assertIn("has stopped reading: its bursts are dropped until it reads again", sender.stderr_text())
        # Told when it happens, not at every burst (the pseudo-terminal may free a little room once).
        self.assertLessEqual(len(sender.stderr_lines), 3, sender.stderr_text())


def remaining_lines(sender):
    """The output lines of an ended command that announced() has not taken."""
    for reader in sender.readers:
        reader.join(timeout=STOP_TIMEOUT)
    lines = []
    while not sender.lines.empty():
        lines.append(sender.lines.get())
    return lines


class PlantedFifoTest(port_harness.WorkspaceTestCase):
    def test_a_fifo_as_nmea_log_is_refused_and_signals_still_stop_send(self):
        os.mkfifo(self.workspace.log_path, 0o600)
        started = time.monotonic()
        result = self.workspace.run("--log", "--every", "0.1", "--count", "3", timeout=REFUSAL_TIMEOUT)
        self.assertLess(time.monotonic() - started, REFUSAL_TIMEOUT)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn("Cannot write the log %s: not a regular file; left alone" % self.workspace.log_path,
                      result.stderr)
        self.assertEqual(result.stderr.count("not a regular file"), 1, "the same failure is told once")

        # Status 1 (bursts failed to reach the log) rather than death by signal or a kill after a hang.
        sender = self.workspace.start("--log", "--every", "0.1")
        link, _ = sender.wait_for_port()
        deadline = time.monotonic() + START_TIMEOUT
        while "not a regular file" not in sender.stderr_text() and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertEqual(sender.stop(signal.SIGTERM), 1, sender.stderr_text())
        self.assertFalse(os.path.lexists(link))
        self.assertTrue(os.path.exists(self.workspace.log_path), "the FIFO is left alone")

    def test_a_fifo_as_the_port_entry_is_refused_at_once(self):
        os.mkdir(self.workspace.port_dir, 0o700)
        entry = os.path.join(self.workspace.port_dir, ".COM5.lock")
        os.mkfifo(entry, 0o600)
        result = self.workspace.run("--every", "0.1", "--count", "1", timeout=REFUSAL_TIMEOUT)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn(entry + " is not a file made by NorvGPS; left alone", result.stderr)
        self.assertEqual(self.workspace.port_files(), [".COM5.lock"])


    def test_a_fifo_as_the_fault_log_is_refused_at_once_by_render_and_send(self):
        fifo = os.path.join(self.workspace.root, "faults.jsonl")
        os.mkfifo(fifo, 0o600)
        commands = {
            "render": [self.workspace.executable, "render", "--count", "3", "--every", "1"],
            "send": [self.workspace.executable, "send", "--every", "0.1", "--count", "3"],
        }
        for name, command in commands.items():
            for reader in (False, True):
                with self.subTest(command=name, reader=reader):
                    # A FIFO somebody reads opens at once for a writer: it is refused all the same.
                    held = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK) if reader else None
                    try:
                        result = subprocess.run(command + ["--fault", "checksum,duration=10,rate=1", "--fault-log", fifo],
                                                capture_output=True, text=True, env=self.workspace.environment(),
                                                timeout=REFUSAL_TIMEOUT, check=False)
                    finally:
                        if held is not None:
                            os.close(held)
                    self.assertEqual(result.returncode, 2, result.stderr)
                    self.assertEqual(result.stderr, "norvgps: --fault-log: %s: not a regular file; left alone\n" % fifo)
                    self.assertEqual(self.workspace.port_files(), [])


def full_disk_at(size):
    """For a child process: files it writes cannot grow past `size` bytes, and a write beyond fails
    (EFBIG) as on a full disk instead of killing it."""
    def limit():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (size, size))
    return limit


# Room for a dozen records of the fault log.
FULL_DISK_BYTES = 1000
FAULTY = ["--start", "2024-05-01T12:00:00Z", "--fault", "checksum,duration=100,rate=0.5"]


class FullDiskTest(port_harness.WorkspaceTestCase):
    def check_fault_log(self, path, earlier=b""):
        """The log holds what it held before, then whole records only, short of the disk's room."""
        with open(path, "rb") as log:
            content = log.read()
        self.assertTrue(content.startswith(earlier))
        self.assertLessEqual(len(content), FULL_DISK_BYTES)
        self.assertTrue(content.endswith(b"\n"), content[-100:])
        records = [json.loads(line) for line in content[len(earlier):].decode().splitlines()]
        self.assertGreater(len(records), 5)
        self.assertEqual({record["kind"] for record in records}, {"checksum"})

    def test_render_goes_on_counts_the_failures_and_keeps_whole_lines(self):
        path = os.path.join(self.workspace.root, "faults.jsonl")
        earlier = b'{"kind":"from an earlier run"}\n'
        with open(path, "wb") as log:
            log.write(earlier)
        result = subprocess.run([self.workspace.executable, "render", "--every", "1", "--count", "60", *FAULTY,
                                 "--fault-log", path], capture_output=True, env=self.workspace.environment(),
                                timeout=START_TIMEOUT, check=False, preexec_fn=full_disk_at(FULL_DISK_BYTES))
        self.assertEqual(result.returncode, 1, result.stderr)
        # Every burst was written, the last one whole.
        self.assertEqual(result.stdout.count(b"$GPGGA"), 60)
        self.assertTrue(result.stdout.endswith(b"\r\n"))
        told = result.stderr.decode().splitlines()
        self.assertEqual(told[0], "norvgps: cannot write the fault log %s: File too large; the run goes on" % path)
        self.assertRegex(told[-1], r"^norvgps: the fault log failed \d+ times: File too large$")
        self.assertEqual(len(told), 2, told)
        self.check_fault_log(path, earlier)

    def test_send_goes_on_counts_the_failures_and_keeps_whole_lines(self):
        path = os.path.join(self.workspace.root, "faults.jsonl")
        result = subprocess.run([self.workspace.executable, "send", "--no-port", "--tcp", "0", "--every", "0.1",
                                 "--count", "40", *FAULTY, "--fault-log", path], capture_output=True,
                                env=self.workspace.environment(), timeout=START_TIMEOUT, check=False,
                                preexec_fn=full_disk_at(FULL_DISK_BYTES))
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertRegex(result.stdout.decode(),
                         r"\nSent 40 bursts; the fault log failed \d+ times: File too large\.\n$")
        self.assertEqual(result.stderr.decode().count("cannot write the fault log"), 1, result.stderr)
        self.check_fault_log(path)


class StopSignalTest(port_harness.WorkspaceTestCase):
    def test_each_stop_signal_ends_send_and_removes_its_port(self):
        for stop in STOP_SIGNALS:
            with self.subTest(signal=stop.name):
                sender = self.workspace.start("--every", "0.1")
                link, _ = sender.wait_for_port()
                self.assertTrue(os.path.islink(link))
                self.assertEqual(sender.stop(stop), 0, sender.stderr_text())
                self.assertEqual(self.workspace.port_files(), [])

    def test_a_closed_output_pipe_does_not_end_send_without_its_port_removed(self):
        # Standard output piped into a program that has gone (`| head -0`): the header cannot be written.
        process = subprocess.Popen([self.workspace.executable, "send", "--every", "0.1"], stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL, env=self.workspace.environment())
        process.stdout.close()
        link = os.path.join(self.workspace.port_dir, "COM5")
        deadline = time.monotonic() + START_TIMEOUT
        while not os.path.islink(link) and time.monotonic() < deadline and process.poll() is None:
            time.sleep(0.05)
        time.sleep(0.3)  # the header has been written into the closed pipe by now
        self.assertIsNone(process.poll(), "send ended on the closed pipe")
        self.assertEqual(stop_process(process), 0)
        self.assertEqual(self.workspace.port_files(), [])

    def test_each_stop_signal_closes_the_window_and_removes_its_port(self):
        window = os.path.join(os.environ["NORVGPS_BUILD_DIR"], "app", "NorvGPSDemo")
        if not os.path.exists(window):
            self.skipTest("the window is not built")
        # A copy, so that its NMEA.log lands in the workspace.
        executable = shutil.copy(window, os.path.join(self.workspace.root, "bin", "NorvGPSDemo"))
        environment = dict(self.workspace.environment(), QT_QPA_PLATFORM="offscreen")
        link = os.path.join(self.workspace.port_dir, "COM5")
        for stop in STOP_SIGNALS:
            with self.subTest(signal=stop.name):
                process = subprocess.Popen([executable], env=environment, stdout=subprocess.DEVNULL,
                                           stderr=subprocess.PIPE)
                deadline = time.monotonic() + START_TIMEOUT
                while not os.path.islink(link) and time.monotonic() < deadline and process.poll() is None:
                    time.sleep(0.05)
                self.assertTrue(os.path.islink(link), "the window made no port")
                status = stop_process(process, stop)
                stderr = process.stderr.read().decode(errors="replace")
                process.stderr.close()
                self.assertEqual(status, 0, stderr)
                self.assertEqual(self.workspace.port_files(), [])


class ClientFloodTest(port_harness.WorkspaceTestCase):
    def start_limited(self, *arguments):
        """Starts send with at most LOW_DESCRIPTOR_LIMIT open descriptors (ulimit -n)."""
        wrapper = os.path.join(self.workspace.root, "bin", "norvgps-limited")
        with open(wrapper, "w") as script:
            script.write("#!/bin/sh\nulimit -n %d || exit 99\nexec %s \"$@\"\n"
                         % (LOW_DESCRIPTOR_LIMIT, shlex.quote(self.workspace.executable)))
        os.chmod(wrapper, 0o755)
        self.workspace.executable = wrapper
        sender = self.workspace.start("--no-port", "--tcp", "127.0.0.1:0", "--every", "0.1", *arguments)
        self.addCleanup(sender.stop)
        host, _, port = sender.announced("TCP")["TCP"].rpartition(":")
        return sender, (host, int(port))

    def flood(self, address, count):
        """Connects `count` clients; answers those served (with what they received) and the number closed."""
        clients = []
        self.addCleanup(lambda: [client.close() for client in clients])
        for _ in range(count):
            clients.append(connect(address))
        received = {client: b"" for client in clients}
        closed = set()
        with selectors.DefaultSelector() as selector:
            for client in clients:
                client.setblocking(False)
                selector.register(client, selectors.EVENT_READ)
            deadline = time.monotonic() + START_TIMEOUT
            while time.monotonic() < deadline:
                undecided = [c for c in clients if c not in closed and BURST_END not in received[c]]
                if not undecided:
                    break
                for key, _ in selector.select(timeout=0.5):
                    piece = key.fileobj.recv(65536)
                    if piece:
                        received[key.fileobj] += piece
                    else:
                        closed.add(key.fileobj)
                        selector.unregister(key.fileobj)
            self.assertEqual(undecided, [], "clients neither served nor closed")
            served = [c for c in clients if c not in closed]
            # The served clients go on receiving whole bursts.
            deadline = time.monotonic() + START_TIMEOUT
            while time.monotonic() < deadline and any(
                    received[c].count(BURST_END) < BURSTS_PER_SERVED_CLIENT for c in served):
                for key, _ in selector.select(timeout=0.5):
                    piece = key.fileobj.recv(65536)
                    self.assertTrue(piece, "a served client was closed")
                    received[key.fileobj] += piece
        for client in served:
            self.assertGreaterEqual(received[client].count(BURST_END), BURSTS_PER_SERVED_CLIENT)
            self.assertTrue(received[client].startswith(b"$GPZDA"), received[client][:40])
        return served, len(closed)

    def test_by_default_a_flood_takes_at_most_half_the_descriptors_and_the_log_keeps_every_burst(self):
        sender, address = self.start_limited("--log")
        served, closed = self.flood(address, FLOOD_CLIENTS)
        self.assertEqual((len(served), closed), (LOW_DESCRIPTOR_LIMIT // 2, FLOOD_CLIENTS - LOW_DESCRIPTOR_LIMIT // 2))
        self.assertEqual(sender.stop(), 0, sender.stderr_text())
        lines = sender.stderr_lines
        self.assertEqual(len(lines), 1, lines)
        self.assertIn("serves at most 32 clients (half the file descriptors it may open)", lines[0])
        self.assertGreater(len(self.workspace.logged_bursts()), 0)

    def test_a_flood_beyond_the_descriptor_limit_is_closed_and_told_once(self):
        # A limit above what the descriptors allow: the server runs out of them and closes the rest.
        sender, address = self.start_limited("--tcp-max-clients", "1000")
        served, closed = self.flood(address, FLOOD_CLIENTS)
        self.assertGreater(len(served), 0)
        self.assertLess(len(served), LOW_DESCRIPTOR_LIMIT)
        self.assertEqual(len(served) + closed, FLOOD_CLIENTS)
        self.assertEqual(sender.stop(), 0, sender.stderr_text())
        lines = sender.stderr_lines
        self.assertEqual(len(lines), 1, lines)
        self.assertIn("is out of file descriptors", lines[0])

    def test_clients_beyond_the_limit_are_closed(self):
        sender, address = self.start_limited("--tcp-max-clients", "10")
        served, closed = self.flood(address, 40)
        self.assertEqual((len(served), closed), (10, 30))
        self.assertEqual(sender.stop(), 0, sender.stderr_text())
        self.assertEqual(len(sender.stderr_lines), 1, sender.stderr_lines)
        self.assertIn("serves at most 10 clients", sender.stderr_lines[0])


class ListenEverywhereTest(port_harness.WorkspaceTestCase):
    def test_listening_on_every_interface_warns_and_loopback_does_not(self):
        cases = [("0.0.0.0:0", True), ("127.0.0.1:0", False)]
        if socket.has_ipv6:
            cases.append(("[::]:0", True))
        for listen, warned in cases:
            with self.subTest(listen=listen):
                result = self.workspace.run("--no-port", "--tcp", listen)
                if result.returncode == 1 and "cannot listen" in result.stderr:
                    self.skipTest("no such address here: " + result.stderr)
                self.assertEqual(result.returncode, 0, result.stderr)
                warning = "listens on every network interface: anyone who can reach this machine can read the position"
                self.assertEqual(warning in result.stderr, warned, result.stderr)


if __name__ == "__main__":
    unittest.main()
