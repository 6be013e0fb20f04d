"""The --strict stream as real NMEA readers take it: pynmea2 and gpsd. The default-form stream is run
through the same checks as well, to show that they catch what --strict mends."""
import datetime
import re
import time
import unittest

import pynmea2

from cli_support import CliTestCase, split_bursts
from harness import Gpsd, is_3d_fix

STATE = ["--lat", "48:07:02N", "--lon", "011:31:00E", "--altitude", "545", "--speed-kmh", "100", "--heading", "84",
         "--hdop", "0.9", "--pdop", "1.4", "--vdop", "1.1"]
LATITUDE = 48 + 7 / 60 + 2 / 3600
LONGITUDE = 11 + 31 / 60
# The sentences carry positions to 0.0001 minute.
POSITION_TOLERANCE = 2e-6
# How long gpsd may take to open the port, probe it and report a fix.
FIX_TIMEOUT = 60.0
# What gpsd logs about sentences it cannot take whole.
GPSD_COMPLAINTS = re.compile(r"malformed|can't use .* time|\byear\b|bad checksum|\bdate\b", re.IGNORECASE)


def stream_errors(data):
    """What pynmea2 refuses in a stream: the stream reader with errors raised, then every sentence
    with its checksum checked, and the $GPZDA date against the $GPRMC date of each burst."""
    try:
        reader = pynmea2.NMEAStreamReader(errors="raise")
        list(reader.next(data.decode("ascii")))
    except Exception as error:  # pynmea2 raises several kinds
        return "stream reader: %r" % (error,)
    for burst in split_bursts(data):
        parsed = {}
        for sentence in burst:
            try:
                message = pynmea2.parse(sentence, check=True)
            except Exception as error:
                return "%s: %r" % (sentence, error)
            parsed[message.sentence_type] = message
        try:
            if parsed["ZDA"].datestamp != parsed["RMC"].datestamp:
                return "ZDA date %s differs from RMC date %s" % (parsed["ZDA"].datestamp, parsed["RMC"].datestamp)
        except Exception as error:
            return "date: %r" % (error,)
    return None


class Pynmea2Test(CliTestCase):
    def received(self, *mode):
        process, port = self.start_send(*mode, *STATE, "--every", "0.2", "--count", "3", "--wait-reader")
        data = self.read_port(port["Link"])
        self.assertEqual(self.finish(process)[0], 0)
        self.assertEqual(len(split_bursts(data)), 3, data)
        return data

    def test_strict_stream_is_accepted_whole(self):
        data = self.received("--strict")
        self.assertIsNone(stream_errors(data))
        now = datetime.datetime.now(datetime.timezone.utc)
        rmc = pynmea2.parse(split_bursts(data)[0][4])
        stamp = datetime.datetime.combine(rmc.datestamp, rmc.timestamp, datetime.timezone.utc)
        self.assertLess(abs((now - stamp).total_seconds()), 60, "strict time is UTC")
        self.assertAlmostEqual(rmc.latitude, LATITUDE, delta=POSITION_TOLERANCE)
        self.assertAlmostEqual(rmc.longitude, LONGITUDE, delta=POSITION_TOLERANCE)

    def test_the_default_form_is_refused_by_the_same_checks(self):
        self.assertIsNotNone(stream_errors(self.received()))


class GpsdTest(CliTestCase):
    def run_gpsd(self, *mode, until, state=STATE):
        """Streams to gpsd until `until(fix, log)` holds; answers the last 3D fix, when it came, and gpsd's log."""
        process, port = self.start_send(*mode, *state, "--share", "--every", "1")
        gpsd = Gpsd(self.work, port["Link"], "-D", "2")
        self.addCleanup(gpsd.stop)
        fix, received_at = None, None

        def take(report):
            nonlocal fix, received_at
            if is_3d_fix(report) and "time" in report:
                fix, received_at = report, time.time()

        gpsd.watch(take, until=lambda: until(fix, gpsd.log_text()), timeout=FIX_TIMEOUT)
        gpsd.stop()
        process.terminate()
        self.assertEqual(self.finish(process)[0], 0)
        return fix, received_at, gpsd.log_text()

    def test_strict_stream_gives_a_3d_fix_at_utc_now_without_complaints(self):
        fix, received_at, log = self.run_gpsd("--strict", until=lambda fix, log: fix is not None)
        self.assertIsNotNone(fix, log)
        fix_time = datetime.datetime.fromisoformat(fix["time"].replace("Z", "+00:00")).timestamp()
        self.assertLess(abs(fix_time - received_at), 2.0, fix)
        self.assertAlmostEqual(fix["lat"], LATITUDE, delta=POSITION_TOLERANCE)
        self.assertAlmostEqual(fix["lon"], LONGITUDE, delta=POSITION_TOLERANCE)
        self.assertIn("vserial/COM5", log, "gpsd's log is read")
        self.assertEqual([line for line in log.splitlines() if GPSD_COMPLAINTS.search(line)], [], log)

    def test_strict_long_decimals_reach_gpsd_with_speed_and_track(self):
        # Written as they are held, these make RMC and VTG longer than 82 characters, which gpsd drops.
        state = ["--lat", "48:07:02N", "--lon", "011:31:00E", "--speed-kmh", "100.123456789", "--heading",
                 "84.123456789", "--altitude", "545.678901234", "--mag-heading", "12.3456789012", "--mag-variation",
                 "1.23456789012", "--geo-height", "47.123456789", "--hdop", "0.91234567", "--pdop", "1.6543210987",
                 "--vdop", "1.2345678901"]
        fix, _, log = self.run_gpsd("--strict", state=state,
                                    until=lambda fix, log: fix is not None and "speed" in fix and "track" in fix)
        self.assertIsNotNone(fix, log)
        knots = 100.123456789 * 0.5397
        self.assertAlmostEqual(fix["speed"], round(knots, 1) * 1852 / 3600, delta=0.01, msg=fix)
        self.assertAlmostEqual(fix["track"], 84.1, delta=0.01, msg=fix)
        self.assertAlmostEqual(fix["altHAE"] if "altMSL" not in fix else fix["altMSL"], 545.7, delta=0.01, msg=fix)
        self.assertEqual([line for line in log.splitlines() if GPSD_COMPLAINTS.search(line)], [], log)

    def test_the_default_form_draws_gpsd_complaints(self):
        _, _, log = self.run_gpsd(until=lambda fix, log: GPSD_COMPLAINTS.search(log) is not None)
        self.assertTrue(any(GPSD_COMPLAINTS.search(line) for line in log.splitlines()), log)


if __name__ == "__main__":
    unittest.main()
