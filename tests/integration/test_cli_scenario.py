"""Scenarios through norvgps render and send: a GPX with times at its own pace, the same bytes on every
run, a hand-written multi-talker log replayed byte for byte (through the port with its spacing, looped,
restamped, and read by gpsd), and files refused with status 2."""
import functools
import os
import time
import unittest

import serial

from cli_support import CliTestCase
from harness import Gpsd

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

    def test_a_speed_given_moves_the_receiver_at_that_speed_in_every_unit(self):
        # Along the equator at 10 m/s, 100 s cover 1000 m: 0.5390' of longitude (the original
        # burst's own km/h factor, chained in, would leave it at 0.5387').
        route = self.write("east.csv", "lat,lon\n0,0\n0,1\n")
        cases = [
            ("move km/h", ["--lat", "0", "--lon", "0", "--heading", "90", "--move", "--speed-kmh", "36"]),
            ("move knots", ["--lat", "0", "--lon", "0", "--heading", "90", "--move", "--speed-knots", str(36 / 1.852)]),
            ("route km/h", ["--route", route, "--speed-kmh", "36"]),
        ]
        for name, arguments in cases:
            with self.subTest(case=name):
                result = self.run_cli("render", "--nmea", "2.3", "--every", "10", "--count", "11",
                                      "--start", "2024-05-01T12:00:00Z", "--sentences", "GGA,VTG", *arguments)
                self.assertEqual(result.returncode, 0, result.stderr)
                lines = result.stdout.decode().split("\r\n")
                gga = [l.split(",") for l in lines if l.startswith("$GPGGA")]
                vtg = [l.split(",") for l in lines if l.startswith("$GPVTG")]
                self.assertEqual((gga[-1][4], gga[-1][5]), ("00000.5390", "E"))
                self.assertEqual(vtg[-1][7], "36.0")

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


def log_epochs(path):
    """The sentences of the fixture log grouped by epoch (each opens with its RMC), without line ends."""
    with open(path, "rb") as f:
        sentences = [line.rstrip(b"\r") for line in f.read().split(b"\n") if line.startswith((b"$", b"!"))]
    epochs = []
    for sentence in sentences:
        if sentence.startswith(b"$GNRMC") or not epochs:
            epochs.append([])
        epochs[-1].append(sentence)
    return epochs


def checksum_matches(sentence):
    body, _, given = sentence[1:].partition(b"*")
    return functools.reduce(lambda sum, byte: sum ^ byte, body, 0) == int(given, 16)


# The positions the fixture's epochs give, in degrees.
LOG_POSITIONS = [(48 + 7.0320 / 60, 11 + 31.0020 / 60), (48 + 7.0350 / 60, 11 + 31.0100 / 60),
                 (48 + 7.0380 / 60, 11 + 31.0180 / 60)]
# How far an epoch may arrive from its place in the log's spacing.
SPACING_TOLERANCE = 0.15
# How long gpsd may take to open the port, probe it and report positions.
GPSD_TIMEOUT = 60.0


class ReplaySendTest(CliTestCase):
    def read_epochs(self, link, count, timeout=30.0):
        """Reads the port with pyserial until `count` RMCs and the epoch after the last have come; answers
        the bytes and when each RMC arrived."""
        port = serial.Serial(link, 4800, timeout=0.01)
        self.addCleanup(port.close)
        data, arrivals = b"", []
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            chunk = port.read(65536)
            if chunk:
                arrivals += [time.monotonic()] * chunk.count(b"$GNRMC")
                data += chunk
            elif len(arrivals) >= count and data.endswith(b"\r\n"):
                break
        return data, arrivals

    def test_a_multi_talker_log_reaches_a_reader_byte_for_byte_with_its_spacing(self):
        fixture = os.path.join(FIXTURES, "multi_talker.nmea")
        with open(fixture, "rb") as f:
            crlf = f.read()
        lf = os.path.join(self.work, "lf.nmea")
        with open(lf, "wb") as f:
            f.write(crlf.replace(b"\r\n", b"\n"))
        epochs = log_epochs(fixture)
        expected = b"".join(sentence + b"\r\n" for epoch in epochs for sentence in epoch)
        # The log as recorded (CR LF) at its own pace, and written with LF only at twice its pace: the
        # port gets CR LF either way.
        for path, rate in ((fixture, 1), (lf, 2)):
            with self.subTest(log=os.path.basename(path)):
                process, port = self.start_send("--replay", path, "--rate", str(rate), "--wait-reader")
                data, arrivals = self.read_epochs(port["Link"], len(epochs))
                status, out, err = self.finish(process)
                self.assertEqual((status, err), (0, b""))
                self.assertEqual(data, expected)
                self.assertIn(b"\nReplayed 3 epochs: 37 sentences (1 with a bad checksum), 1 line skipped.\n", out)
                # The epochs are a second apart in the log.
                gaps = [later - earlier for earlier, later in zip(arrivals, arrivals[1:])]
                self.assertEqual(len(gaps), 2)
                for gap in gaps:
                    self.assertAlmostEqual(gap, 1.0 / rate, delta=SPACING_TOLERANCE)

    def test_loop_and_restamp_through_the_port(self):
        fixture = os.path.join(FIXTURES, "multi_talker.nmea")
        process, port = self.start_send("--replay", fixture, "--loop", "--restamp", "--count", "5", "--rate", "10",
                                        "--start", "2024-06-01T08:00:00Z", "--wait-reader")
        data, _ = self.read_epochs(port["Link"], 5)
        status, out, err = self.finish(process)
        self.assertEqual((status, err), (0, b""))
        sentences = [line for line in data.split(b"\r\n") if line]
        original = [sentence for epoch in log_epochs(fixture) for sentence in epoch]
        # Five epochs: the log once, then its first two again; each a second on from the one before.
        self.assertEqual(len(sentences), len(original) + 25)
        rmc = [line.split(b",") for line in sentences if line.startswith(b"$GNRMC")]
        self.assertEqual([f[1] for f in rmc], [b"0800%02d.00" % second for second in range(5)])
        self.assertEqual({f[9] for f in rmc}, {b"010624"})
        # Positions stay as logged, and every checksum is right again but the one that was wrong.
        self.assertEqual([(f[3], f[5]) for f in rmc][:3], [(b"4807.0320", b"01131.0020"), (b"4807.0350", b"01131.0100"),
                                                         (b"4807.0380", b"01131.0180")])
        wrong = [line for line in sentences if not checksum_matches(line)]
        self.assertEqual([line[:6] for line in wrong], [b"$GNGGA", b"$GNGGA"])
        self.assertEqual([line.split(b",")[1] for line in wrong], [b"080001.00", b"080004.00"])
        self.assertIn(b"\nReplayed 5 epochs: 62 sentences (2 with a bad checksum), 1 line skipped.\n", out)

    def test_gpsd_reading_the_replay_reports_the_logs_positions(self):
        fixture = os.path.join(FIXTURES, "multi_talker.nmea")
        # Looped and restamped to the clock, the log keeps gpsd fed with times that move forward.
        process, port = self.start_send("--replay", fixture, "--loop", "--restamp", "--share")
        gpsd = Gpsd(self.work, port["Link"], "-b")
        self.addCleanup(gpsd.stop)
        positions = []

        def take(report):
            if report.get("class") == "TPV" and "lat" in report and "lon" in report:
                positions.append((report["lat"], report["lon"]))

        gpsd.watch(take, until=lambda: len(set(positions)) >= 3, timeout=GPSD_TIMEOUT)
        gpsd.stop()
        process.terminate()
        self.assertEqual(self.finish(process)[0], 0)
        self.assertGreaterEqual(len(set(positions)), 3, gpsd.log_text())
        for latitude, longitude in positions:
            self.assertTrue(any(abs(latitude - lat) < 1e-6 and abs(longitude - lon) < 1e-6 for lat, lon in LOG_POSITIONS),
                            (latitude, longitude))


if __name__ == "__main__":
    unittest.main()
