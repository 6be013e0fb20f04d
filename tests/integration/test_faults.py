"""Faults as real readers meet them: pynmea2 counting exactly the checksum errors the fault log lists,
each line fault in the stream, noise over a simulated hour, the leap second, gpsd losing and regaining
its fix in an outage, and the scenario file with its examples."""
import glob
import json
import math
import os
import unittest

import pynmea2

import port_harness
from cli_support import CliTestCase, read_port_timed
from harness import Gpsd
from test_control import ControlTestCase

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
# A receiver standing still: the truth every noisy position is measured against.
STILL = ["--strict", "--lat", "48:07:02N", "--lon", "011:31:00E", "--altitude", "545", "--move", "--speed-kmh", "0"]
START = ["--start", "2024-05-01T12:00:00Z"]
LATITUDE = 48 + 7 / 60 + 2 / 3600
LONGITUDE = 11 + 31 / 60
WGS84_A = 6378137.0
WGS84_E2 = 6.69437999014e-3
GPSD_TIMEOUT = 60.0


def sentences(data):
    return [line for line in data.decode("ascii").split("\r\n") if line]


def fault_log(path):
    with open(path, encoding="ascii") as log:
        return [json.loads(line) for line in log]


def offset_metres(latitude, longitude):
    """North and east of the truth, on the ellipsoid's local radii."""
    phi = math.radians(LATITUDE)
    w = math.sqrt(1 - WGS84_E2 * math.sin(phi) ** 2)
    north = math.radians(latitude - LATITUDE) * WGS84_A * (1 - WGS84_E2) / w ** 3
    east = math.radians(longitude - LONGITUDE) * WGS84_A / w * math.cos(phi)
    return north, east




class LineFaultTest(CliTestCase):
    def render(self, *arguments):
        result = self.run_cli("render", *STILL, "--every", "1", *arguments)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout

    def test_pynmea2_counts_exactly_the_checksum_errors_the_fault_log_lists(self):
        log_path = os.path.join(self.work, "faults.jsonl")
        data = self.render(*START, "--count", "300", "--seed", "11", "--fault-log", log_path,
                           "--fault", "checksum,duration=400,rate=0.05", "--fault", "garble,duration=400,rate=0.05",
                           "--fault", "truncate,duration=400,rate=0.05", "--fault", "overlong,duration=400,rate=0.05",
                           "--fault", "duplicate,duration=400,rate=0.05", "--fault", "drop,duration=400,rate=0.05")
        # Checked strictly, pynmea2 refuses a wrong checksum and a missing one (a truncated sentence).
        wrong = 0
        missing = 0
        overlong = 0
        for line in sentences(data):
            if len(line) + 2 > 82:
                overlong += 1
            try:
                pynmea2.parse(line, check=True)
            except pynmea2.ChecksumError:
                if "*" in line:
                    wrong += 1
                else:
                    missing += 1
        records = fault_log(log_path)
        kinds = [record["kind"] for record in records]
        self.assertGreater(wrong, 0)
        self.assertEqual(wrong, kinds.count("checksum") + kinds.count("garble"))
        self.assertEqual(missing, kinds.count("truncate"))
        self.assertEqual(overlong, kinds.count("overlong"))
        # Nine sentences a burst, less the dropped, plus the duplicated.
        self.assertEqual(len(sentences(data)), 300 * 9 - kinds.count("drop") + kinds.count("duplicate"))
        for record in records:
            self.assertIn(record["sentence"], ("ZDA", "GGA", "GLL", "VTG", "RMC", "GSA", "GSV"))
            self.assertTrue(record["time"].startswith("2024-05-01T12:"))

    def test_a_leap_second_shows_as_235960_in_zda_and_rmc(self):
        data = self.render("--count", "4", "--start", "2016-12-31T23:59:58Z",
                           "--fault", "leap-second,duration=10,date=2016-12-31")
        shown = [(line[7:13], line.split(",")[9] if line.startswith("$GPRMC") else line[18:28])
                 for line in sentences(data) if line.startswith(("$GPZDA", "$GPRMC"))]
        self.assertEqual(shown, [("235958", "31,12,2016"), ("235958", "311216"), ("235959", "31,12,2016"),
                                 ("235959", "311216"), ("235960", "31,12,2016"), ("235960", "311216"),
                                 ("000000", "01,01,2017"), ("000000", "010117")])
        for line in sentences(data):
            pynmea2.parse(line, check=True)

    def test_a_split_sentence_reaches_a_reader_in_two_pieces(self):
        process, header = self.start_send("--strict", "--every", "1", "--count", "2", "--wait-reader",
                                          "--fault", "split,duration=10,rate=1,delay=0.3,sentences=GGA")
        pieces = read_port_timed(header["Device"])
        data = b"".join(piece for _, piece in pieces)
        self.assertEqual(self.finish(process)[0], 0)
        gga = [line for line in sentences(data) if line.startswith("$GPGGA")]
        self.assertEqual(len(gga), 2)
        for line in gga:
            pynmea2.parse(line, check=True)
        # Somewhere a GGA stops mid-line and goes on after the pause.
        gaps = [later - earlier for (earlier, chunk), (later, _) in zip(pieces, pieces[1:])
                if b"$GPGGA" in chunk and not chunk.endswith(b"\n")]
        self.assertTrue(gaps and max(gaps) >= 0.25, gaps)


class NoiseTest(CliTestCase):
    def render_hour(self, seed, preset="suburban"):
        result = self.run_cli("render", *STILL, *START, "--every", "1", "--duration", "1h", "--seed", str(seed),
                              "--fault", "noise,duration=3600,preset=" + preset)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout

    def test_an_hour_of_noise_keeps_the_presets_radius_and_a_seed_repeats_it(self):
        data = self.render_hour(5)
        radii = []
        for line in sentences(data):
            if line.startswith("$GPGGA"):
                fix = pynmea2.parse(line, check=True)
                radii.append(math.hypot(*offset_metres(fix.latitude, fix.longitude)))
        self.assertEqual(len(radii), 3600)
        radii.sort()
        self.assertAlmostEqual(radii[int(0.95 * len(radii))], 8.0, delta=0.8)
        self.assertEqual(data, self.render_hour(5), "the same seed gives the same bytes")
        self.assertNotEqual(data, self.render_hour(6))


class GpsdOutageTest(port_harness.WorkspaceTestCase):
    def test_gpsd_loses_the_fix_in_an_outage_and_regains_2d_then_3d_after(self):
        sender = self.workspace.start("--strict", "--no-port", "--tcp", "127.0.0.1:0", "--every", "0.5",
                                      "--lat", "48:07:02N", "--lon", "011:31:00E",
                                      "--fault", "outage,start=6,duration=5,reacquisition=1,fix-2d=2")
        self.addCleanup(sender.stop)
        source = sender.announced("TCP")["TCP"]
        gpsd = Gpsd(self.workspace.root, "tcp://" + source)
        self.addCleanup(gpsd.stop)
        modes = []

        def take(report):
            if report.get("class") == "TPV" and "mode" in report:
                if not modes or modes[-1] != report["mode"]:
                    modes.append(report["mode"])

        def regained():
            return 1 in modes and modes[-1] == 3 and modes.index(1) < len(modes) - 1

        gpsd.watch(take, until=regained, timeout=GPSD_TIMEOUT)
        self.assertIn(3, modes, gpsd.log_text())
        self.assertIn(1, modes, "gpsd never lost the fix: %s" % modes)
        self.assertTrue(regained(), "no 3D fix after the outage: %s" % modes)
        self.assertLess(modes.index(3), modes.index(1))
        # The 2D phase: a position without altitude and GSA mode 2, which gpsd reports as mode 2.
        after = modes[modes.index(1):]
        self.assertIn(2, after, "gpsd never saw the 2D phase: %s" % modes)
        self.assertLess(after.index(2), len(after) - 1)


class ControlFaultTest(ControlTestCase):
    def test_a_fault_through_the_channel_starts_at_the_next_burst_and_bad_ones_are_refused(self):
        process, header = self.start_controlled()
        raw = self.client(header)
        self.assertEqual(raw.ask({"cmd": "subscribe"}), {"ok": True})
        raw.read()
        result = self.ctl("fault", "outage,duration=1,reacquisition=0,fix-2d=0")
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        answer = json.loads(result.stdout)
        self.assertTrue(answer["ok"])
        self.assertAlmostEqual(answer["end"] - answer["start"], 1.0)
        # Five bursts a second: up to five without a fix (fewer when a loaded machine skips slots),
        # then the fix again.
        fixes = []
        while len(fixes) < 25 and not (0 in fixes and fixes[-1] == 1):
            event = raw.read()
            gga = [line for line in event["text"].split("\r\n") if line.startswith("$GPGGA")]
            if gga:
                fixes.append(pynmea2.parse(gga[0], check=True).gps_qual)
        self.assertIn(0, fixes)
        self.assertEqual(fixes[-1], 1, fixes)
        self.assertLessEqual(fixes.count(0), 5, fixes)

        asking = self.client(header)
        self.assertEqual(asking.ask({"cmd": "fault", "kind": "drop", "duration": 1, "rate": 1.5}),
                         {"ok": False, "error": "rate: must be between 0 and 1"})
        self.assertEqual(asking.ask({"cmd": "fault", "kind": "outage", "start": 0, "duration": 600})["ok"], False)
        overlap = self.ctl("fault", "outage,duration=30")
        overlap_again = self.ctl("fault", "outage,duration=30")
        self.assertEqual(overlap.returncode, 0, overlap.stdout)
        self.assertEqual(overlap_again.returncode, 1, overlap_again.stdout)
        self.assertIn("overlaps the outage fault given before", json.loads(overlap_again.stdout)["error"])
        bad = self.ctl("fault", "eclipse,duration=5")
        self.assertEqual(bad.returncode, 2)
        self.assertIn("unknown kind", bad.stderr.decode())


class ScenarioFileTest(CliTestCase):
    def test_every_example_plays(self):
        examples = sorted(glob.glob(os.path.join(ROOT, "examples", "*.json")))
        self.assertGreaterEqual(len(examples), 3)
        for example in examples:
            result = self.run_cli("render", "--scenario", example, "--count", "5",
                                  "--fault-log", os.path.join(self.work, "example.jsonl"))
            self.assertEqual(result.returncode, 0, (example, result.stderr))
            for line in sentences(result.stdout):
                self.assertTrue(line.startswith("$"), line)

    def test_a_bad_file_is_refused_with_its_pointer_and_nothing_written(self):
        path = os.path.join(self.work, "bad.json")
        log_path = os.path.join(self.work, "never.jsonl")
        with open(path, "w", encoding="ascii") as bad:
            json.dump({"state": {"heading": 10}, "faults": [{"kind": "outage", "duration": -5}]}, bad)
        result = self.run_cli("render", "--scenario", path, "--fault-log", log_path)
        self.assertEqual(result.returncode, 2)
        self.assertEqual(result.stdout, b"")
        self.assertEqual(result.stderr.decode(), "norvgps: %s: /faults/0/duration: must not be negative\n" % path)
        self.assertFalse(os.path.exists(log_path))


if __name__ == "__main__":
    unittest.main()
