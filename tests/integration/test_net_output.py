"""NMEA over the network from `norvgps send`: TCP clients, gpsd over TCP, UDP listeners."""

import socket
import time
import unittest

import port_harness
from harness import Gpsd, connect, is_3d_fix
from port_harness import LATITUDE, LONGITUDE, LATITUDE_DEGREES, LONGITUDE_DEGREES

BURST_END = b"\r\n\r\n"
# Enough whole bursts to show order and integrity.
WANTED_BURSTS = 5
# How close gpsd's position must be to the simulator's state, in degrees.
POSITION_TOLERANCE = 1e-6
GPSD_TIMEOUT = 90.0
# The broadcast address of the loopback network.
LOOPBACK_BROADCAST = "127.255.255.255"


def host_and_port(text):
    host, _, port = text.rpartition(":")
    return host, int(port)


def read_to_end(client):
    """Everything the server sends until it closes the connection."""
    received = bytearray()
    client.settimeout(port_harness.STOP_TIMEOUT)
    while True:
        piece = client.recv(65536)
        if not piece:
            return bytes(received)
        received += piece


def assert_run_of_bursts(test, received, logged):
    """`received` is whole sent bursts, consecutive and byte for byte, from one of them on."""
    first = next((index for index, burst in enumerate(logged) if received.startswith(burst)), None)
    test.assertIsNotNone(first, "the first bytes are not the start of a sent burst: %r" % received[:80])
    test.assertEqual(received, b"".join(logged[first:first + received.count(BURST_END)]))


class NetworkOutputTest(port_harness.WorkspaceTestCase):
    def start(self, *arguments):
        sender = self.workspace.start("--lat", LATITUDE, "--lon", LONGITUDE, *arguments)
        self.addCleanup(sender.stop)
        return sender

    def test_two_tcp_clients_receive_the_same_whole_bursts(self):
        sender = self.start("--no-port", "--tcp", "127.0.0.1:0", "--every", "0.1", "--log")
        address = host_and_port(sender.announced("TCP")["TCP"])
        self.assertEqual(address[0], "127.0.0.1")
        first = connect(address)
        self.addCleanup(first.close)
        second = connect(address)
        self.addCleanup(second.close)
        # The later client has its share of whole bursts; then the stream ends with the command.
        deadline = time.monotonic() + port_harness.START_TIMEOUT
        while time.monotonic() < deadline:
            if second.recv(1 << 20, socket.MSG_PEEK).count(BURST_END) >= WANTED_BURSTS:
                break
            time.sleep(0.05)
        self.assertEqual(sender.stop(), 0, sender.stderr_text())

        streams = [read_to_end(first), read_to_end(second)]
        logged = self.workspace.logged_bursts()
        for received in streams:
            self.assertGreaterEqual(received.count(BURST_END), WANTED_BURSTS)
            assert_run_of_bursts(self, received, logged)
        # The client that came later got the same bursts from its first one on.
        longer, shorter = sorted(streams, key=len, reverse=True)
        self.assertTrue(longer.endswith(shorter))

    def test_gpsd_reading_tcp_reports_a_3d_fix_at_the_simulated_position(self):
        sender = self.start("--no-port", "--tcp", "127.0.0.1:0", "--every", "0.5", "--strict")
        source = sender.announced("TCP")["TCP"]
        gpsd = Gpsd(self.workspace.root, "tcp://" + source)
        self.addCleanup(gpsd.stop)

        fixes = []

        def take(report):
            if is_3d_fix(report):
                fixes.append(report)

        gpsd.watch(take, until=lambda: fixes, timeout=GPSD_TIMEOUT)
        fix = fixes[0] if fixes else None

        self.assertIsNotNone(fix, "gpsd reported no 3D fix")
        self.assertAlmostEqual(fix["lat"], LATITUDE_DEGREES, delta=POSITION_TOLERANCE)
        self.assertAlmostEqual(fix["lon"], LONGITUDE_DEGREES, delta=POSITION_TOLERANCE)
        self.assertEqual(sender.stop(), 0, sender.stderr_text())

    def test_udp_listener_receives_one_datagram_per_burst(self):
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as listener:
            listener.bind(("127.0.0.1", 0))
            destination = "127.0.0.1:%d" % listener.getsockname()[1]
            # Beside the virtual port this time: both receive every burst.
            result = self.workspace.run("--lat", LATITUDE, "--lon", LONGITUDE, "--udp", destination,
                                        "--every", "0.1", "--count", str(WANTED_BURSTS), "--log")
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertIn("UDP: " + destination, result.stdout)
            self.assertIn("Link: ", result.stdout)
            # Loopback datagrams are queued by the time the sender has ended.
            listener.setblocking(False)
            datagrams = []
            while True:
                try:
                    datagrams.append(listener.recv(65536))
                except BlockingIOError:
                    break
        self.assertEqual(datagrams, self.workspace.logged_bursts())
        self.assertEqual(len(datagrams), WANTED_BURSTS)

    def test_udp_broadcast_only_with_the_flag(self):
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as listener:
            listener.bind((LOOPBACK_BROADCAST, 0))
            destination = "%s:%d" % (LOOPBACK_BROADCAST, listener.getsockname()[1])

            refused = self.workspace.run("--no-port", "--udp", destination)
            self.assertEqual(refused.returncode, 2)
            self.assertIn("--udp", refused.stderr)
            self.assertIn("--udp-broadcast", refused.stderr)
            self.assertEqual(len(refused.stderr.strip().splitlines()), 1, refused.stderr)

            sent = self.workspace.run("--no-port", "--udp", destination, "--udp-broadcast")
            self.assertEqual(sent.returncode, 0, sent.stderr)
            self.assertNotIn("Link:", sent.stdout)
            listener.settimeout(port_harness.START_TIMEOUT)
            self.assertTrue(listener.recv(65536).startswith(b"$GPZDA"))

    def test_tcp_port_in_use_fails_with_status_1_and_the_reason(self):
        with socket.socket() as holder:
            holder.bind(("127.0.0.1", 0))
            holder.listen()
            taken = "127.0.0.1:%d" % holder.getsockname()[1]
            result = self.workspace.run("--tcp", taken, "--every", "0.1")
        self.assertEqual(result.returncode, 1)
        self.assertIn(taken, result.stderr)
        self.assertIn("Address already in use", result.stderr)
        # Refused before the port was made: nothing is left in the port directory.
        self.assertEqual(self.workspace.port_files(), [])

    def test_malformed_network_options_exit_2_naming_the_option(self):
        cases = [
            (["--tcp", "port"], "--tcp"),
            (["--tcp", "::1:10110"], "--tcp"),
            (["--udp", "10110"], "--udp"),
            (["--udp", "127.0.0.1:0"], "--udp"),
            (["--udp-broadcast", "--tcp", "0"], "--udp-broadcast"),
            (["--no-port"], "--no-port"),
            (["--no-port", "--tcp", "0", "--share"], "--share"),
        ]
        for arguments, option in cases:
            with self.subTest(arguments=arguments):
                result = self.workspace.run(*arguments)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn(option, result.stderr)
                self.assertEqual(result.stdout, "")


if __name__ == "__main__":
    unittest.main()
