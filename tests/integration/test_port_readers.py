"""Real readers on the virtual port: a pyserial program and gpsd."""

import os
import re
import subprocess
import sys
import time
import unittest

import serial

import port_harness
from harness import Gpsd
from port_harness import LATITUDE, LONGITUDE, LATITUDE_DEGREES, LONGITUDE_DEGREES

# Enough whole bursts to show order and integrity.
WANTED_BURSTS = 8
BURST_END = b"\r\n\r\n"
# How close gpsd's position must be to the simulator's state, in degrees.
POSITION_TOLERANCE = 1e-6
GPSD_TIMEOUT = 90.0


class PyserialReaderTest(port_harness.WorkspaceTestCase):
    def test_reader_receives_every_burst_byte_identical_in_order(self):
        sender = self.workspace.start("--lat", LATITUDE, "--lon", LONGITUDE, "--every", "0.2", "--log")
        self.addCleanup(sender.stop)
        link, device = sender.wait_for_port()
        self.assertEqual(link, os.path.join(self.workspace.port_dir, "COM5"))
        self.assertEqual(os.readlink(link), device)

        received = bytearray()
        deadline = time.monotonic() + port_harness.START_TIMEOUT
        with serial.Serial(link, 4800, timeout=0.5) as reader:
            while received.count(BURST_END) < WANTED_BURSTS and time.monotonic() < deadline:
                received += reader.read(4096)
        self.assertEqual(sender.stop(), 0, sender.stderr_text())

        received = bytes(received[:received.rfind(BURST_END) + len(BURST_END)])
        self.assertGreaterEqual(received.count(BURST_END), WANTED_BURSTS)
        self.assertIn(b"\r\n$GPGGA,", received)
        bare_line_ends = received.replace(b"\r\n", b"")
        self.assertNotIn(b"\r", bare_line_ends, "every line ends in CR LF")
        self.assertNotIn(b"\n", bare_line_ends, "every line ends in CR LF")

        # What arrived is a run of whole logged bursts, byte for byte, in the order they were sent.
        logged = self.workspace.logged_bursts()
        first = next((index for index, burst in enumerate(logged) if received.startswith(burst)), None)
        self.assertIsNotNone(first, "the reader's first bytes are not the start of a sent burst")
        expected = bytearray()
        for burst in logged[first:]:
            if len(expected) >= len(received):
                break
            expected += burst
        self.assertEqual(received, bytes(expected))


README = os.path.join(os.path.dirname(__file__), "..", "..", "README.md")
# The runs of the README's example: a hang-up in the middle of its one read showed in every run.
README_RUNS = 3
# A replay of about a thousand lines: 113 one-second epochs of nine sentences.
REPLAY_EPOCHS = 113


def readme_pyserial_example():
    """The README's command for send and its pyserial script."""
    with open(README, encoding="utf-8") as file:
        readme = file.read()
    section = readme[readme.index("One burst for a pyserial script"):]
    block = re.search(r"```sh\n(.*?)```", section, re.DOTALL).group(1)
    command = re.search(r"^build/cli/norvgps send (.*) &$", block, re.MULTILINE).group(1).split()
    script = re.search(r"<<'END'\n(.*?)^END$", block, re.DOTALL | re.MULTILINE).group(1)
    return command, script


class LastBurstTest(port_harness.WorkspaceTestCase):
    """The usual read loops get everything up to the last burst: the port stays open for them."""

    def test_the_readme_pyserial_example_gets_the_burst_every_time(self):
        command, script = readme_pyserial_example()
        self.assertIn("--wait-reader", command)
        for run in range(README_RUNS):
            with self.subTest(run=run):
                sender = self.workspace.start(*command)
                self.addCleanup(sender.stop)
                sender.announced("Waiting for a reader on %s\u2026" % os.path.join(self.workspace.port_dir, "COM5"))
                result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                                        env=self.workspace.environment(), timeout=port_harness.START_TIMEOUT)
                self.assertEqual(result.returncode, 0, result.stderr)
                lines = result.stdout.split("\n")
                self.assertEqual(sorted(line[:6] for line in lines if line),
                                 ["$GPGGA", "$GPGLL", "$GPGSA", "$GPGSV", "$GPGSV", "$GPGSV", "$GPRMC", "$GPVTG",
                                  "$GPZDA"], result.stdout)
                self.assertIn("4807.0333,N,01131.0000,E", result.stdout)
                self.assertEqual(sender.process.wait(timeout=port_harness.START_TIMEOUT), 0, sender.stderr_text())
                self.assertEqual(sender.stop(), 0)

    def test_a_read_loop_gets_every_line_of_a_replay(self):
        log = os.path.join(self.workspace.root, "drive.nmea")
        rendered = subprocess.run([self.workspace.executable, "render", "--strict", "--every", "1", "--count",
                                   str(REPLAY_EPOCHS), "--start", "2024-05-01T12:00:00Z", "--lat", LATITUDE, "--lon",
                                   LONGITUDE], capture_output=True, env=self.workspace.environment(), check=True,
                                  timeout=port_harness.START_TIMEOUT)
        with open(log, "wb") as file:
            file.write(rendered.stdout)
        expected = rendered.stdout.split(b"\r\n")[:-1]
        self.assertGreater(len(expected), 1000)

        sender = self.workspace.start("--replay", log, "--rate", "100", "--wait-reader")
        self.addCleanup(sender.stop)
        link, _ = sender.wait_for_port()
        received = bytearray()
        # Reads of 4096 bytes until one brings nothing after the stream began, as a logger does.
        deadline = time.monotonic() + port_harness.START_TIMEOUT
        with serial.Serial(link, 4800, timeout=0.5) as reader:
            while not received and time.monotonic() < deadline:
                received += reader.read(4096)
            while chunk := reader.read(4096):
                received += chunk
        self.assertEqual(sender.process.wait(timeout=port_harness.START_TIMEOUT), 0, sender.stderr_text())
        lines = bytes(received).split(b"\r\n")
        self.assertEqual(lines[-1], b"", "the last line is whole")
        self.assertEqual(lines[:-1], expected)


class GpsdReaderTest(port_harness.WorkspaceTestCase):
    def test_gpsd_identifies_nmea_and_reports_the_simulated_position(self):
        sender = self.workspace.start("--lat", LATITUDE, "--lon", LONGITUDE, "--every", "0.5", "--share")
        self.addCleanup(sender.stop)
        link, device = sender.wait_for_port()
        self.assertEqual(os.stat(device).st_mode & 0o777, 0o666)
        # Without -b, so gpsd's probe strings reach the port.
        gpsd = Gpsd(self.workspace.root, link)
        self.addCleanup(gpsd.stop)

        drivers, fixes = gpsd.watch_driver("NMEA0183", GPSD_TIMEOUT)
        fix = fixes[-1] if fixes else None

        self.assertIn("NMEA0183", drivers)
        self.assertIsNotNone(fix, "gpsd reported no 3D fix")
        self.assertAlmostEqual(fix["lat"], LATITUDE_DEGREES, delta=POSITION_TOLERANCE)
        self.assertAlmostEqual(fix["lon"], LONGITUDE_DEGREES, delta=POSITION_TOLERANCE)

        # gpsd's probe strings were drained: every burst went out.
        self.assertEqual(sender.stop(), 0, sender.stderr_text())
        self.assertNotIn("not sent", sender.stderr_text())


if __name__ == "__main__":
    unittest.main()
