"""Every output form, rendered offline, against the bytes it rendered when it was saved.

Each case is a render command whose output (and fault log, where it writes one) must not change by a
byte: a change to the sentence writers, the player, the sky or the faults shows here first. After a
deliberate change of output, NORVGPS_UPDATE_REFERENCE=1 rewrites the saved files; review the diff.
"""
import os
import subprocess
import sys
import tempfile
import unittest

from harness import norvgps_binary

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
REFERENCE = os.path.join(ROOT, "tests", "data", "reference")
EPHEMERIS = os.path.join(ROOT, "tests", "data", "brdc0010.22n")
LOG = os.path.join(HERE, "fixtures", "multi_talker.nmea")
EXAMPLES = os.path.join(ROOT, "examples")

MUNICH = ["--lat", "48:07:02N", "--lon", "011:31:00E", "--altitude", "545", "--heading", "84", "--speed-kmh", "100"]
HEADING = ["--altitude", "545", "--speed-kmh", "50"]
AT = ["--time", "2024-05-01T12:00:00.000"]
START = ["--start", "2024-05-01T12:00:00Z"]
LEG = "lat,lon\n48.1172,11.5167\n48.1372,11.5755\n48.1300,11.6000\n"
TIMED = ("lat,lon,alt,time\n48.1172,11.5167,520,2024-05-01T12:00:00Z\n"
         "48.1180,11.5190,522,2024-05-01T12:00:09Z\n48.1201,11.5230,525,2024-05-01T12:00:25Z\n")
LINE_FAULTS = ["--fault", "checksum,rate=0.1,duration=600", "--fault", "truncate,rate=0.05,start=5,duration=600",
               "--fault", "garble,rate=0.05,bytes=2,duration=600", "--fault", "drop,rate=0.05,duration=600",
               "--fault", "duplicate,rate=0.05,duration=600", "--fault", "split,rate=0.05,delay=0.01,duration=600",
               "--fault", "overlong,rate=0.02,length=100,duration=600"]
REPORT_FAULTS = ["--fault", "outage,start=5,duration=10", "--fault", "noise,start=20,duration=10,preset=urban",
                 "--fault", "jump,start=32,duration=4,distance=40,bearing=90",
                 "--fault", "dop,start=38,duration=4,pdop=9,hdop=7,vdop=5",
                 "--fault", "satellites,start=44,duration=6,drop=5+7+13"]
CLOCK_FAULTS = ["--fault", "rollover,start=0,duration=20", "--fault", "leap-second,start=20,duration=20,date=2024-05-01",
                "--fault", "clock-jump,start=45,duration=10,offset=3600"]

# name: the render arguments; {leg}, {timed} and {log} stand for files the test writes or keeps.
CASES = {
    "legacy": MUNICH + AT,
    "legacy-sentences": MUNICH + AT + ["--sentences", "GGA,RMC,GSV"],
    "strict": MUNICH + AT + ["--strict"],
    "nmea23-fixed": MUNICH + AT + ["--nmea", "2.3"],
    "nmea411-fixed": MUNICH + AT + ["--nmea", "4.11", "--pdop", "2.5", "--hdop", "1.3", "--vdop", "2.1"],
    "orbits-four-411": MUNICH + ["--time", "2026-12-15T06:00:00.000", "--sky", "orbits", "--gnss", "GP,GL,GA,GB",
                                 "--nmea", "4.11"],
    "orbits-four-23": MUNICH + ["--time", "2026-12-15T06:00:00.000", "--sky", "orbits", "--gnss", "GP,GL,GA,GB",
                                "--nmea", "2.3", "--mask", "10"],
    "orbits-ephemeris": MUNICH + ["--time", "2022-01-01T10:00:00.000", "--sky", "orbits", "--ephemeris", EPHEMERIS,
                                  "--nmea", "2.3"],
    "route-legacy": HEADING + START + ["--route", "{leg}", "--every", "10"],
    "route-strict": HEADING + START + ["--strict", "--route", "{leg}", "--every", "5"],
    "route-timed-411": HEADING + START + ["--route", "{timed}", "--nmea", "4.11", "--sky", "orbits", "--gnss", "GP,GA"],
    "route-loop": HEADING + START + ["--strict", "--route", "{leg}", "--loop", "--every", "30", "--count", "400"],
    "move-legacy": MUNICH + START + ["--move", "--every", "1", "--count", "30"],
    "move-orbits-23": MUNICH + START + ["--move", "--every", "2", "--count", "30", "--sky", "orbits",
                                        "--gnss", "GP,GL", "--nmea", "2.3"],
    "faults-line-legacy": MUNICH + START + ["--move", "--every", "1", "--count", "60", "--seed", "11"] + LINE_FAULTS,
    "faults-report": MUNICH + START + ["--strict", "--move", "--every", "1", "--count", "60", "--seed", "5"]
                     + REPORT_FAULTS,
    "faults-report-orbits": MUNICH + START + ["--move", "--every", "1", "--count", "60", "--seed", "9", "--sky",
                                             "orbits", "--gnss", "GP,GL,GA,GB", "--nmea", "4.11"] + REPORT_FAULTS,
    "faults-clock": MUNICH + ["--start", "2024-05-01T23:59:30Z", "--strict", "--move", "--every", "1", "--count", "70",
                              "--nmea", "2.3"] + CLOCK_FAULTS,
    "replay": ["--replay", "{log}"],
    "replay-restamp-loop": START + ["--replay", "{log}", "--restamp", "--loop", "--count", "9"],
    "replay-faults": START + ["--replay", "{log}", "--loop", "--count", "12", "--seed", "4"] + LINE_FAULTS,
    "example-tunnel": ["--scenario", os.path.join(EXAMPLES, "tunnel.json"), "--start", "2024-05-01T12:00:00Z"],
    "example-city-canyon": ["--scenario", os.path.join(EXAMPLES, "city-canyon.json"), "--start",
                            "2024-05-01T12:00:00Z"],
    "example-parser-torture": ["--scenario", os.path.join(EXAMPLES, "parser-torture.json"), "--seed", "3",
                               "--start", "2024-05-01T12:00:00Z"],
}


class ReferenceRenderTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        self.files = {"log": LOG}
        for name, text in (("leg", LEG), ("timed", TIMED)):
            path = os.path.join(self.dir.name, name + ".csv")
            with open(path, "w", encoding="ascii") as out:
                out.write(text)
            self.files[name] = path

    def render(self, arguments):
        fault_log = os.path.join(self.dir.name, "faults.jsonl")
        if os.path.exists(fault_log):
            os.remove(fault_log)
        command = [norvgps_binary(), "render"] + [a.format(**self.files) for a in arguments]
        if any(a == "--fault" for a in arguments) or "--scenario" in arguments:
            command += ["--fault-log", fault_log]
        env = dict(os.environ, TZ="UTC")
        result = subprocess.run(command, capture_output=True, timeout=120, check=False, cwd=self.dir.name, env=env)
        self.assertEqual(result.returncode, 0, msg=result.stderr.decode(errors="replace"))
        log = b""
        if os.path.exists(fault_log):
            with open(fault_log, "rb") as stream:
                log = stream.read()
        return result.stdout, log

    def test_every_form_renders_its_saved_bytes(self):
        update = os.environ.get("NORVGPS_UPDATE_REFERENCE") == "1"
        for name, arguments in CASES.items():
            with self.subTest(case=name):
                burst, log = self.render(arguments)
                self.assertGreater(len(burst), 0)
                for suffix, data in ((".nmea", burst), (".faults.jsonl", log)):
                    path = os.path.join(REFERENCE, name + suffix)
                    if not data and suffix != ".nmea":
                        self.assertFalse(os.path.exists(path), msg=f"{name} no longer writes its fault log")
                        continue
                    if update:
                        os.makedirs(REFERENCE, exist_ok=True)
                        with open(path, "wb") as out:
                            out.write(data)
                        continue
                    with open(path, "rb") as saved:
                        expected = saved.read()
                    if data != expected:
                        old, new = expected.split(b"\r\n"), data.split(b"\r\n")
                        first = next((i for i, (a, b) in enumerate(zip(old, new)) if a != b), min(len(old), len(new)))
                        self.fail(f"{name}{suffix} differs from its saved bytes at line {first + 1}: "
                                  f"saved {old[first] if first < len(old) else b'<end>'!r}, "
                                  f"now {new[first] if first < len(new) else b'<end>'!r}")


if __name__ == "__main__":
    unittest.main()
