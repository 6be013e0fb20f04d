"""UBX output as real readers see it: gpsd's decode of a run written in UBX gives the fix its decode
of the same run's NMEA gives; ubxtool decodes every message without complaint; `both` is the NMEA
output and the UBX output of each epoch, one after the other; an outage reaches the UBX fix; line
faults spoil whole frames, never the stream; UBX without a report to write is refused."""
import json
import os
import subprocess
import time
import unittest

from cli_support import CliTestCase
from harness import START_TIMEOUT
from test_control import ControlTestCase

PLACE = ["--lat", "48:07:02N", "--lon", "011:31:00E", "--altitude", "545", "--heading", "84", "--speed-kmh", "100"]
RUN = ["--move", "--every", "1", "--count", "4", "--start", "2024-05-01T12:00:00Z"]
READER_TIMEOUT = 90.0
# The runs compared, and the protocol version ubxtool is told for the receiver each one stands for.
RUNS = {
    "gps-2.3": (["--nmea", "2.3"], "18.00"),
    "four-systems-4.11": (["--sky", "orbits", "--gnss", "GP,GL,GA,GB", "--nmea", "4.11"], "27.10"),
}
# What NMEA's decimals leave of each value: ten-thousandths of a minute, tenths of a metre, of a
# knot and of a degree.
TOLERANCE = {"lat": 2e-6, "lon": 2e-6, "altMSL": 0.051, "speed": 0.06, "track": 0.051, "mode": 0}
SYNC = b"\xb5\x62"


def split_frames(data):
    """(sentences, frames) of a stream: the NMEA bytes joined, and each UBX frame by its claimed length."""
    text, frames, at = b"", [], 0
    while at < len(data):
        if data[at:at + 2] == SYNC:
            size = 8 + data[at + 4] + (data[at + 5] << 8)
            frames.append(data[at:at + size])
            at += size
        else:
            end = data.index(b"\n", at) + 1
            text += data[at:end]
            at = end
    return text, frames


def fletcher(data):
    a = b = 0
    for byte in data:
        a = (a + byte) & 0xFF
        b = (b + a) & 0xFF
    return bytes([a, b])


class UbxReadersTest(CliTestCase):
    def render(self, *args):
        result = self.run_cli("render", *PLACE, *args)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout

    def gpsd_fixes(self, data):
        decoded = subprocess.run(["gpsdecode", "-j"], input=data, capture_output=True, timeout=READER_TIMEOUT, check=True)
        reports = [json.loads(line) for line in decoded.stdout.decode().splitlines()]
        return {report["time"]: report for report in reports if report["class"] == "TPV" and "time" in report}

    def test_gpsd_reads_the_same_fix_from_ubx_as_from_nmea(self):
        for name, (options, _) in RUNS.items():
            with self.subTest(name):
                nmea = self.gpsd_fixes(self.render(*options, *RUN, "--protocol", "nmea"))
                ubx = self.gpsd_fixes(self.render(*options, *RUN, "--protocol", "ubx"))
                shared = sorted(set(nmea) & set(ubx))
                self.assertGreaterEqual(len(shared), 3, (sorted(nmea), sorted(ubx)))
                for time in shared:
                    for field, tolerance in TOLERANCE.items():
                        self.assertIn(field, ubx[time], ubx[time])
                        self.assertAlmostEqual(ubx[time][field], nmea[time][field], delta=tolerance,
                                               msg="%s at %s: %s against %s" % (field, time, ubx[time], nmea[time]))

    def test_ubxtool_decodes_every_message_without_complaint(self):
        expected = {"MON-VER": 1, "NAV-PVT": 4, "NAV-SAT": 4, "NAV-DOP": 4, "NAV-TIMEUTC": 4, "NAV-STATUS": 4,
                    "NAV-POSLLH": 4, "NAV-VELNED": 4, "NAV-SOL": 4}
        for name, (options, version) in RUNS.items():
            with self.subTest(name):
                path = self.work + "/%s.ubx" % name
                with open(path, "wb") as out:
                    out.write(self.render(*options, *RUN, "--protocol", "ubx"))
                decoded = subprocess.run(["ubxtool", "-f", path, "-r", "-v", "2", "-P", version], capture_output=True,
                                         text=True, timeout=READER_TIMEOUT)
                self.assertEqual(decoded.returncode, 0, decoded.stderr)
                output = decoded.stdout + decoded.stderr
                for complaint in ("WARNING", "Unknown", "ERROR", "checksum", "Traceback"):
                    self.assertNotIn(complaint, output)
                seen = {}
                for line in output.splitlines():
                    if line.startswith("UBX-") and line.endswith(":"):
                        seen[line[4:-1]] = seen.get(line[4:-1], 0) + 1
                self.assertEqual(seen, expected)

    def test_both_writes_each_epochs_sentences_then_its_frames(self):
        options = RUNS["four-systems-4.11"][0]
        nmea = self.render(*options, *RUN, "--protocol", "nmea")
        ubx = self.render(*options, *RUN, "--protocol", "ubx")
        both = self.render(*options, *RUN, "--protocol", "both")
        text, frames = split_frames(both)
        self.assertEqual(text, nmea)
        self.assertEqual(b"".join(frames), ubx)
        for frame in frames:
            self.assertEqual(fletcher(frame[2:-2]), frame[-2:])
        # Each epoch's frames follow its sentences: the stream starts with a sentence and every
        # NAV-PVT comes after a GSV.
        self.assertTrue(both.startswith(b"$GNZDA"))
        self.assertEqual(both.count(b"\xb5\x62\x01\x07"), 4)
        first_pvt = both.index(b"\xb5\x62\x01\x07")
        self.assertLess(both.rindex(b"GSV", 0, first_pvt), first_pvt)
        self.assertEqual(both.index(SYNC), both.index(b"\xb5\x62\x0a\x04"), "MON-VER opens the UBX")

    def test_an_outage_gives_no_fix_and_the_fix_comes_back(self):
        data = self.render("--nmea", "2.3", "--protocol", "ubx", "--fault", "outage,start=1,duration=2,reacquisition=0,fix-2d=1",
                           "--every", "1", "--count", "6", "--start", "2024-05-01T12:00:00Z")
        modes = [fix["mode"] for _, fix in sorted(self.gpsd_fixes(data).items())]
        self.assertEqual(modes, [3, 1, 1, 2, 3, 3])

    def test_line_faults_spoil_whole_frames_and_readers_go_on(self):
        for kind in ("garble", "truncate", "drop", "checksum", "split", "duplicate"):
            with self.subTest(kind):
                fault_log = self.work + "/%s.jsonl" % kind
                data = self.render("--nmea", "4.11", "--protocol", "ubx", "--fault", "%s,rate=0.3,duration=30" % kind, "--seed", "7",
                                   "--every", "1", "--count", "20", "--start", "2024-05-01T12:00:00Z", "--fault-log", fault_log)
                with open(fault_log) as records:
                    hit = [json.loads(line)["sentence"] for line in records]
                self.assertTrue(hit)
                self.assertTrue(all(name.startswith(("NAV-", "MON-")) for name in hit), hit)
                # gpsd still finds fixes in what is left.
                self.assertTrue(self.gpsd_fixes(data))

    def test_ubx_without_a_report_is_refused(self):
        refusals = [
            (["--protocol", "ubx"], "--protocol ubx needs an NMEA profile"),
            (["--strict", "--protocol", "both"], "--protocol both needs an NMEA profile"),
            (["--protocol", "binary"], "--protocol"),
        ]
        for args, message in refusals:
            with self.subTest(args):
                result = self.run_cli("render", *PLACE, *args)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stdout, b"")
                self.assertIn(message, result.stderr.decode())
        replay = self.work + "/log.nmea"
        with open(replay, "wb") as log:
            log.write(self.render("--nmea", "2.3"))
        result = self.run_cli("render", "--replay", replay, "--protocol", "ubx", "--nmea", "2.3")
        self.assertEqual(result.returncode, 2)
        self.assertIn("replayed log", result.stderr.decode())


class ControlledUbxTest(ControlTestCase):
    def test_a_set_turns_ubx_on_where_a_report_is_written_and_is_refused_elsewhere(self):
        log = os.path.join(self.work, "bursts.log")
        _, header = self.start_controlled("--strict", "--log", log)
        raw = self.client(header)
        self.assertEqual(raw.ask({"cmd": "get"})["protocol"], "nmea")
        answer = raw.ask({"cmd": "set", "protocol": "ubx", "heading": 90})
        self.assertFalse(answer["ok"], answer)
        self.assertIn("--protocol ubx needs an NMEA profile", answer["error"])
        state = raw.ask({"cmd": "get"})
        self.assertEqual((state["protocol"], state["heading"]), ("nmea", 84.0), "a refused set applies nothing")

        self.assertEqual(raw.ask({"cmd": "set", "nmea": "4.11", "protocol": "both"}), {"ok": True})
        self.assertEqual(raw.ask({"cmd": "get"})["protocol"], "both")
        deadline = time.monotonic() + START_TIMEOUT
        data = b""
        while data.count(b"\xb5\x62\x01\x07") < 3:
            self.assertGreater(deadline - time.monotonic(), 0, "no UBX in the log")
            time.sleep(0.2)
            with open(log, "rb") as bursts:
                data = bursts.read()
        # The log is binary from the set on: the first UBX is MON-VER, once; every frame is whole.
        start = data.index(SYNC)
        self.assertEqual(data[start:start + 4], b"\xb5\x62\x0a\x04")
        self.assertEqual(data.count(b"\xb5\x62\x0a\x04"), 1)
        # Each record is the date and time, the burst, CR LF.
        end = data.rindex(b"\r\n", 0, data.rindex(b"$GPZDA")) + 2
        text, frames = split_frames(data[start:end])
        self.assertIn(b"$GPGGA,", text)
        for frame in frames:
            self.assertEqual(fletcher(frame[2:-2]), frame[-2:])


if __name__ == "__main__":
    unittest.main()
