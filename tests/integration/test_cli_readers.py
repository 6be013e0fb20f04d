"""The --strict stream as real NMEA readers take it: pynmea2 and gpsd. The default-form stream is run
through the same checks as well, to show that they catch what --strict mends."""
import datetime
import json
import os
import re
import socket
import subprocess
import time
import unittest

import pynmea2

from cli_support import CliTestCase, EXIT_TIMEOUT, START_TIMEOUT, split_bursts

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


def free_tcp_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class GpsdTest(CliTestCase):
    def run_gpsd(self, *mode, until):
        """Streams to gpsd until `until(fix, log)` holds; answers the last 3D fix, when it came, and gpsd's log."""
        process, port = self.start_send(*mode, *STATE, "--share", "--every", "1")
        gpsd_port = free_tcp_port()
        log_path = os.path.join(self.work, "gpsd.log")

        def log_text():
            with open(log_path, "rb") as log:
                return log.read().decode(errors="replace")

        with open(log_path, "wb") as log:
            gpsd = subprocess.Popen(["gpsd", "-N", "-n", "-D", "2", "-S", str(gpsd_port),
                                     "-F", os.path.join(self.work, "gpsd.sock"),
                                     "-P", os.path.join(self.work, "gpsd.pid"), port["Link"]],
                                    stdout=log, stderr=subprocess.STDOUT)
        self.processes.append(gpsd)
        fix, received_at = None, None
        deadline = time.monotonic() + FIX_TIMEOUT
        client = None
        while client is None and time.monotonic() < deadline:
            try:
                client = socket.create_connection(("127.0.0.1", gpsd_port), timeout=1)
            except OSError:
                time.sleep(0.1)
        self.assertIsNotNone(client, "gpsd did not listen")
        with client:
            client.sendall(b'?WATCH={"enable":true,"json":true}\n')
            client.settimeout(1)
            pending = b""
            while not until(fix, log_text()) and time.monotonic() < deadline:
                try:
                    chunk = client.recv(65536)
                except socket.timeout:
                    continue
                if not chunk:
                    break
                *lines, pending = (pending + chunk).split(b"\n")
                for line in lines:
                    report = json.loads(line)
                    if report.get("class") == "TPV" and report.get("mode") == 3 and "time" in report:
                        fix, received_at = report, time.time()
        gpsd.terminate()
        gpsd.wait(timeout=EXIT_TIMEOUT)
        process.terminate()
        self.assertEqual(self.finish(process)[0], 0)
        return fix, received_at, log_text()

    def test_strict_stream_gives_a_3d_fix_at_utc_now_without_complaints(self):
        fix, received_at, log = self.run_gpsd("--strict", until=lambda fix, log: fix is not None)
        self.assertIsNotNone(fix, log)
        fix_time = datetime.datetime.fromisoformat(fix["time"].replace("Z", "+00:00")).timestamp()
        self.assertLess(abs(fix_time - received_at), 2.0, fix)
        self.assertAlmostEqual(fix["lat"], LATITUDE, delta=POSITION_TOLERANCE)
        self.assertAlmostEqual(fix["lon"], LONGITUDE, delta=POSITION_TOLERANCE)
        self.assertIn("vserial/COM5", log, "gpsd's log is read")
        self.assertEqual([line for line in log.splitlines() if GPSD_COMPLAINTS.search(line)], [], log)

    def test_the_default_form_draws_gpsd_complaints(self):
        _, _, log = self.run_gpsd(until=lambda fix, log: GPSD_COMPLAINTS.search(log) is not None)
        self.assertTrue(any(GPSD_COMPLAINTS.search(line) for line in log.splitlines()), log)


if __name__ == "__main__":
    unittest.main()
