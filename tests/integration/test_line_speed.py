"""The line's speed: at a baud, a pyserial reader gets the bytes of each burst spread over the time
the line needs for them, only whole sentences, and send's summary counts what did not fit."""

import functools
import json
import operator
import re
import socket
import subprocess
import time
import unittest

import serial

import port_harness

START = "2024-03-01T12:00:00.000"
# Four systems from orbits in NMEA 4.11: about 1.2 kB a burst, more than 9600 baud carries in a second.
FOUR_SYSTEMS = ["--nmea", "4.11", "--sky", "orbits", "--gnss", "GP,GL,GA,GB"]
BURSTS = 3
BAUD = 9600
BYTES_PER_SECOND = BAUD / 10
# pyserial's read(4096) returns when its timeout passes: the arrival times are this fine.
READ_TIMEOUT = 0.05
# Scheduling on a loaded machine may hold a read back by this much.
LATE_ALLOWANCE = 0.35
LOSSES = re.compile(r"at (\d+) baud the line lost (\d+) messages?, (\d+) bytes?", re.IGNORECASE)
SENTENCE = re.compile(rb"^\$([^*\r\n]*)\*([0-9A-F]{2})\r$")


def checksum_is_valid(line):
    match = SENTENCE.match(line)
    if not match:
        return False
    return functools.reduce(operator.xor, match.group(1), 0) == int(match.group(2), 16)


class LineTestCase(port_harness.WorkspaceTestCase):
    def render(self, *arguments, check=True):
        return subprocess.run([self.workspace.executable, "render", *arguments], capture_output=True,
                              env=self.workspace.environment(), timeout=port_harness.START_TIMEOUT, check=check)


class OfflineLineTest(LineTestCase):
    """render applies the same budget to one burst, a second's worth of the line."""

    def test_a_slow_line_loses_the_tail_of_the_burst_whole_and_a_fast_one_nothing(self):
        at = ["--time", START]
        unpaced = self.render(*FOUR_SYSTEMS, *at).stdout
        self.assertGreater(len(unpaced), 1100)
        for baud, loses in ((4800, True), (9600, True), (115200, False)):
            with self.subTest(baud=baud):
                paced = self.render(*FOUR_SYSTEMS, *at, "--baud", str(baud))
                counted = LOSSES.search(paced.stderr.decode())
                self.assertIsNotNone(counted, paced.stderr)
                kept = paced.stdout
                self.assertTrue(unpaced.startswith(kept))
                self.assertTrue(kept.endswith(b"\r\n"), "only whole sentences are kept")
                self.assertLessEqual(len(kept), baud / 10)
                lost_lines = unpaced.count(b"\n") - kept.count(b"\n")
                self.assertEqual(counted.groups(), (str(baud), str(lost_lines), str(len(unpaced) - len(kept))))
                self.assertEqual(lost_lines > 0, loses)

    def test_a_rate_no_uart_has_is_refused_with_status_2(self):
        for baud in ("1200", "9601", "fast", "-4800"):
            with self.subTest(baud=baud):
                refused = self.render("--baud", baud, check=False)
                self.assertEqual(refused.returncode, 2)
                self.assertEqual(refused.stdout, b"")
                self.assertIn(b"--baud", refused.stderr)
                self.assertIn(b"4800, 9600", refused.stderr)


class PacedLineTest(LineTestCase):
    def test_bursts_arrive_spread_over_the_lines_time_whole_and_the_losses_counted(self):
        common = [*FOUR_SYSTEMS, "--start", START, "--every", "1", "--count", str(BURSTS), "--baud", str(BAUD)]
        offline = self.render(*common)
        expected = offline.stdout
        offline_losses = LOSSES.search(offline.stderr.decode())
        self.assertIsNotNone(offline_losses, offline.stderr)
        self.assertGreater(int(offline_losses.group(2)), 0, "the four-system burst must not fit at 9600 baud")

        sender = self.workspace.start(*common, "--wait-reader")
        self.addCleanup(sender.stop)
        link, _ = sender.wait_for_port()
        arrivals = []
        received = bytearray()
        deadline = time.monotonic() + port_harness.START_TIMEOUT
        with serial.Serial(link, BAUD, timeout=READ_TIMEOUT) as reader:
            while len(received) < len(expected) and time.monotonic() < deadline:
                chunk = reader.read(4096)
                if chunk:
                    arrivals.append((time.monotonic(), len(received), len(chunk)))
                    received += chunk
        self.assertEqual(sender.stop(), 0, sender.stderr_text())

        # What came is what the line carries offline: the same bursts, cut the same way.
        self.assertEqual(bytes(received), expected)
        lines = bytes(received).split(b"\n")
        self.assertEqual(lines[-1], b"")
        for line in lines[:-1]:
            self.assertTrue(checksum_is_valid(line), line)

        # Each burst (from its ZDA on) took about its size over the line's byte rate to arrive.
        starts = [match.start() for match in re.finditer(rb"\$GNZDA", expected)] + [len(expected)]
        self.assertEqual(len(starts), BURSTS + 1)

        def arrival_of(offset):
            return next(when for when, first, size in arrivals if first <= offset < first + size)

        for begin, end in zip(starts, starts[1:]):
            took = arrival_of(end - 1) - arrival_of(begin)
            needed = (end - begin) / BYTES_PER_SECOND
            self.assertGreater(took, needed - 2 * READ_TIMEOUT - 0.1, (begin, end))
            self.assertLess(took, needed + LATE_ALLOWANCE, (begin, end))

        summary = [line for line in self.drain_stdout(sender) if line.startswith("Sent ")]
        self.assertEqual(len(summary), 1, summary)
        counted = LOSSES.search(summary[0])
        self.assertIsNotNone(counted, summary[0])
        self.assertEqual(counted.groups(), offline_losses.groups())

    @staticmethod
    def drain_stdout(sender):
        lines = []
        while not sender.lines.empty():
            lines.append(sender.lines.get())
        return lines

    def test_a_baud_set_through_the_control_channel_paces_the_next_bursts(self):
        sender = self.workspace.start("--every", "0.2")
        self.addCleanup(sender.stop)
        fields = sender.announced("Control")
        control = fields["Control"]

        def ask(request):
            with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as channel:
                channel.settimeout(port_harness.START_TIMEOUT)
                channel.connect(control)
                channel.sendall((json.dumps(request) + "\n").encode())
                answer = b""
                while not answer.endswith(b"\n"):
                    answer += channel.recv(65536)
                return json.loads(answer)

        self.assertEqual(ask({"cmd": "get"})["baud"], 0)
        refused = ask({"cmd": "set", "baud": 1200})
        self.assertFalse(refused["ok"])
        self.assertIn("4800", refused["error"])
        self.assertTrue(ask({"cmd": "set", "baud": 4800})["ok"])
        # The simulator's own burst is over 500 bytes; 4800 baud carries 96 in a fifth of a second.
        deadline = time.monotonic() + port_harness.START_TIMEOUT
        while True:
            state = ask({"cmd": "get"})
            if state["lost-messages"] > 0 or time.monotonic() > deadline:
                break
            time.sleep(0.1)
        self.assertEqual(state["baud"], 4800)
        self.assertGreater(state["lost-messages"], 0)
        self.assertGreater(state["lost-bytes"], state["lost-messages"])
        self.assertTrue(ask({"cmd": "set", "baud": "off"})["ok"])
        self.assertEqual(ask({"cmd": "get"})["baud"], 0)


if __name__ == "__main__":
    unittest.main()
