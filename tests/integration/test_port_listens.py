"""A port that listens: real configuration tools and pyserial on the virtual port get the receiver's
answers, and the rate they set paces the bursts that follow; gpsd identifies the u-blox output by its
MON-VER."""

import json
import statistics
import subprocess
import time

import serial

import port_harness
from harness import Gpsd, connect, LOOPBACK
from port_harness import LATITUDE, LONGITUDE

TOOL_TIMEOUT = 30.0
GPSD_TIMEOUT = 60.0
# Arrivals of one epoch's first message are this close to the rate asked for (median over the run).
SPACING_TOLERANCE = 0.05
# Epochs of the new rate measured.
MEASURED_EPOCHS = 10
NAV_PVT = b"\xb5\x62\x01\x07"


def ubx_frames(data):
    """(class, id, payload) of each whole UBX frame in `data`, skipping what is not one."""
    frames = []
    at = data.find(b"\xb5\x62")
    while at >= 0 and at + 8 <= len(data):
        length = data[at + 4] | data[at + 5] << 8
        end = at + 8 + length
        if end > len(data):
            break
        frames.append((data[at + 2], data[at + 3], data[at + 6:at + 6 + length]))
        at = data.find(b"\xb5\x62", end)
    return frames


def sentence(body):
    """`body` as an NMEA sentence, its checksum worked out here."""
    checksum = 0
    for byte in body:
        checksum ^= byte
    return b"$%s*%02X\r\n" % (body, checksum)


class ListeningPortTest(port_harness.WorkspaceTestCase):
    def start(self, *options):
        sender = self.workspace.start("--lat", LATITUDE, "--lon", LONGITUDE, "--every", "1", *options)
        self.addCleanup(sender.stop)
        link, _ = sender.wait_for_port()
        return sender, link

    def ubxtool(self, link, protver, *arguments):
        result = subprocess.run(["ubxtool", "-f", link, "-P", protver, "-w", "2", *arguments], capture_output=True,
                                text=True, timeout=TOOL_TIMEOUT, check=False)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout

    def arrivals(self, link, marker, count, written=b""):
        """The arrival times of the next `count` occurrences of `marker`, and all bytes read, after
        `written` has gone into the port."""
        times = []
        received = b""
        deadline = time.monotonic() + TOOL_TIMEOUT
        with serial.Serial(link, 4800, timeout=0.01) as reader:
            reader.reset_input_buffer()
            if written:
                reader.write(written)
            seen = 0
            while len(times) < count and time.monotonic() < deadline:
                received += reader.read(4096)
                now = time.monotonic()
                while received.count(marker) > seen:
                    seen += 1
                    times.append(now)
        return times, received

    def assert_spacing(self, times, seconds):
        self.assertGreaterEqual(len(times), MEASURED_EPOCHS // 2, "too few epochs arrived")
        gaps = [later - earlier for earlier, later in zip(times[1:], times[2:])]
        self.assertAlmostEqual(statistics.median(gaps), seconds, delta=SPACING_TOLERANCE, msg=gaps)

    def control_state(self):
        result = subprocess.run([self.workspace.executable, "ctl", "get"], capture_output=True, text=True,
                                env=self.workspace.environment(), timeout=TOOL_TIMEOUT, check=False)
        self.assertEqual(result.returncode, 0, result.stderr)
        return json.loads(result.stdout)

    def test_ubxtool_polls_are_answered_by_the_receiver_the_profile_stands_for(self):
        for profile, protver, model in (("4.11", "27.10", "MOD=ZED-F9P"), ("2.3", "18.00", "MOD=NEO-M8N-0")):
            with self.subTest(profile=profile):
                sender, link = self.start("--nmea", profile, "--protocol", "ubx")
                version = self.ubxtool(link, protver, "-p", "MON-VER")
                self.assertIn("UBX-MON-VER", version)
                self.assertIn(model, version)
                rate = self.ubxtool(link, protver, "-p", "CFG-RATE")
                self.assertIn("measRate 1000 navRate 1", rate)
                self.assertIn("ACK to Class x06 (CFG) ID x08 (RATE)", rate)
                self.assertEqual(sender.stop(), 0, sender.stderr_text())

    def test_a_rate_set_by_ubxtool_is_acknowledged_and_paces_the_epochs(self):
        forms = (("4.11", "27.10", ("-z", "CFG-RATE-MEAS,200"), "VALSET"),
                 ("2.3", "18.00", ("-p", "CFG-RATE,200,1"), "RATE"))
        for profile, protver, command, acknowledged in forms:
            with self.subTest(profile=profile):
                sender, link = self.start("--nmea", profile, "--protocol", "both")
                answer = self.ubxtool(link, protver, *command)
                self.assertIn("ACK to Class x06 (CFG) ID x%s (%s)" % ("8a" if acknowledged == "VALSET" else "08",
                                                                   acknowledged), answer)
                times, received = self.arrivals(link, NAV_PVT, MEASURED_EPOCHS)
                self.assert_spacing(times, 0.2)
                # The epochs' own time of week counts 200 ms apart too.
                itows = [int.from_bytes(payload[0:4], "little") for cls, mid, payload in ubx_frames(received)
                         if (cls, mid) == (0x01, 0x07)]
                self.assertTrue(itows and all(b - a == 200 for a, b in zip(itows, itows[1:])), itows)
                state = self.control_state()
                self.assertEqual(state["configuration"]["interval-ms"], 200)
                self.assertEqual(sender.stop(), 0, sender.stderr_text())
                self.assertIn("configured the receiver: CFG-", sender.stderr_text())
                self.assertIn("interval 200 ms", sender.stderr_text())

    def test_a_mediatek_rate_command_is_acknowledged_and_honoured(self):
        sender, link = self.start("--nmea", "4.11")
        times, received = self.arrivals(link, b"GGA,", MEASURED_EPOCHS, written=b"$PMTK220,200*2C\r\n")
        self.assertIn(b"$PMTK001,220,3*30\r\n", received)
        self.assert_spacing(times, 0.2)
        self.assertEqual(sender.stop(), 0, sender.stderr_text())
        self.assertIn("PMTK220: interval 200 ms", sender.stderr_text())

    def test_a_teseo_rate_parameter_is_acknowledged_and_honoured(self):
        sender, link = self.start("--receiver", "teseo-liv4f")
        times, received = self.arrivals(link, b"RMC,", MEASURED_EPOCHS, written=sentence(b"PSTMSETPAR,1303,0.2"))
        self.assertIn(sentence(b"PSTMSETPAROK,1303"), received)
        self.assert_spacing(times, 0.2)
        # GGA comes in the same epochs as RMC.
        self.assertLessEqual(abs(received.count(b"GGA,") - received.count(b"RMC,")), 1, received)
        self.assertEqual(self.control_state()["configuration"]["interval-ms"], 200)
        self.assertEqual(sender.stop(), 0, sender.stderr_text())
        self.assertIn("PSTMSETPAR: interval 200 ms", sender.stderr_text())

    def test_garbage_is_counted_and_dropped_without_an_answer(self):
        sender, link = self.start("--nmea", "4.11", "--protocol", "both")
        garbage = b"AT\r\n\xb5\x62\x06\x08\x00\x00\x00\x00hello"
        _, received = self.arrivals(link, NAV_PVT, 3, written=garbage)
        self.assertNotIn(b"\xb5\x62\x05", received, "nothing is acknowledged")
        self.assertEqual(self.control_state()["configuration"]["unknown-bytes"], len(garbage))
        self.assertEqual(sender.stop(), 0, sender.stderr_text())
        printed = []
        while not sender.lines.empty():
            printed.append(sender.lines.get())
        self.assertIn("Heard 0 commands from readers; %d bytes of unknown input dropped." % len(garbage), printed)

    def test_gpsd_identifies_the_ublox_output_by_its_version(self):
        sender, link = self.start("--nmea", "4.11", "--protocol", "both")
        gpsd = Gpsd(self.workspace.root, link)
        self.addCleanup(gpsd.stop)
        drivers, fixes = gpsd.watch_driver("u-blox", GPSD_TIMEOUT)
        self.assertIn("u-blox", drivers)
        self.assertTrue(fixes, "gpsd reported no 3D fix")

        # gpsd polled MON-VER: its strings are the device's subtype.
        deadline = time.monotonic() + GPSD_TIMEOUT
        device = {}
        while "subtype1" not in device and time.monotonic() < deadline:
            with connect((LOOPBACK, gpsd.port)) as client:
                client.sendall(b"?DEVICES;\n")
                client.settimeout(2.0)
                pending = b""
                while b'"class":"DEVICES"' not in pending:
                    pending += client.recv(65536)
                line = next(l for l in pending.split(b"\n") if b'"class":"DEVICES"' in l)
                device = json.loads(line)["devices"][0]
            time.sleep(0.5)
        self.assertEqual(device.get("driver"), "u-blox")
        self.assertEqual(device.get("subtype"), "SW EXT CORE 1.00 (94e56e),HW 00190000")
        self.assertIn("PROTVER=27.10,MOD=ZED-F9P", device.get("subtype1", ""))
        self.assertEqual(sender.stop(), 0, sender.stderr_text())


if __name__ == "__main__":
    import unittest

    unittest.main()
