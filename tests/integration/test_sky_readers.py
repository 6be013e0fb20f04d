"""A sky from orbits as real readers see it: gpsd over TCP reports every satellite of the GSV
sentences in its SKY message with the right system, azimuth and elevation, and a 3D fix; pynmea2
parses every sentence of both profiles; every fix has dilutions, as gpsd works them out from the same
satellites; bad sky options and files are refused with status 2."""
import json
import math
import os
import socket
import subprocess
import time
import unittest

import pynmea2

import port_harness
from cli_support import CliTestCase
from harness import Gpsd, connect, is_3d_fix
from test_control import ControlTestCase

HERE = os.path.dirname(os.path.abspath(__file__))
EPHEMERIS = os.path.normpath(os.path.join(HERE, "..", "data", "brdc0010.22n"))

FOUR_SYSTEMS = ["--sky", "orbits", "--gnss", "GP,GL,GA,GB"]
PLACE = ["--lat", port_harness.LATITUDE, "--lon", port_harness.LONGITUDE, "--altitude", "545"]
GPSD_TIMEOUT = 90.0
# gpsd's system numbers, and the offset of each talker's satellite IDs from the system's own numbers.
GPSD_SYSTEM = {"GP": (0, 0), "GL": (6, 64), "GA": (2, 0), "GB": (3, 0)}
# A satellite moves far less than this between two bursts half a second apart.
ANGLE_TOLERANCE = 1.0
MAX_SENTENCE = 82


def sentences(data):
    return [line for line in data.decode("ascii").split("\r\n") if line]


def latest_burst(data):
    """The sentences of the last burst received up to its last GSV sentence (the last GSV of its
    last system), or None."""
    lines = sentences(data[:data.rfind(b"\r\n") + 2])
    bursts = []
    for line in lines:
        if line[3:6] == "ZDA":
            bursts.append([])
        if bursts:
            bursts[-1].append(line)
    for burst in reversed(bursts):
        last = burst[-1].split(",")
        if last[0] == "$GBGSV" and last[1] == last[2]:
            return burst
    return None


def gsv_satellites(burst):
    """{(gpsd system, system's own number): (elevation, azimuth)} from the GSV sentences of a 4.11 burst."""
    found = {}
    for line in burst:
        if line[3:6] != "GSV":
            continue
        fields = line.split("*")[0].split(",")
        system, offset = GPSD_SYSTEM[line[1:3]]
        blocks = fields[4:-1]  # the last field is the signal ID
        for k in range(0, len(blocks), 4):
            number, elevation, azimuth = blocks[k:k + 3]
            found[(system, int(number) - offset)] = (int(elevation), int(azimuth))
    return found


class GpsdSkyTest(port_harness.WorkspaceTestCase):
    def test_gpsd_sees_every_satellite_of_four_systems_and_a_3d_fix(self):
        sender = self.workspace.start(*PLACE, *FOUR_SYSTEMS, "--nmea", "4.11", "--no-port",
                                      "--tcp", "127.0.0.1:0", "--every", "0.5")
        self.addCleanup(sender.stop)
        address = sender.announced("TCP")["TCP"]
        host, _, port = address.rpartition(":")
        own = connect((host, int(port)))
        self.addCleanup(own.close)
        own.setblocking(False)
        gpsd = Gpsd(self.workspace.root, "tcp://" + address)
        self.addCleanup(gpsd.stop)

        received = bytearray()
        fixes, skies = [], []

        def take(report):
            try:
                while True:
                    chunk = own.recv(1 << 16)
                    if not chunk:
                        break
                    received.extend(chunk)
            except BlockingIOError:
                pass
            if is_3d_fix(report):
                fixes.append(report)
            # gpsd tells its sky after each system's GSV sentences; the last of a burst has all four.
            if report.get("class") == "SKY" and len({s["gnssid"] for s in report.get("satellites", [])}) == 4:
                burst = latest_burst(bytes(received))
                if burst is not None:
                    skies.append((report, burst))

        gpsd.watch(take, until=lambda: fixes and len(skies) >= 3, timeout=GPSD_TIMEOUT)
        self.assertTrue(fixes, "gpsd reported no 3D fix; its log: " + gpsd.log_text())
        self.assertGreaterEqual(len(skies), 3, "gpsd reported no sky of four systems")
        self.assertAlmostEqual(fixes[-1]["lat"], port_harness.LATITUDE_DEGREES, delta=1e-6)
        self.assertAlmostEqual(fixes[-1]["lon"], port_harness.LONGITUDE_DEGREES, delta=1e-6)

        report, burst = skies[-1]
        expected = gsv_satellites(burst)
        self.assertEqual({s for s, _ in expected}, {0, 2, 3, 6}, "four systems in view")
        self.assertGreater(len(expected), 20)
        seen = {(s["gnssid"], s["svid"]): s for s in report["satellites"]}
        self.assertEqual(set(seen), set(expected), "SKY and GSV list other satellites")
        for key, (elevation, azimuth) in expected.items():
            satellite = seen[key]
            self.assertAlmostEqual(satellite["el"], elevation, delta=ANGLE_TOLERANCE, msg=key)
            self.assertLess(abs((satellite["az"] - azimuth + 180) % 360 - 180), ANGLE_TOLERANCE, key)
        self.assertTrue(any(s["used"] for s in report["satellites"]))
        self.assertEqual(sender.stop(), 0, sender.stderr_text())


class RenderSkyTest(CliTestCase):
    def render(self, *args, place=PLACE, time="2026-12-15T06:00:00.000"):
        result = self.run_cli("render", *place, "--time", time, *args)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, b"")
        return sentences(result.stdout)

    def test_pynmea2_parses_every_sentence_of_both_profiles(self):
        cases = [
            (FOUR_SYSTEMS + ["--nmea", "4.11"], {"GN", "GP", "GL", "GA", "GB"}),
            (FOUR_SYSTEMS + ["--nmea", "2.3"], {"GN", "GP", "GL", "GA", "BD"}),
            (["--sky", "orbits", "--ephemeris", EPHEMERIS, "--nmea", "4.11"], {"GP"}),
            (["--nmea", "4.11", "--hdop", "1.5", "--pdop", "2.5", "--vdop", "2"], {"GP"}),
            (["--sky", "orbits"], {"GP"}),
        ]
        for args, talkers in cases:
            with self.subTest(args=" ".join(args)):
                # The ephemeris file holds the GPS sky of 2022-01-01.
                lines = self.render(*args, time="2022-01-01T10:00:00.000" if EPHEMERIS in args else "2026-12-15T06:00:00.000")
                self.assertEqual({line[1:3] for line in lines}, talkers)
                for line in lines:
                    self.assertLessEqual(len(line) + 2, MAX_SENTENCE, line)
                    parsed = pynmea2.parse(line, check=True)
                    if parsed.sentence_type == "GGA":
                        self.assertEqual(parsed.gps_qual, 1)
                        self.assertGreaterEqual(int(parsed.num_sats), 4)
                        self.assertAlmostEqual(parsed.latitude, port_harness.LATITUDE_DEGREES, delta=1e-5)
                    if parsed.sentence_type == "RMC":
                        self.assertEqual(parsed.status, "A")

    def test_the_default_sky_with_a_profile_shows_the_simulators_satellites(self):
        lines = self.render("--nmea", "4.11", "--pdop", "2.5", "--hdop", "1.5", "--vdop", "2")
        self.assertIn("$GPGSA,A,3,13,01,16,24,,,,,,,,,2.5,1.5,2.0,1", [line.split("*")[0] for line in lines])
        self.assertEqual(sum(line.startswith("$GPGSV,3,") for line in lines), 3)

    def test_a_high_mask_near_the_pole_loses_the_fix(self):
        lines = self.render("--sky", "orbits", "--mask", "60", "--nmea", "4.11", place=["--lat", "89:54:00N"])
        by_type = {line[3:6]: line.split("*")[0] for line in lines}
        self.assertTrue(by_type["GGA"].startswith("$GPGGA,060000.00,,,,,0,00,"), by_type["GGA"])
        self.assertTrue(by_type["RMC"].startswith("$GPRMC,060000.00,V,"), by_type["RMC"])
        self.assertTrue(by_type["GSA"].startswith("$GPGSA,A,1,"), by_type["GSA"])

    def test_bad_sky_input_is_refused_with_status_2(self):
        bad = os.path.join(self.work, "bad.22n")
        with open(bad, "w") as f:
            f.write("     2              NAVIGATION DATA                         RINEX VERSION / TYPE\n"
                    "                                                            END OF HEADER       \n"
                    " 1 22  1  1  0  0  0.0 0.469126738608D-03-0.100044417195D-10 0.000000000000D+00\n"
                    "    0.39000000000XD+02\n")
        cases = [
            (["--sky", "stars"], b"--sky"),
            (["--gnss", "GP,XX", "--sky", "orbits"], b"--gnss"),
            (["--mask", "91", "--sky", "orbits"], b"--mask"),
            (["--nmea", "3.0"], b"--nmea"),
            (["--sky", "orbits", "--ephemeris", bad], bad.encode() + b":4: bad number '0.39000000000XD+02'"),
            (["--sky", "orbits", "--ephemeris", os.path.join(self.work, "none.22n")], b"none.22n"),
            (["--sky", "orbits", "--gnss", "GA", "--ephemeris", EPHEMERIS], b"no usable record for Galileo"),
        ]
        for args, message in cases:
            with self.subTest(args=" ".join(args)):
                result = self.run_cli("render", *args)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertEqual(result.stdout, b"")
                self.assertIn(message, result.stderr)
                self.assertEqual(result.stderr.count(b"\n"), 1, result.stderr)


def checksummed(body):
    checksum = 0
    for character in body[1:]:
        checksum ^= ord(character)
    return "%s*%02X" % (body, checksum)


def without_dilutions(line):
    """The sentence with its dilution fields emptied (GGA's HDOP, GSA's PDOP, HDOP and VDOP)."""
    fields = line.split("*")[0].split(",")
    if fields[0][3:] == "GGA":
        fields[8] = ""
    elif fields[0][3:] == "GSA":
        fields[15:18] = ["", "", ""]
    return checksummed(",".join(fields))


def gsa_dilutions(lines):
    """(PDOP, HDOP, VDOP) of each GSA sentence with a fix."""
    found = []
    for line in lines:
        fields = line.split("*")[0].split(",")
        if fields[0][3:] == "GSA" and fields[2] in ("2", "3"):
            found.append(tuple(float(value) for value in fields[15:18]))
    return found


class DilutionTest(CliTestCase):
    def render(self, *args, time="2026-12-15T06:00:00.000"):
        # A run of several bursts starts at the instant that a single burst is given.
        clock = ["--start", time[:19] + "Z"] if "--count" in args else ["--time", time]
        result = self.run_cli("render", *PLACE, *clock, *args)
        self.assertEqual(result.returncode, 0, result.stderr)
        return sentences(result.stdout)

    def test_no_profile_burst_with_a_fix_has_a_zero_dilution(self):
        outage = ["--fault", "outage,start=2,duration=2,reacquisition=1,fix-2d=3", "--every", "1", "--count", "10"]
        for args in (["--nmea", "2.3"], ["--nmea", "4.11"], ["--nmea", "4.11", "--hdop", "1.5"], ["--sky", "orbits"],
                     FOUR_SYSTEMS + ["--nmea", "2.3"], ["--nmea", "2.3", *outage], ["--sky", "orbits", *outage]):
            with self.subTest(args=" ".join(args)):
                lines = self.render(*args)
                dilutions = gsa_dilutions(lines)
                self.assertTrue(dilutions)
                for pdop, hdop, vdop in dilutions:
                    self.assertGreater(min(pdop, hdop, vdop), 0.0, lines)
                    # PDOP² = HDOP² + VDOP², to the tenth each is written in.
                    self.assertAlmostEqual(pdop, math.hypot(hdop, vdop), delta=0.1)
                for line in lines:
                    fields = line.split(",")
                    if fields[0][3:] == "GGA" and fields[6] != "0":
                        self.assertGreater(float(fields[8]), 0.0, line)

    def test_one_systems_dilutions_agree_with_gpsds_own_from_the_same_satellites(self):
        # gpsd works the dilutions out from the used satellites of GSA and their GSV angles when the
        # sentences give none; the bursts go to it with theirs emptied.
        for args in (["--nmea", "2.3"], ["--sky", "orbits", "--nmea", "2.3"], ["--sky", "orbits", "--nmea", "4.11"],
                     ["--sky", "orbits", "--ephemeris", EPHEMERIS, "--nmea", "2.3"]):
            with self.subTest(args=" ".join(args)):
                # The ephemeris file holds the GPS sky of 2022-01-01.
                lines = self.render(*args, time="2022-01-01T10:00:00.000" if EPHEMERIS in args else "2026-12-15T06:00:00.000")
                ours = gsa_dilutions(lines)[-1]
                decoded = subprocess.run(["gpsdecode", "-j"], input="".join(without_dilutions(line) + "\r\n" for line in lines),
                                         capture_output=True, text=True, timeout=GPSD_TIMEOUT, check=True)
                skies = [json.loads(line) for line in decoded.stdout.splitlines() if '"class":"SKY"' in line]
                self.assertTrue(skies, decoded.stdout + decoded.stderr)
                gpsd = skies[-1]
                for name, value in zip(("pdop", "hdop", "vdop"), ours):
                    self.assertIn(name, gpsd, gpsd)
                    self.assertAlmostEqual(value, gpsd[name], delta=0.05 * gpsd[name], msg="%s: %s" % (name, gpsd))


class ExtendedNumberingTest(CliTestCase):
    # gpsd's system numbers and the offset of the IDs in each talker's GSV from the system's own numbers.
    GSV_IDS = {"GP": (0, 0), "GL": (6, 64), "GA": (2, 0), "BD": (3, 0)}
    # The offset of each system's IDs in the GN GSA of 2.3, by gpsd's system number.
    GSA_IDS = {0: 0, 6: 64, 2: 300, 3: 200}

    def test_gpsd_puts_every_satellite_of_a_multi_system_23_render_in_its_system(self):
        result = self.run_cli("render", *PLACE, "--time", "2024-05-01T12:00:00.000", "--sky", "orbits",
                              "--gnss", "GP,GL,GA,GB", "--nmea", "2.3")
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = sentences(result.stdout)
        expected, used = {}, set()
        for line in lines:
            fields = line.split("*")[0].split(",")
            if fields[0][3:] == "GSV":
                system, first = self.GSV_IDS[fields[0][1:3]]
                for k in range(4, len(fields) - 3, 4):
                    expected[(system, int(fields[k]) - first)] = (int(fields[k + 1]), int(fields[k + 2]))
            elif fields[0] == "$GNGSA":
                used.update(int(value) for value in fields[3:15] if value)
        self.assertEqual({system for system, _ in expected}, {0, 2, 3, 6})
        decoded = subprocess.run(["gpsdecode", "-j"], input=result.stdout.decode("ascii"), capture_output=True,
                                 text=True, timeout=GPSD_TIMEOUT, check=True)
        sky = [json.loads(line) for line in decoded.stdout.splitlines() if '"class":"SKY"' in line][-1]
        seen = {(s["gnssid"], s["svid"]): (s["el"], s["az"]) for s in sky["satellites"]}
        self.assertEqual(seen, expected)
        # GSA's used IDs, in the ranges of GN, are the satellites gpsd marks used.
        gpsd_used = {s["svid"] + self.GSA_IDS[s["gnssid"]] for s in sky["satellites"] if s["used"]}
        self.assertEqual(gpsd_used, used)


class ControlledSkyTest(ControlTestCase):
    def test_a_set_of_the_sky_fields_reaches_the_next_bursts_and_a_bad_one_changes_nothing(self):
        process, header = self.start_controlled("--strict")
        raw = self.client(header)
        state = raw.ask({"cmd": "get"})
        self.assertEqual((state["sky"], state["gnss"], state["nmea"]), ("fixed", "GP", ""))

        answer = raw.ask({"cmd": "set", "sky": "orbits", "gnss": "GP,GA", "mask": 10, "nmea": "4.11"})
        self.assertEqual(answer, {"ok": True})
        state = raw.ask({"cmd": "get"})
        self.assertEqual((state["sky"], state["gnss"], state["mask"], state["nmea"]), ("orbits", "GP,GA", 10, "4.11"))
        refusals = [
            ({"cmd": "set", "mask": 95}, "is not an elevation from 0 to 90 degrees"),
            ({"cmd": "set", "gnss": "GP,GX"}, "--gnss"),
            ({"cmd": "set", "ephemeris": os.path.join(self.work, "none.22n")}, "none.22n"),
        ]
        for request, message in refusals:
            with self.subTest(request=request):
                answer = raw.ask(request)
                self.assertFalse(answer["ok"], answer)
                self.assertIn(message, json.dumps(answer))
        self.assertEqual(raw.ask({"cmd": "get"})["mask"], 10)

        self.assertEqual(raw.ask({"cmd": "subscribe"}), {"ok": True})
        texts = raw.burst_texts(2)
        self.assertIn("$GAGSV,", texts[-1])
        self.assertTrue(texts[-1].startswith("$GNZDA,"), texts[-1])
        self.assertNotIn("\r\n\r\n", texts[-1])


if __name__ == "__main__":
    unittest.main()
