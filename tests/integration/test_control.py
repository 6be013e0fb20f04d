"""The control channel of norvgps send, driven through `norvgps ctl` and through a raw socket client,
with a pyserial reader of the port checking that a set reaches the next burst."""
import json
import os
import re
import select
import socket
import stat
import subprocess
import sys
import time
import unittest

import serial

from cli_support import CliTestCase, split_bursts
from harness import START_TIMEOUT, STOP_TIMEOUT, Gpsd

STATE = ["--lat", "48:07:02N", "--lon", "011:31:00E", "--speed-kmh", "30", "--heading", "84"]
LINE_LIMIT = 6 * 64 * 1024 + 4 * 1024


class RawClient:
    """A control client that knows nothing of NorvGPS: a socket, JSON lines in and out."""

    def __init__(self, path=None, address=None):
        if path:
            self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            self.sock.connect(path)
        else:
            self.sock = socket.create_connection(address, timeout=START_TIMEOUT)
        self.sock.settimeout(START_TIMEOUT)
        self.reader = self.sock.makefile("rb")

    def send_line(self, text):
        self.sock.sendall(text.encode() if isinstance(text, str) else text)

    def read(self):
        line = self.reader.readline()
        return json.loads(line) if line else None

    def ask(self, request):
        self.send_line((json.dumps(request) if isinstance(request, dict) else request) + "\n")
        return self.read()

    def burst_texts(self, count):
        """The texts of the next `count` burst events of a subscribed client, passing other lines by."""
        texts = []
        while len(texts) < count:
            event = self.read()
            if event.get("event") == "burst":
                texts.append(event["text"])
        return texts

    def close(self):
        self.reader.close()
        self.sock.close()


class ControlTestCase(CliTestCase):
    def start_controlled(self, *args):
        """Starts send at five bursts a second; answers the process, its header and its control socket."""
        process, header = self.start_send(*STATE, "--every", "0.2", *args)
        buffer = process.leftover
        deadline = time.monotonic() + START_TIMEOUT
        while not re.search(rb"^Control: ", buffer, re.MULTILINE):
            self.assertGreater(deadline - time.monotonic(), 0, "send did not announce its control socket")
            ready, _, _ = select.select([process.stdout], [], [], 0.5)
            if ready:
                buffer += os.read(process.stdout.fileno(), 4096)
        process.leftover = buffer
        for match in re.finditer(rb"^(Control|Control TCP): (.*)$", buffer, re.MULTILINE):
            header[match.group(1).decode()] = match.group(2).decode()
        return process, header

    def client(self, header):
        client = RawClient(path=header["Control"])
        self.addCleanup(client.close)
        return client

    def ctl(self, *args):
        return self.run_cli("ctl", *args)


class CommandsTest(ControlTestCase):
    def test_every_command_through_ctl_and_through_a_raw_socket(self):
        process, header = self.start_controlled("--move")
        raw = self.client(header)
        # Each: the ctl arguments, the same request as JSON, and what the answer and get must show.
        cases = [
            (["set", "--lat", "10:30:00S", "--heading", "200", "--strict"],
             {"cmd": "set", "lat": "10:30:00S", "heading": 200, "strict": True},
             lambda state: state["heading"] == 200 and state["strict"] is True and state["lat"] < -10.49),
            (["pause"], {"cmd": "pause"}, lambda state: state["paused"] is True),
            (["rate", "4"], {"cmd": "rate", "rate": 4}, lambda state: state["rate"] == 4),
            (["resume"], {"cmd": "resume"}, lambda state: state["paused"] is False),
            (["stop"], {"cmd": "stop"}, lambda state: state["scenario"]["kind"] == "fixed"),
        ]
        for arguments, request, holds in cases:
            with self.subTest(command=arguments[0], through="ctl"):
                result = self.ctl(*arguments)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertTrue(json.loads(result.stdout)["ok"])
                state = json.loads(self.ctl("get").stdout)
                self.assertTrue(holds(state), state)
            with self.subTest(command=arguments[0], through="socket"):
                self.assertTrue(raw.ask(request)["ok"])
                self.assertTrue(holds(raw.ask({"cmd": "get"})), request)

        state = raw.ask({"cmd": "get"})
        for field in ("lat", "lon", "heading", "speed-kmh", "altitude", "strict", "time", "bursts", "readers",
                      "clients", "scenario", "paused", "rate"):
            self.assertIn(field, state)
        self.assertGreaterEqual(state["clients"], 1)
        self.assertGreater(state["bursts"], 0)

        subscribed = self.ctl("subscribe", "--count", "2")
        self.assertEqual(subscribed.returncode, 0, subscribed.stderr)
        lines = [json.loads(line) for line in subscribed.stdout.decode().splitlines()]
        self.assertEqual(lines[0], {"ok": True})
        self.assertEqual([line["event"] for line in lines[1:]], ["burst", "burst"])
        self.assertTrue(lines[1]["text"].startswith("$GPZDA"))
        self.assertEqual(raw.ask({"cmd": "subscribe"}), {"ok": True})
        event = raw.read()
        self.assertEqual(event["event"], "burst")
        # Stopped: the position holds, and the burst shows the one get gave.
        self.assertAlmostEqual(event["lat"], state["lat"], places=9)
        minutes = (-state["lat"] - 10) * 60
        self.assertIn("10%07.4f,S" % minutes, event["text"])

    def test_ctl_exit_status_tells_refused_from_bad_input(self):
        process, header = self.start_controlled()
        cases = [
            (["set", "--lat", "91:00:00N"], 1, b"Latitude Degree must be between 0 and 90."),
            (["rate", "0"], 1, b"the rate must be between"),
            (["set", "--lat", "north"], 2, b"--lat"),
            (["set"], 2, b"at least one state option"),
            (["teleport"], 2, b"unknown command"),
            (["set", "--speed-kmh", "5", "--speed-knots", "5"], 2, b"exclude each other"),
            (["--port", "COM7", "get"], 2, b"no receiver answers"),
            (["route", os.path.join(self.work, "missing.gpx")], 2, b"missing.gpx"),
        ]
        for arguments, status, message in cases:
            with self.subTest(arguments=arguments):
                result = self.ctl(*arguments)
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertIn(message, result.stdout + result.stderr)
        # A refused set changed nothing.
        state = json.loads(self.ctl("get").stdout)
        self.assertAlmostEqual(state["lat"], 48 + 7 / 60 + 2 / 3600, places=6)


class NextBurstTest(ControlTestCase):
    def test_a_set_reaches_a_pyserial_reader_at_the_next_burst(self):
        process, header = self.start_controlled("--strict")
        raw = self.client(header)
        port = serial.Serial(header["Link"], 4800, timeout=0.05)
        self.addCleanup(port.close)
        for attempt, latitude in enumerate(("12:34:56N", "23:45:00S", "34:00:30N")):
            with self.subTest(attempt=attempt):
                port.reset_input_buffer()
                self.assertEqual(raw.ask({"cmd": "set", "lat": latitude}), {"ok": True})
                expected = "%02d%02d.%04d,%s" % (int(latitude[0:2]), int(latitude[3:5]),
                                                 round(int(latitude[6:8]) / 60 * 10000), latitude[-1])
                data = b""
                deadline = time.monotonic() + START_TIMEOUT
                while len(split_bursts(data)) < 3 and time.monotonic() < deadline:
                    data += port.read(4096)
                bursts = ["\n".join(burst) for burst in split_bursts(data)]
                self.assertGreaterEqual(len(bursts), 3, data)
                shows = [expected in burst for burst in bursts]
                # At most the burst already on its way when the answer came is old; from the first new
                # one on, every burst shows the set.
                first = shows.index(True)
                self.assertLessEqual(first, 1, bursts)
                self.assertTrue(all(shows[first:]), bursts)


def nmea(body):
    """A sentence with its checksum."""
    checksum = 0
    for char in body.encode():
        checksum ^= char
    return "$%s*%02X" % (body, checksum)


# A timed route along the equator from 20 E to 20.1 E in ten seconds, looped so it outlasts the test.
ROUTE_GPX = """<?xml version="1.0"?>
<gpx version="1.1" creator="test" xmlns="http://www.topografix.com/GPX/1/1"><trk><trkseg>
<trkpt lat="0.5" lon="20.0"><time>2024-05-01T12:00:00Z</time></trkpt>
<trkpt lat="0.5" lon="20.1"><time>2024-05-01T12:00:10Z</time></trkpt>
</trkseg></trk></gpx>
"""

# Three epochs a fifth of a second apart, each a GGA and an RMC with times of their own.
REPLAY_EPOCHS = [
    [nmea("GPGGA,0900%05.2f,1000.0000,S,02000.0000,W,1,08,0.9,12.0,M,47.0,M,,".replace("%05.2f", stamp)),
     nmea("GPRMC,0900%s,A,1000.0000,S,02000.0000,W,5.0,90.0,010524,,".replace("%s", stamp))]
    for stamp in ("00.00", "00.20", "00.40")
]


class ScenarioTest(ControlTestCase):
    def test_an_inline_route_moves_the_subscriber_and_stop_holds_the_point(self):
        process, header = self.start_controlled()
        raw = self.client(header)
        path = os.path.join(self.work, "equator.gpx")
        with open(path, "w") as file:
            file.write(ROUTE_GPX)
        result = self.ctl("route", path, "--loop")
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual(raw.ask({"cmd": "subscribe"}), {"ok": True})
        events = [raw.read() for _ in range(4)]
        # The first burst after the answer may still be the fixed point; the others follow the route.
        on_route = [event for event in events if abs(event["lat"] - 0.5) < 1e-6]
        self.assertGreaterEqual(len(on_route), 3, events)
        longitudes = [event["lon"] for event in on_route]
        self.assertTrue(all(20.0 <= lon <= 20.1 for lon in longitudes), longitudes)
        self.assertEqual(longitudes, sorted(longitudes))
        self.assertGreater(longitudes[-1], longitudes[0])
        self.assertIn("0030.0000,N", on_route[-1]["text"])
        self.assertEqual(json.loads(self.ctl("get").stdout)["scenario"]["kind"], "route")

        self.assertEqual(self.ctl("stop").returncode, 0)
        raw.read()
        held = [raw.read() for _ in range(3)]
        self.assertEqual({(event["lat"], event["lon"]) for event in held}, {(held[0]["lat"], held[0]["lon"])}, held)
        self.assertAlmostEqual(held[0]["lat"], 0.5, places=6)
        self.assertEqual(json.loads(self.ctl("get").stdout)["scenario"]["kind"], "fixed")

    def test_bad_inline_content_is_refused_and_changes_nothing(self):
        process, header = self.start_controlled()
        raw = self.client(header)
        cases = [
            ({"cmd": "route", "content": "not a route at all"}, "route"),
            ({"cmd": "route", "content": ""}, "empty route"),
            ({"cmd": "replay", "content": "\u0000\u0001binary"}, "replay"),
        ]
        for request, message in cases:
            with self.subTest(request=request):
                answer = raw.ask(request)
                self.assertFalse(answer["ok"], answer)
                self.assertIn(message, answer["error"])
        state = raw.ask({"cmd": "get"})
        self.assertEqual(state["scenario"]["kind"], "fixed")
        self.assertAlmostEqual(state["lat"], 48 + 7 / 60 + 2 / 3600, places=6)

    def test_a_route_is_read_in_the_format_given(self):
        process, header = self.start_controlled()
        raw = self.client(header)
        kml = '<kml xmlns="http://www.opengis.net/kml/2.2"><LineString><coordinates>20,0.5 20.1,0.5</coordinates></LineString></kml>'
        cases = [
            ({"content": ROUTE_GPX, "format": "csv"}, "lat"),
            ({"content": kml, "format": "gpx"}, "not GPX"),
            ({"content": "lat,lon\n", "format": "kml"}, "XML"),
            ({"content": "lat,lon\n1,2\n", "format": "shapefile"}, "unknown route format"),
        ]
        for members, message in cases:
            with self.subTest(format=members["format"]):
                answer = raw.ask(dict(cmd="route", **members))
                self.assertFalse(answer["ok"], answer)
                self.assertIn(message, answer["error"])
        self.assertEqual(raw.ask({"cmd": "get"})["scenario"]["kind"], "fixed")
        self.assertEqual(raw.ask({"cmd": "route", "content": ROUTE_GPX, "format": "gpx", "loop": True}), {"ok": True})
        self.assertEqual(raw.ask({"cmd": "get"})["scenario"]["kind"], "route")

    def test_a_single_point_without_times_plays_as_it_does_from_the_command_line(self):
        process, header = self.start_controlled()
        raw = self.client(header)
        self.assertEqual(raw.ask({"cmd": "set", "speed-kmh": 0}), {"ok": True})
        self.assertEqual(raw.ask({"cmd": "subscribe"}), {"ok": True})
        # Answers and events share the connection: the answer is the line with "ok".
        answer = raw.ask({"cmd": "route", "content": "lat,lon\n1,2\n"})
        while "ok" not in answer:
            answer = raw.read()
        self.assertEqual(answer, {"ok": True})
        # The route is its one point: the run holds it for a burst and ends there, as render does.
        events = []
        while (event := raw.read()) is not None:
            events.append(event)
        self.assertTrue(any("0100.0000,N,00200.0000,E" in event["text"] for event in events), events)
        self.assertEqual(process.wait(timeout=STOP_TIMEOUT), 0)

    def test_an_inline_replay_reaches_a_pyserial_reader_byte_for_byte(self):
        process, header = self.start_controlled()
        port = serial.Serial(header["Link"], 4800, timeout=0.05)
        self.addCleanup(port.close)
        path = os.path.join(self.work, "drive.nmea")
        with open(path, "w", newline="") as file:
            file.write("".join(line + "\r\n" for epoch in REPLAY_EPOCHS for line in epoch))
        result = self.ctl("replay", path)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        expected = "".join(line + "\r\n" for epoch in REPLAY_EPOCHS for line in epoch).encode()
        data = b""
        deadline = time.monotonic() + START_TIMEOUT
        while expected not in data and time.monotonic() < deadline:
            data += port.read(4096)
        self.assertIn(expected, data)
        # The log ends the run once played.
        status, _, err = self.finish(process)
        self.assertEqual(status, 0, err)


def zda_seconds(text):
    """The time of day of a burst's ZDA, in seconds."""
    stamp = next(line for line in text.split("\r\n") if line.startswith("$GPZDA")).split(",")[1]
    return int(stamp[0:2]) * 3600 + int(stamp[2:4]) * 60 + float(stamp[4:])


class PauseAndRateTest(ControlTestCase):
    def test_a_paused_receiver_sends_its_last_fix_with_a_running_clock_and_rate_paces_the_scenario(self):
        process, header = self.start_controlled("--move", "--strict")
        steer = self.client(header)
        listen = self.client(header)
        self.assertEqual(steer.ask({"cmd": "pause"}), {"ok": True})
        self.assertEqual(listen.ask({"cmd": "subscribe"}), {"ok": True})
        held = [listen.read() for _ in range(3)]
        self.assertEqual({(event["lat"], event["lon"]) for event in held}, {(held[0]["lat"], held[0]["lon"])}, held)
        clock = [zda_seconds(event["text"]) for event in held]
        self.assertEqual(clock, sorted(set(clock)), held)
        state = steer.ask({"cmd": "get"})
        self.assertEqual((state["paused"], state["scenario"]["kind"]), (True, "move"))
        self.assertAlmostEqual(state["scenario"]["lon"], held[-1]["lon"], places=9)

        # Resumed at four times the pace: due east again, each burst a fifth of a simulated second
        # after the one before, whatever the wall clock says.
        self.assertEqual(steer.ask({"cmd": "rate", "rate": 4}), {"ok": True, "rate": 4.0})
        self.assertEqual(steer.ask({"cmd": "resume"}), {"ok": True})
        events = [listen.read() for _ in range(12)][-6:]
        longitudes = [event["lon"] for event in events]
        self.assertEqual(longitudes, sorted(set(longitudes)))
        self.assertGreater(longitudes[0], held[0]["lon"])
        clock = [zda_seconds(event["text"]) for event in events]
        for earlier, later in zip(clock, clock[1:]):
            self.assertAlmostEqual(later - earlier, 0.2, places=3, msg=clock)
        self.assertEqual(steer.ask({"cmd": "get"})["rate"], 4)

    def test_a_route_and_a_replay_through_a_raw_socket(self):
        process, header = self.start_controlled()
        raw = self.client(header)
        listen = self.client(header)
        self.assertEqual(raw.ask({"cmd": "route", "content": ROUTE_GPX, "loop": True}), {"ok": True})
        self.assertEqual(listen.ask({"cmd": "subscribe"}), {"ok": True})
        self.assertAlmostEqual(listen.read()["lat"], 0.5, places=6)
        log = "".join(line + "\r\n" for epoch in REPLAY_EPOCHS for line in epoch)
        self.assertEqual(raw.ask({"cmd": "replay", "content": log}), {"ok": True})
        texts = []
        while len(texts) < len(REPLAY_EPOCHS):
            event = listen.read()
            self.assertIsNotNone(event)
            if "$GPGGA,0900" in event["text"]:
                texts.append(event["text"])
        self.assertEqual(texts, ["".join(line + "\r\n" for line in epoch) for epoch in REPLAY_EPOCHS])


# How long gpsd may take to report a run of fixes on a loaded machine.
GPSD_TIMEOUT = 90.0
# 30 km/h in metres per second, as gpsd reports speed.
MOVING_SPEED = 30 / 3.6


class HoldingGpsdTest(ControlTestCase):
    def test_gpsd_reports_speed_0_and_the_last_track_while_paused_and_after_a_stop(self):
        process, header = self.start_controlled("--move", "--strict", "--share")
        gpsd = Gpsd(self.work, header["Link"])
        self.addCleanup(gpsd.stop)
        # Each phase: the command that starts it, and the TPVs gpsd reported after its answer.
        phases = [("moving", None), ("paused", "pause"), ("resumed", "resume"), ("stopped", "stop")]
        seen = {name: [] for name, _ in phases}
        current = 0

        def take(report):
            nonlocal current
            if report.get("class") != "TPV" or report.get("mode") != 3 or "speed" not in report:
                return
            name = phases[current][0]
            seen[name].append(report)
            # A few bursts may still be on their way when a command is answered: a phase is judged
            # on its last three reports, after eight.
            if len(seen[name]) >= 8 and current + 1 < len(phases):
                current += 1
                result = self.ctl(phases[current][1])
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

        gpsd.watch(take, until=lambda: len(seen["stopped"]) >= 8, timeout=GPSD_TIMEOUT)
        for name, _ in phases:
            self.assertGreaterEqual(len(seen[name]), 8, (name, {key: len(value) for key, value in seen.items()}))
        last = {name: seen[name][-3:] for name, _ in phases}
        for name in ("moving", "resumed"):
            for report in last[name]:
                self.assertAlmostEqual(report["speed"], MOVING_SPEED, delta=0.1, msg=(name, report))
        for name in ("paused", "stopped"):
            for report in last[name]:
                self.assertEqual(report["speed"], 0.0, (name, report))
                self.assertAlmostEqual(report["track"], 84.0, delta=0.1, msg=(name, report))
            positions = {(report["lat"], report["lon"]) for report in last[name]}
            self.assertEqual(len(positions), 1, (name, positions))


class DecimalDegreesTest(ControlTestCase):
    def test_ctl_set_takes_decimal_degrees(self):
        process, header = self.start_controlled("--strict")
        raw = self.client(header)
        cases = [
            (["--lat", "48.1172", "--lon", "11.5167"], 48.1172, 11.5167, "4807.0320,N,01131.0020,E"),
            (["--lat", "-33.5", "--lon", "-70.25"], -33.5, -70.25, "3330.0000,S,07015.0000,W"),
        ]
        for arguments, latitude, longitude, text in cases:
            with self.subTest(arguments=arguments):
                result = self.ctl("set", *arguments)
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                state = json.loads(self.ctl("get").stdout)
                self.assertAlmostEqual(state["lat"], latitude, places=6)
                self.assertAlmostEqual(state["lon"], longitude, places=6)
                self.assertEqual(raw.ask({"cmd": "subscribe"}), {"ok": True})
                self.assertIn(text, raw.read()["text"])
                raw.close()
                raw = self.client(header)
        # Through a raw socket too, as a number; and out of range, refused with nothing changed.
        self.assertEqual(raw.ask({"cmd": "set", "lat": 12.25}), {"ok": True})
        self.assertAlmostEqual(raw.ask({"cmd": "get"})["lat"], 12.25, places=6)
        answer = raw.ask({"cmd": "set", "lat": "90.5", "lon": "1.0"})
        self.assertFalse(answer["ok"], answer)
        self.assertIn("90", answer["error"])
        self.assertAlmostEqual(raw.ask({"cmd": "get"})["lon"], -70.25, places=6)
        refused = self.ctl("set", "--lat", "90.5")
        self.assertEqual(refused.returncode, 2, refused.stdout + refused.stderr)
        self.assertIn(b"beyond 90 degrees", refused.stderr)


class BadInputTest(ControlTestCase):
    def test_bad_lines_are_answered_and_the_connection_stays(self):
        process, header = self.start_controlled()
        raw = self.client(header)
        cases = [
            ("this is not json", "not JSON"),
            ('{"cmd":"fly"}', 'unknown command "fly"'),
            ('{"cmd":"set","colour":"red"}', 'unknown field "colour" for set'),
            ('{"cmd":"set","heading":[1]}', 'field "heading" must be a number or a string'),
            ('{"cmd":"rate","rate":"fast"}', 'field "rate" must be a number'),
            ('{"cmd":"route","path":"/etc/passwd"}', 'unknown field "path" for route'),
            ('["get"]', "a request is a JSON object"),
        ]
        for line, error in cases:
            with self.subTest(line=line):
                answer = raw.ask(line)
                self.assertEqual(answer["ok"], False)
                self.assertIn(error, answer["error"])
        self.assertTrue(raw.ask({"cmd": "get"})["ok"])

    def test_a_line_over_the_limit_is_answered_then_closed(self):
        process, header = self.start_controlled()
        raw = self.client(header)
        raw.send_line(b"x" * (LINE_LIMIT + 1))
        answer = raw.read()
        self.assertEqual(answer, {"ok": False,
                                  "error": "the line is longer than 397312 bytes; the connection is closed"})
        self.assertIsNone(raw.read())
        self.assertTrue(self.client(header).ask({"cmd": "get"})["ok"])


class ChannelTest(ControlTestCase):
    def test_the_socket_is_owner_only_and_goes_with_send(self):
        process, header = self.start_controlled("--count", "3")
        path = header["Control"]
        self.assertEqual(path, os.path.join(self.port_directory, "COM5.ctl"))
        mode = os.lstat(path).st_mode
        self.assertTrue(stat.S_ISSOCK(mode))
        self.assertEqual(stat.S_IMODE(mode), 0o600)
        self.assertEqual(stat.S_IMODE(os.stat(self.port_directory).st_mode), 0o700)
        self.assertEqual(self.finish(process)[0], 0)
        self.assertFalse(os.path.lexists(path))

    def test_a_hundred_clients_at_once_are_all_answered(self):
        process, header = self.start_controlled()
        clients = [self.client(header) for _ in range(100)]
        for index, client in enumerate(clients):
            client.send_line(json.dumps({"cmd": "set", "altitude": index}) + "\n" + json.dumps({"cmd": "get"}) + "\n")
        for client in clients:
            self.assertEqual(client.read(), {"ok": True})
            state = client.read()
            self.assertTrue(state["ok"], state)
            self.assertGreaterEqual(state["clients"], 100)
            # Its own set came before its get; others may have come between.
            self.assertIn(state["altitude"], range(100))

    def test_tcp_warns_unless_loopback(self):
        for address, warned in (("0", False), ("127.0.0.1:0", False), ("0.0.0.0:0", True)):
            with self.subTest(address=address):
                process, header = self.start_controlled("--control-tcp", address, "--count", "5")
                host, port = header["Control TCP"].rsplit(":", 1)
                client = RawClient(address=("127.0.0.1", int(port)))
                self.assertTrue(client.ask({"cmd": "get"})["ok"])
                client.close()
                status, _, err = self.finish(process)
                self.assertEqual(status, 0, err)
                self.assertEqual(b"anyone who can reach it can steer the receiver" in err, warned, err)
                if not warned:
                    self.assertEqual(host, "127.0.0.1")
                result = self.run_cli("ctl", "--control-tcp", "127.0.0.1:%s" % port, "get")
                self.assertEqual(result.returncode, 2)


class ReadmeExampleTest(ControlTestCase):
    def test_the_readme_python_example_runs_against_send(self):
        readme = open(os.path.join(os.path.dirname(__file__), "..", "..", "README.md"), encoding="utf-8").read()
        section = readme[readme.index("## Testing an application with the control channel"):]
        example = re.search(r"```python\n(.*?)```", section, re.DOTALL).group(1)
        self.start_controlled("--strict")
        result = subprocess.run([sys.executable, "-c", example], env=self.env, capture_output=True,
                                timeout=START_TIMEOUT)
        self.assertEqual(result.returncode, 0, result.stderr)


if __name__ == "__main__":
    unittest.main()
