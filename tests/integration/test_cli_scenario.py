"""Scenarios through norvgps render: a GPX with times at its own pace, the same bytes on every run,
a hand-written multi-talker log replayed byte for byte, and files refused with status 2."""
import os
import time
import unittest

from cli_support import CliTestCase

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures")

GPX = """<?xml version="1.0"?>
<gpx version="1.1"><trk><trkseg>
<trkpt lat="48.1172" lon="11.5167"><ele>545</ele><time>2024-05-01T12:00:00Z</time></trkpt>
<trkpt lat="48.1180" lon="11.5200"><ele>550</ele><time>2024-05-01T12:00:10Z</time></trkpt>
<trkpt lat="48.1200" lon="11.5200"><ele>560</ele><time>2024-05-01T12:00:20Z</time></trkpt>
</trkseg></trk></gpx>
"""


class ScenarioRenderTest(CliTestCase):
    def write(self, name, text, mode="w"):
        path = os.path.join(self.work, name)
        with open(path, mode) as f:
            f.write(text)
        return path

    def test_a_gpx_with_times_plays_at_its_own_pace_and_gives_the_same_bytes_each_run(self):
        route = self.write("drive.gpx", GPX)
        line = ("render", "--strict", "--route", route, "--every", "5", "--start", "2024-05-01T12:00:00Z",
                "--sentences", "GGA,RMC")
        first = self.run_cli(*line)
        self.assertEqual((first.returncode, first.stderr), (0, b""))
        self.assertEqual(first.stdout, self.run_cli(*line).stdout)
        rmc = [l.split(",") for l in first.stdout.decode().split("\r\n") if l.startswith("$GPRMC")]
        self.assertEqual([f[1] for f in rmc], ["120000.000", "120005.000", "120010.000", "120015.000", "120020.000"])
        # The points at their times; half way along the first leg between them; speed 0 at the end.
        self.assertEqual((rmc[0][3], rmc[0][5]), ("4807.0320", "01131.0020"))
        self.assertEqual((rmc[2][3], rmc[2][5]), ("4807.0800", "01131.2000"))
        self.assertEqual((rmc[4][3], rmc[4][5], rmc[4][7]), ("4807.2000", "01131.2000", "0.0"))
        self.assertTrue(4807.0320 < float(rmc[1][3]) < 4807.0800)
        # The second leg goes due north: 222.4 m in 10 s is 43.2 knots.
        self.assertEqual((rmc[3][7], rmc[3][8]), ("43.2", "0.0"))

    def test_a_multi_talker_log_is_replayed_byte_for_byte(self):
        log = os.path.join(FIXTURES, "multi_talker.nmea")
        result = self.run_cli("render", "--replay", log)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(log, "rb") as f:
            sentences = [l for l in f.read().split(b"\r\n") if l.startswith((b"$", b"!"))]
        self.assertEqual(result.stdout, b"".join(s + b"\r\n" for s in sentences))
        self.assertEqual(result.stderr,
                         b"Replayed 3 epochs: 37 sentences (1 with a bad checksum), 1 line skipped.\n")

    def test_bad_input_is_refused_with_status_2_and_one_line(self):
        cases = [
            (["--route", "missing.gpx"], "missing.gpx: not found"),
            (["--route", self.write("empty.gpx", "<gpx/>")], "empty.gpx: empty route: no points"),
            (["--route", self.write("one.csv", "lat,lon\n1,2\n")], "one.csv: a route of a single point needs --duration"),
            (["--route", self.write("back.csv", "lat,lon,time\n1,2,2024-05-01T12:00:05Z\n1,3,2024-05-01T12:00:04Z\n")],
             "back.csv:3: the time goes backwards (earlier than the point before)"),
            (["--route", self.write("far.csv", "lat,lon\n1,2\n95,2\n"), "--speed-kmh", "5"],
             "far.csv:3: latitude 95 is out of range (-90 to 90)"),
            (["--route", self.write("slow.csv", "lat,lon\n1,2\n1,3\n")],
             "slow.csv: the route has no times: give --speed-kmh or --speed-knots above 0"),
            (["--route", os.path.join(FIXTURES, "multi_talker.nmea")],
             "multi_talker.nmea:1: not a route: GPX, KML, GeoJSON, or CSV whose header names lat and lon"),
            (["--replay", self.write("route.csv", "lat,lon\n1,2\n")], "route.csv: not an NMEA log: no sentence in it"),
            (["--route", self.write("bomb.kml", '<?xml version="1.0"?>\n<!DOCTYPE kml [<!ENTITY a "aa">]>\n<kml/>')],
             "bomb.kml:2: DOCTYPE declarations are refused in a route"),
            (["--replay", "x.nmea", "--heading", "5"], "--replay excludes --heading"),
            (["--every", "1", "--move"], "render needs --count or --duration here: the bursts would never end"),
            (["--start", "2024-02-30T00:00:00"], "--start: \"2024-02-30T00:00:00\": the date 2024-02-30 does not exist"),
            (["--every", "1", "--duration", "5 minutes"], "--duration: \"5 minutes\" is not a duration such as 90s, 15m, 2h or 1d"),
        ]
        for arguments, message in cases:
            with self.subTest(arguments=arguments):
                result = self.run_cli("render", *arguments)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertEqual(result.stdout, b"")
                err = result.stderr.decode()
                self.assertTrue(err.startswith("norvgps: ") and err.endswith("\n") and err.count("\n") == 1, err)
                self.assertIn(message, err)


class ScenarioSendTest(CliTestCase):
    def test_a_gpx_with_times_at_rate_50_reaches_a_reader_at_its_pace(self):
        route = os.path.join(self.work, "drive.gpx")
        with open(route, "w") as f:
            f.write(GPX)
        process, port = self.start_send("--strict", "--route", route, "--every", "1", "--rate", "50",
                                        "--start", "2024-05-01T12:00:00Z", "--sentences", "RMC", "--wait-reader")
        started = time.monotonic()
        data = self.read_port(port["Link"])
        elapsed = time.monotonic() - started
        status, out, err = self.finish(process)
        self.assertEqual((status, err), (0, b""))
        rmc = [l.split(",") for l in data.decode().split("\r\n") if l.startswith("$GPRMC")]
        # 21 bursts a simulated second apart, 20 s of route in 0.4 s of wall time.
        self.assertEqual([f[1] for f in rmc], ["1200%02d.000" % second for second in range(21)])
        self.assertEqual((rmc[10][3], rmc[10][5]), ("4807.0800", "01131.2000"))
        self.assertEqual(rmc[20][7], "0.0")
        self.assertGreater(elapsed, 0.35)
        self.assertLess(elapsed, 5.0)


if __name__ == "__main__":
    unittest.main()
