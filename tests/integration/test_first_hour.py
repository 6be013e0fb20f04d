"""What a new user meets first: the first burst reaching pyserial and cat, a one-shot that nobody
read, the closing summary, output cut short by `head`, and `ports` beside a refused port directory."""
import os
import select
import subprocess
import time
import unittest

import serial

from cli_support import CliTestCase, split_bursts
from harness import START_TIMEOUT, STOP_TIMEOUT

# The issue this guards against lost the first burst in 5 runs of 5; every run must get it.
PYSERIAL_RUNS = 20
CAT_RUNS = 5
STATE = ["--strict", "--lat", "48:07:02N", "--lon", "011:31:00E", "--speed-kmh", "100", "--heading", "84"]
BURST_SENTENCES = 9
# How long a reader keeps reading after it opened the port; send ends well within it.
READ_TIMEOUT = 10.0
WAITING = "Waiting for a reader on {}\u2026"


class FirstBurstTest(CliTestCase):
    def start_waiting_send(self, *args):
        """Starts send with --wait-reader; answers the process and its link once it says it waits."""
        process, port = self.start_send("--wait-reader", *STATE, *args)
        expected = WAITING.format(port["Link"]).encode()
        deadline = time.monotonic() + START_TIMEOUT
        while expected not in process.leftover:
            self.assertGreater(deadline - time.monotonic(), 0, process.leftover)
            ready, _, _ = select.select([process.stdout], [], [], deadline - time.monotonic())
            if ready:
                chunk = os.read(process.stdout.fileno(), 4096)
                self.assertTrue(chunk, "send ended while waiting for a reader")
                process.leftover += chunk
        return process, port["Link"]

    def read_with_pyserial(self, link, bursts):
        """Opens the link as a pyserial program does and reads lines until `bursts` whole bursts came
        or the port closed (pyserial reports the hang-up as an exception)."""
        received = b""
        with serial.Serial(link, 4800, timeout=0.2) as reader:
            deadline = time.monotonic() + READ_TIMEOUT
            while time.monotonic() < deadline and received.count(b"\r\n") < bursts * BURST_SENTENCES:
                try:
                    received += reader.readline()
                except serial.SerialException:
                    break
        return received

    def test_pyserial_receives_the_first_burst_in_every_run(self):
        got = 0
        for run in range(PYSERIAL_RUNS):
            with self.subTest(run=run):
                process, link = self.start_waiting_send()
                received = self.read_with_pyserial(link, 1)
                status, out, err = self.finish(process)
                self.assertEqual(status, 0, err)
                self.assertEqual(len(split_bursts(received)), 1, received)
                self.assertEqual(len(split_bursts(received)[0]), BURST_SENTENCES, received)
                self.assertIn(b"Sent 1 burst.\n", out)
                got += 1
        self.assertEqual(got, PYSERIAL_RUNS)

    def test_pyserial_receives_each_burst_of_a_short_stream(self):
        process, link = self.start_waiting_send("--every", "0.5", "--count", "3")
        received = self.read_with_pyserial(link, 3)
        status, out, err = self.finish(process)
        self.assertEqual((status, err), (0, b""))
        self.assertEqual(len(split_bursts(received)), 3, received)
        self.assertIn(b"Sent 3 bursts.\n", out)

    def test_cat_receives_the_first_burst(self):
        for run in range(CAT_RUNS):
            with self.subTest(run=run):
                process, link = self.start_waiting_send()
                # cat sets nothing up; the port's own line settings (raw) apply.
                with open(link, "rb", buffering=0) as device:
                    reader = subprocess.Popen(["cat"], stdin=device, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                status, out, err = self.finish(process)
                # Closing the port ends cat's input (EIO), so cat ends by itself.
                received, _ = reader.communicate(timeout=STOP_TIMEOUT)
                self.assertEqual(status, 0, err)
                self.assertEqual([len(burst) for burst in split_bursts(received)], [BURST_SENTENCES], received)


class NobodyReadingTest(CliTestCase):
    def test_a_one_shot_that_nobody_received_says_so_and_points_to_wait_reader_and_every(self):
        result = self.run_cli("send", *STATE)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(b"Sent 1 burst: 0 to the port, 1 with no reader.\n", result.stdout)
        self.assertEqual(result.stderr.decode(),
                         "norvgps: nobody had COM5 open, so nobody received the burst; --wait-reader holds it "
                         "until a program opens the port, --every SECONDS sends one every SECONDS\n")

    def test_the_summary_counts_bursts_with_no_reader_and_log_failures(self):
        log = os.path.join(self.work, "no-such-directory", "drive.log")
        result = self.run_cli("send", *STATE, "--every", "0.1", "--count", "4", "--log", log)
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"Sent 4 bursts: 0 to the port, 4 with no reader; the log failed 4 times: "
                      b"No such file or directory.\n", result.stdout)
        # The failure is told once when it starts, not once a burst.
        self.assertEqual(result.stderr.count(b"\n"), 1, result.stderr)
        self.assertIn(log.encode(), result.stderr)

    def test_log_path_receives_every_burst(self):
        log = os.path.join(self.work, "drive.log")
        result = self.run_cli("send", *STATE, "--every", "0.1", "--count", "3", "--log", log)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(log, "rb") as written:
            self.assertEqual(written.read().count(b"$GPZDA"), 3)


class ClosingOutputTest(CliTestCase):
    def test_send_into_head_ends_with_status_0_and_removes_its_port(self):
        pipeline = subprocess.run(
            ["bash", "-c", 'set -o pipefail; "$0" send --every 0.1 --count 5 | head -c 1; '
                           'echo " statuses=${PIPESTATUS[*]}" >&2', self.binary],
            env=self.env, capture_output=True, timeout=STOP_TIMEOUT)
        self.assertEqual(pipeline.stdout, b"P")
        self.assertIn(b" statuses=0 0", pipeline.stderr)
        self.assertEqual(self.port_files(), [])

    def test_ports_beside_a_refused_port_directory_lists_the_machine_and_says_why(self):
        elsewhere = os.path.join(self.work, "elsewhere")
        os.mkdir(elsewhere, 0o700)
        os.symlink(elsewhere, self.port_directory)
        result = self.run_cli("ports")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(result.stdout.startswith(b"Device name"), result.stdout)
        machine = sorted(name for name in os.listdir("/sys/class/tty")
                         if os.path.exists(os.path.join("/sys/class/tty", name, "device")))
        for name in machine:
            self.assertIn(("/dev/" + name).encode(), result.stdout)
        self.assertTrue(result.stderr.startswith(b"norvgps: virtual ports are not listed: "), result.stderr)
        self.assertIn(self.port_directory.encode(), result.stderr)
        self.assertEqual(result.stderr.count(b"\n"), 1)


if __name__ == "__main__":
    unittest.main()
