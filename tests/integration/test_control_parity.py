"""One script of control commands against a running `norvgps send` and against the window
`NorvGPSDemo` (offscreen): the same answers, the same get members and the same events, wall-clock
times aside, and in every event the position its own burst's GGA gives."""
import json
import os
import shutil
import socket
import subprocess
import time
import unittest

from cli_support import CliTestCase
from harness import START_TIMEOUT, PrivateRuntime, stop_process

# A route due north from 10 N 20 E, a minute of latitude in a minute.
ROUTE = "lat,lon,time\n10,20,2024-05-01T00:00:00Z\n10.0166667,20,2024-05-01T00:01:00Z\n"
# Every value field of the state, so that both receivers start from the same one.
STATE = {"cmd": "set", "lat": "48:07:02N", "lon": "011:31:00E", "heading": 84, "speed-kmh": 36, "altitude": 545,
         "mag-heading": 80, "mag-variation": 4, "declination": "E", "pdop": 1.4, "hdop": 0.9, "vdop": 1.1,
         "geo-height": 47, "sentences": "ZDA,GGA,GLL,VTG,RMC,GSA,GSV"}
# Members of get that follow the wall clock or the moment a command met the stream.
TIMED = {"time", "bursts", "clients", "readers"}
MOVING = {"lat", "lon", "heading", "speed-kmh", "speed-knots", "altitude"}
TIMED_SCENARIO = {"seconds", "lat", "lon", "altitude", "speed-kmh", "course"}


def sentence(body):
    checksum = 0
    for byte in body[1:].encode():
        checksum ^= byte
    return "%s*%02X" % (body, checksum)


# Four epochs a second apart, each at a latitude of its own.
LOG = "".join(sentence("$GPGGA,0800%02d.00,48%s,N,01131.0,E,1,8,1,5,M,0,M,,"
                       % (second, minutes)) + "\r\n"
              for second, minutes in enumerate(["30.0000", "30.0010", "31.5000", "07.2500"]))


def gga_field(text):
    """The latitude field of the first GGA in a burst's text and its letter; None without one."""
    for line in text.split("\r\n"):
        fields = line.split(",")
        if fields[0].endswith("GGA") and len(fields) > 3 and fields[2]:
            return fields[2], fields[3]
    return None


def gga_latitude(text):
    """Signed degrees of the first GGA in a burst's text; None without one."""
    field = gga_field(text)
    if field is None:
        return None
    value = float(field[0])
    degrees = int(value // 100) + (value % 100) / 60.0
    return -degrees if field[1] == "S" else degrees


def gga_resolution(text):
    """Half the last digit of the GGA's latitude, in degrees: how far the text may round."""
    minutes = gga_field(text)[0]
    decimals = len(minutes.partition(".")[2])
    return 0.5 * 10 ** -decimals / 60.0 + 1e-12


class Channel:
    """JSON lines over a Unix socket: answers in order, burst events apart."""

    def __init__(self, path):
        self.path = path
        deadline = time.monotonic() + START_TIMEOUT
        while True:
            try:
                self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                self.sock.connect(path)
                break
            except OSError:
                self.sock.close()
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.1)
        self.sock.settimeout(START_TIMEOUT)
        self.reader = self.sock.makefile("rb")

    def ask(self, request):
        self.sock.sendall((json.dumps(request) + "\n").encode())
        return self.next(lambda message: "event" not in message)

    def event(self):
        return self.next(lambda message: message.get("event") == "burst")

    def next(self, wanted):
        while True:
            line = self.reader.readline()
            if not line:
                raise AssertionError("the receiver closed its channel")
            message = json.loads(line)
            if wanted(message):
                return message

    def close(self):
        self.reader.close()
        self.sock.close()


class ParityTest(CliTestCase):
    def setUp(self):
        super().setUp()
        window = os.path.join(os.environ["NORVGPS_BUILD_DIR"], "app", "NorvGPSDemo")
        if not os.path.exists(window):
            self.skipTest("the window is not built")
        # The window in a runtime of its own, a copy of it so that its NMEA.log lands there too.
        runtime = PrivateRuntime("norvgps-parity-")
        self.addCleanup(runtime.close)
        os.mkdir(os.path.join(runtime.root, "bin"))
        executable = shutil.copy(window, os.path.join(runtime.root, "bin", "NorvGPSDemo"))
        environment = runtime.environment(QT_QPA_PLATFORM="offscreen",
                                          XDG_CONFIG_HOME=os.path.join(runtime.root, "config"))
        self.window = subprocess.Popen([executable], env=environment, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
        self.addCleanup(stop_process, self.window)
        self.send, _ = self.start_send("--every", "1")
        self.channels = {
            "send": Channel(os.path.join(self.runtime_dir(self.env), "vserial", "COM5.ctl")),
            "window": Channel(os.path.join(runtime.port_dir, "COM5.ctl")),
        }
        for channel in self.channels.values():
            self.addCleanup(channel.close)

    @staticmethod
    def runtime_dir(environment):
        return environment["XDG_RUNTIME_DIR"]

    def both(self, request):
        """The answers of send and of the window to one request, which must be the same."""
        answers = {name: channel.ask(request) for name, channel in self.channels.items()}
        self.assertEqual(answers["send"], answers["window"], request)
        return answers["send"]

    def states(self, moving=True):
        """Both gets, their members and their untimed values compared; while `moving`, the state's
        position and motion follow the scenario at the moment each get came."""
        states = {name: channel.ask({"cmd": "get"}) for name, channel in self.channels.items()}
        self.assertEqual(sorted(states["send"]), sorted(states["window"]))
        self.assertEqual(sorted(states["send"]["scenario"]), sorted(states["window"]["scenario"]))
        timed = TIMED | {"scenario"} | (MOVING if moving else set())
        untimed = [{name: value for name, value in state.items() if name not in timed} for state in states.values()]
        self.assertEqual(untimed[0], untimed[1])
        scenarios = [{name: value for name, value in state["scenario"].items() if name not in TIMED_SCENARIO}
                     for state in states.values()]
        self.assertEqual(scenarios[0], scenarios[1])
        return states

    def subscribe(self):
        """A subscriber to each receiver, hearing the bursts from now on."""
        subscribers = {}
        for name, channel in self.channels.items():
            subscriber = Channel(channel.path)
            self.addCleanup(subscriber.close)
            self.assertEqual(subscriber.ask({"cmd": "subscribe"}), {"ok": True})
            subscribers[name] = subscriber
        return subscribers

    def events(self, count):
        """`count` events from a fresh subscriber to each, with the same members, and in each the
        position its own text's GGA gives (a burst without a position has nothing to compare)."""
        heard = {name: [subscriber.event() for _ in range(count)] for name, subscriber in self.subscribe().items()}
        for name, events in heard.items():
            placed = [event for event in events if gga_latitude(event["text"]) is not None]
            self.assertTrue(placed, (name, events))
            for event in events:
                self.assertEqual(sorted(event), sorted(heard["send"][0]), name)
            for event in placed:
                self.assertAlmostEqual(event["lat"], gga_latitude(event["text"]), delta=gga_resolution(event["text"]),
                                       msg=(name, event))
        return heard

    def test_one_script_gets_the_same_answers_state_and_events(self):
        self.assertEqual(self.both(STATE), {"ok": True})
        fixed = {name: channel.ask({"cmd": "get"}) for name, channel in self.channels.items()}
        for member in sorted(set(STATE) - {"cmd"} | {"speed-knots", "strict", "sky", "nmea", "port", "paused", "rate"}):
            self.assertEqual(fixed["send"][member], fixed["window"][member], member)
        self.assertEqual(fixed["send"]["scenario"]["kind"], fixed["window"]["scenario"]["kind"])
        self.assertEqual(self.both({"cmd": "set", "heading": 10, "lat": "91:00:00N"})["ok"], False)
        self.assertEqual(self.both({"cmd": "set", "strict": "yes"})["ok"], False)
        self.assertEqual(self.both({"cmd": "rate", "rate": 0})["ok"], False)
        self.assertEqual(self.both({"cmd": "route", "content": "nonsense"})["ok"], False)
        self.assertEqual(self.both({"cmd": "rate", "rate": 10}), {"ok": True, "rate": 10.0})

        self.assertEqual(self.both({"cmd": "route", "content": ROUTE, "format": "csv"}), {"ok": True})
        for events in self.events(3).values():
            self.assertTrue(all(10.0 <= gga_latitude(event["text"]) < 10.02 for event in events))
        self.assertEqual(self.states()["send"]["scenario"]["kind"], "route")

        self.assertEqual(self.both({"cmd": "pause"}), {"ok": True})
        self.assertTrue(self.states()["window"]["paused"])
        self.assertEqual(self.both({"cmd": "resume"}), {"ok": True})

        self.assertEqual(self.both({"cmd": "replay", "content": LOG, "loop": True}), {"ok": True})
        self.assertEqual(self.states()["send"]["scenario"]["kind"], "replay")
        for events in self.events(5).values():
            self.assertTrue(all(48.0 < gga_latitude(event["text"]) < 48.6 for event in events))

        # A route or a log sent to the window starts a play of its own, without the faults before it:
        # the fault comes once the last one plays.
        fault = {"cmd": "fault", "kind": "outage", "duration": 1, "reacquisition": 1}
        answers = {name: channel.ask(fault) for name, channel in self.channels.items()}
        spans = []
        for answer in answers.values():
            self.assertEqual(sorted(answer), ["end", "ok", "start"], answers)
            spans.append(answer["end"] - answer["start"])
        self.assertEqual(spans[0], spans[1], answers)
        self.assertGreater(spans[0], 0, answers)
        self.assertEqual(self.both({"cmd": "fault", "kind": "blackout", "duration": 5})["ok"], False)

        self.assertEqual(self.both({"cmd": "stop"}), {"ok": True})
        self.assertEqual(self.states()["send"]["scenario"]["kind"], "fixed")
        # The outage and its reacquisition may still hold the first bursts after the stop (two
        # simulated seconds, each burst a second): enough bursts to see the fix come back.
        self.events(8)


if __name__ == "__main__":
    unittest.main()
