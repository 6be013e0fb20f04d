"""Real readers on the virtual port: a pyserial program and gpsd."""

import os
import time
import unittest

import serial

import port_harness
from harness import Gpsd, is_3d_fix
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


class GpsdReaderTest(port_harness.WorkspaceTestCase):
    def test_gpsd_identifies_nmea_and_reports_the_simulated_position(self):
        sender = self.workspace.start("--lat", LATITUDE, "--lon", LONGITUDE, "--every", "0.5", "--share")
        self.addCleanup(sender.stop)
        link, device = sender.wait_for_port()
        self.assertEqual(os.stat(device).st_mode & 0o777, 0o666)
        # Without -b, so gpsd's probe strings reach the port.
        gpsd = Gpsd(self.workspace.root, link)
        self.addCleanup(gpsd.stop)

        drivers = set()
        fixes = []

        def take(report):
            devices = report.get("devices", []) if report.get("class") == "DEVICES" else [report]
            drivers.update(d.get("driver") for d in devices if d.get("class") == "DEVICE")
            if is_3d_fix(report):
                fixes.append(report)

        gpsd.watch(take, until=lambda: fixes and "NMEA0183" in drivers, timeout=GPSD_TIMEOUT)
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
