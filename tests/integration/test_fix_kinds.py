"""Kinds of fix as real readers take them: gpsd (through gpsdecode) reports each kind's status and
the corrections of the differential ones, in NMEA and in UBX; pynmea2 reads GNS, GST and GBS with the values the
state and the noise model give; a fix fault changes the kind in the bursts and the fault log;
a kind that needs a profile is refused where the bursts are the simulator's own."""
import json
import os
import subprocess

import pynmea2

from cli_support import CliTestCase
from test_control import ControlTestCase

GPSD_TIMEOUT = 60.0
START = ["--lat", "48:07:02N", "--lon", "011:31:00E", "--altitude", "545", "--heading", "84", "--speed-kmh", "100"]
RUN = ["--start", "2026-12-15T06:00:00Z", "--every", "1"]
# gpsd's TPV status of each kind, as gpsd 3.22 reports it; an autonomous fix carries none.
GPSD_STATUS = {"gps": None, "dgps": 2, "rtk-float": 4, "rtk-fixed": 3, "dead-reckoning": 5, "manual": 7,
               "simulator": 8}
DIFFERENTIAL = {"dgps", "rtk-float", "rtk-fixed"}
# A 95% horizontal radius twice the one-sigma radius factor sqrt(-2 ln 0.05): 2 m per axis.
RADIUS95 = "4.8954936613616322"


def lines_of(stdout):
    return [line for line in stdout.decode("ascii").split("\r\n") if line]


class FixKindReadersTest(CliTestCase):
    def render(self, *args):
        result = self.run_cli("render", *START, *RUN, *args)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout

    def test_gpsd_reports_each_kinds_status_in_both_profiles(self):
        for profile in ("2.3", "4.11"):
            for kind, status in GPSD_STATUS.items():
                with self.subTest(profile=profile, kind=kind):
                    burst = self.render("--count", "3", "--nmea", profile, "--fix", kind, "--dgps-age", "1.5",
                                        "--dgps-station", "23")
                    decoded = subprocess.run(["gpsdecode", "-j"], input=burst.decode("ascii"), capture_output=True,
                                             text=True, timeout=GPSD_TIMEOUT, check=True)
                    tpv = [json.loads(line) for line in decoded.stdout.splitlines() if '"class":"TPV"' in line][-1]
                    self.assertEqual(tpv["mode"], 3, tpv)
                    self.assertEqual(tpv.get("status"), status, tpv)
                    self.assertAlmostEqual(tpv["lat"], 48.117222, places=5)
                    if kind in DIFFERENTIAL:
                        self.assertEqual((tpv["dgpsAge"], tpv["dgpsSta"]), (1.5, 23), tpv)
                    else:
                        self.assertNotIn("dgpsAge", tpv)

    def test_gpsd_reads_corrections_and_dead_reckoning_from_ubx(self):
        # gpsd 3.22 takes NAV-PVT's differential flag as DGPS (not yet its carrier solution), and
        # fix type 1, dead reckoning alone, as a dead-reckoned position without a height.
        expected = {"gps": (3, None), "dgps": (3, 2), "rtk-float": (3, 2), "rtk-fixed": (3, 2), "dead-reckoning": (2, 5)}
        for kind, (mode, status) in expected.items():
            with self.subTest(kind=kind):
                frames = self.render("--count", "3", "--nmea", "4.11", "--protocol", "ubx", "--fix", kind)
                decoded = subprocess.run(["gpsdecode", "-j"], input=frames, capture_output=True, timeout=GPSD_TIMEOUT,
                                         check=True)
                tpv = [json.loads(line) for line in decoded.stdout.decode().splitlines() if '"class":"TPV"' in line][-1]
                self.assertEqual((tpv["mode"], tpv.get("status")), (mode, status), tpv)
                self.assertAlmostEqual(tpv["lat"], 48.117222, places=5)

    def test_pynmea2_reads_gns_gst_and_gbs_with_the_noise_models_values(self):
        burst = self.render("--count", "1", "--sky", "orbits", "--gnss", "GP,GA", "--nmea", "4.11", "--fix", "rtk-fixed",
                            "--dgps-age", "2.5", "--dgps-station", "1023", "--sentences", "GGA,GNS,RMC,GST,GBS",
                            "--fault", "noise,duration=10,radius95=" + RADIUS95 + ",vertical-ratio=2")
        parsed = {}
        for line in lines_of(burst):
            sentence = pynmea2.parse(line, check=True)
            parsed[sentence.sentence_type] = sentence
        self.assertEqual(sorted(parsed), ["GBS", "GGA", "GNS", "GST", "RMC"])
        gga, gns, gst, gbs = parsed["GGA"], parsed["GNS"], parsed["GST"], parsed["GBS"]
        self.assertEqual(gga.gps_qual, 4)
        # GPS, GLONASS (not tracked), Galileo.
        self.assertEqual(gns.mode_indicator, "RNR")
        self.assertEqual(gns.num_sats, gga.num_sats)
        self.assertEqual((gns.lat, gns.lon), (gga.lat, gga.lon))
        self.assertEqual((float(gns.altitude), float(gns.geo_sep)), (float(gga.altitude), float(gga.geo_sep)))
        self.assertEqual((float(gns.age_gps_data), gns.diferential), (2.5, "1023"))
        # pynmea2 names RMC's fields only up to the variation: the mode and the status follow.
        self.assertEqual(parsed["RMC"].data[11:13], ["R", "S"])
        self.assertEqual((gst.rms, gst.std_dev_major, gst.std_dev_minor, gst.orientation),
                         (2.828, 2.0, 2.0, 0.0))
        self.assertEqual((gst.std_dev_latitude, gst.std_dev_longitude, gst.std_dev_altitude), (2.0, 2.0, 4.0))
        self.assertEqual((float(gbs.lat_err), float(gbs.lon_err), float(gbs.alt_err)), (2.0, 2.0, 4.0))
        self.assertEqual(gbs.sat_prn_num_f, "")

    def test_without_noise_gst_gives_the_kinds_nominal_accuracy(self):
        for kind, sigma in (("gps", 1.2), ("dgps", 0.4), ("rtk-float", 0.2), ("rtk-fixed", 0.01), ("dead-reckoning", 5.0)):
            with self.subTest(kind=kind):
                gst = pynmea2.parse(lines_of(self.render("--count", "1", "--nmea", "2.3", "--fix", kind,
                                                         "--sentences", "GST"))[0], check=True)
                self.assertEqual((gst.std_dev_latitude, gst.std_dev_longitude), (sigma, sigma))
                self.assertAlmostEqual(gst.std_dev_altitude, 1.5 * sigma, places=3)

    def test_a_fix_fault_drops_rtk_fixed_to_float_for_its_while(self):
        log = os.path.join(self.work, "faults.jsonl")
        burst = self.render("--count", "6", "--nmea", "2.3", "--fix", "rtk-fixed", "--sentences", "GGA",
                            "--fault", "fix,start=2,duration=2,to=rtk-float", "--fault-log", log)
        qualities = [pynmea2.parse(line).gps_qual for line in lines_of(burst)]
        self.assertEqual(qualities, [4, 4, 5, 5, 4, 4])
        with open(log, encoding="utf-8") as records:
            logged = [json.loads(line) for line in records]
        self.assertEqual([(r["offset"], r["kind"], r["detail"]) for r in logged],
                         [(2.0, "fix", "rtk-float"), (3.0, "fix", "rtk-float")])

    def test_kinds_are_reachable_through_a_scenario_file(self):
        scenario = os.path.join(self.work, "rtk.json")
        with open(scenario, "w", encoding="utf-8") as file:
            json.dump({"state": {"fix": "dgps", "dgps-station": 7}, "profile": "2.3", "sentences": ["GGA"]}, file)
        gga = pynmea2.parse(lines_of(self.render("--count", "1", "--scenario", scenario))[0])
        self.assertEqual((gga.gps_qual, gga.ref_station_id), (2, "0007"))
        with open(scenario, "w", encoding="utf-8") as file:
            json.dump({"state": {"fix": "dgps"}}, file)
        result = self.run_cli("render", "--scenario", scenario)
        self.assertEqual((result.returncode, result.stdout), (2, b""))
        self.assertIn(b"--fix dgps needs an NMEA profile", result.stderr)

    def test_the_default_burst_is_unchanged_by_an_explicit_gps_fix(self):
        for form in ([], ["--strict"], ["--nmea", "2.3"], ["--nmea", "4.11"]):
            with self.subTest(form=form):
                self.assertEqual(self.render("--count", "2", *form, "--fix", "gps"), self.render("--count", "2", *form))


class ControlledFixKindTest(ControlTestCase):
    def test_set_and_get_carry_the_kind_and_the_original_form_refuses_it(self):
        process, header = self.start_controlled("--strict")
        raw = self.client(header)
        self.assertEqual(raw.ask({"cmd": "get"})["fix"], "gps")
        answer = raw.ask({"cmd": "set", "fix": "rtk-fixed"})
        self.assertFalse(answer["ok"], answer)
        self.assertIn("--fix rtk-fixed needs an NMEA profile", answer["error"])
        self.assertEqual(raw.ask({"cmd": "get"})["fix"], "gps", "a refused set changes nothing")

        answer = raw.ask({"cmd": "set", "nmea": "2.3", "fix": "dgps", "dgps-age": 3.5, "dgps-station": 12,
                          "sentences": "GGA,GNS"})
        self.assertEqual(answer, {"ok": True})
        state = raw.ask({"cmd": "get"})
        self.assertEqual((state["fix"], state["dgps-age"], state["dgps-station"]), ("dgps", 3.5, 12))
        for request, message in (({"cmd": "set", "fix": "rtk"}, '--fix: "rtk" is not one of gps, dgps'),
                                 ({"cmd": "set", "dgps-station": 2000}, "--dgps-station")):
            with self.subTest(request=request):
                answer = raw.ask(request)
                self.assertFalse(answer["ok"], answer)
                self.assertIn(message, answer["error"])

        self.assertEqual(raw.ask({"cmd": "subscribe"}), {"ok": True})
        texts = raw.burst_texts(2)
        gga, gns = (pynmea2.parse(line) for line in texts[-1].split("\r\n")[:2])
        self.assertEqual((gga.gps_qual, gga.age_gps_data, gga.ref_station_id), (2, "3.5", "0012"))
        self.assertEqual(gns.mode_indicator, "DN")


if __name__ == "__main__":
    import unittest
    unittest.main()
