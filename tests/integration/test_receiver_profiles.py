"""Receiver profiles through the command line: gpsd decodes each receiver's render to the same
position, time and fix as the standard 4.11 render of the same state; `norvgps receivers` lists
the table; unknown names and contradicting versions are refused with status 2."""

import json
import os
import subprocess
import unittest

from cli_support import CliTestCase

GPSD_TIMEOUT = 20
RECEIVERS = ["ublox-m8", "ublox-f9p", "quectel-l76k", "mtk3339", "teseo-liv4f", "generic-2.3"]
PLACE = ["--lat", "47:39:43N", "--lon", "122:19:35W", "--altitude", "77.5", "--speed-kmh", "36", "--heading", "286"]
STATE = PLACE + ["--start", "2026-08-06T07:15:51.000", "--every", "1", "--count", "3"]
ONE_BURST = PLACE + ["--time", "2026-08-06T07:15:51.000"]


def tpv(data):
    """The last TPV report gpsdecode makes of `data` (it reports an epoch once the next one begins)."""
    decoded = subprocess.run(["gpsdecode", "-j"], input=data, capture_output=True, timeout=GPSD_TIMEOUT, check=True)
    reports = [json.loads(line) for line in decoded.stdout.decode().splitlines() if '"class":"TPV"' in line]
    return reports[-1] if reports else None


class ReceiverRenderTest(CliTestCase):
    def render(self, *args, state=STATE, stderr=None):
        result = self.run_cli("render", *state, *args)
        self.assertEqual(result.returncode, 0, result.stderr)
        if stderr is not None:
            stderr.append(result.stderr.decode())
        return result.stdout

    def test_gpsd_reads_every_receiver_as_the_standard_render(self):
        for sky in (["--sky", "fixed"], ["--sky", "orbits"]):
            standard = tpv(self.render("--nmea", "4.11", *sky))
            self.assertIsNotNone(standard)
            self.assertEqual(standard["mode"], 3)
            for name in RECEIVERS:
                with self.subTest(receiver=name, sky=sky[1]):
                    decoded = tpv(self.render("--receiver", name, *sky))
                    self.assertIsNotNone(decoded, name)
                    self.assertEqual(decoded["time"], standard["time"])
                    self.assertEqual(decoded["mode"], standard["mode"])
                    # The receivers write 4 to 7 decimals of a minute: within 1e-4 minute.
                    self.assertAlmostEqual(decoded["lat"], standard["lat"], delta=2e-6)
                    self.assertAlmostEqual(decoded["lon"], standard["lon"], delta=2e-6)
                    self.assertAlmostEqual(decoded["altMSL"], standard["altMSL"], delta=0.06)
                    self.assertAlmostEqual(decoded["speed"], standard["speed"], delta=0.06)

    def test_the_generic_receiver_is_nmea_23_byte_for_byte_on_an_unpaced_line(self):
        self.assertEqual(self.render("--receiver", "generic-2.3", "--baud", "off"), self.render("--nmea", "2.3"))

    def test_a_receiver_paces_the_line_at_its_own_baud_unless_told_otherwise(self):
        bauds = {"ublox-m8": 9600, "ublox-f9p": 38400, "quectel-l76k": 9600, "mtk3339": 9600, "teseo-liv4f": 115200,
                 "generic-2.3": 4800}
        for name, baud in bauds.items():
            with self.subTest(receiver=name):
                told = []
                self.render("--receiver", name, state=ONE_BURST, stderr=told)
                self.assertRegex(told[0], rf"At {baud} baud the line lost \d+ messages?, \d+ bytes\.")
                told = []
                self.render("--receiver", name, "--baud", "off", state=ONE_BURST, stderr=told)
                self.assertNotIn("baud", told[0])
        # The standard 2.3 burst of this sky is longer than the 480 bytes a second at 4800 baud
        # carries: the generic receiver sends it less its last sentences, whole, and counts them.
        told = []
        paced = self.render("--receiver", "generic-2.3", state=ONE_BURST, stderr=told)
        unpaced = self.render("--nmea", "2.3", state=ONE_BURST)
        self.assertGreater(len(unpaced), 480)
        self.assertLessEqual(len(paced), 480)
        self.assertTrue(unpaced.startswith(paced) and paced.endswith(b"\r\n"))
        lost = unpaced[len(paced):]
        self.assertIn(f"lost {lost.count(b'$')} message", told[0])
        self.assertIn(f"{len(lost)} bytes", told[0])

    def test_a_receiver_with_its_own_version_is_taken_and_with_another_refused(self):
        self.assertEqual(self.render("--receiver", "ublox-f9p", "--nmea", "4.11"), self.render("--receiver", "ublox-f9p"))
        cases = [
            (["--receiver", "ublox-m8", "--nmea", "4.11"], "--nmea 4.11 contradicts --receiver ublox-m8, which writes NMEA 4.0"),
            (["--receiver", "teseo-liv4f", "--nmea", "2.3"], "--nmea 2.3 contradicts --receiver teseo-liv4f"),
            (["--receiver", "ublox"], "not one of ublox-m8, ublox-f9p, quectel-l76k, mtk3339, teseo-liv4f, generic-2.3"),
            (["--receiver", "mtk3339", "--protocol", "ubx"], "--receiver mtk3339 writes no UBX"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                result = self.run_cli("render", *STATE, *args)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertEqual(result.stdout, b"")
                self.assertIn(message, result.stderr.decode())

    def test_ublox_receivers_write_ubx_introducing_themselves(self):
        for name, module in (("ublox-m8", b"MOD=NEO-M8N"), ("ublox-f9p", b"MOD=ZED-F9P")):
            with self.subTest(receiver=name):
                data = self.render("--receiver", name, "--protocol", "both")
                self.assertIn(b"\xb5\x62\x0a\x04", data, "MON-VER")
                self.assertIn(module, data)

    def test_receivers_lists_the_table(self):
        result = self.run_cli("receivers")
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = result.stdout.decode().splitlines()
        self.assertEqual(lines[0].split()[:4], ["Name", "NMEA", "Rate", "Baud"])
        rows = {line.split()[0]: line.split() for line in lines[1:]}
        self.assertEqual(list(rows), RECEIVERS)
        expected = {"ublox-m8": ("4.0", "9600"), "ublox-f9p": ("4.11", "38400"), "quectel-l76k": ("4.10", "9600"),
                    "mtk3339": ("3.01", "9600"), "teseo-liv4f": ("4.11", "115200"), "generic-2.3": ("2.3", "4800")}
        for name, (version, baud) in expected.items():
            self.assertEqual((rows[name][1], rows[name][4]), (version, baud), name)

    def test_a_scenario_file_names_the_receiver(self):
        path = os.path.join(self.work, "f9p.json")
        with open(path, "w", encoding="utf-8") as file:
            json.dump({"receiver": "ublox-f9p"}, file)
        self.assertEqual(self.render("--scenario", path), self.render("--receiver", "ublox-f9p"))
        with open(path, "w", encoding="utf-8") as file:
            json.dump({"receiver": "f9p"}, file)
        result = self.run_cli("render", *STATE, "--scenario", path)
        self.assertEqual(result.returncode, 2)
        self.assertIn("/receiver", result.stderr.decode())


if __name__ == "__main__":
    unittest.main()
