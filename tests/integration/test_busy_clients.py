"""norvgps send while its control clients are busy: a run that ends under a flood of requests, and a
stop signal in the middle of one, end cleanly and take the control socket with them."""
import os
import signal
import socket
import threading
import time
import unittest

from cli_support import CliTestCase
from harness import START_TIMEOUT, STOP_TIMEOUT
from test_control import STATE, ControlTestCase, RawClient

# Each scenario is run this often: the fault it guards against shows only when the timing is right.
RUNS = 5
FLOOD_CLIENTS = 4
# Lines nested as deep as a line of the channel allows, and a little less.
NESTED = "[" * 30000 + "]" * 30000
NESTED_OBJECT = '{"cmd":"fault","kind":' + "[" * 20000 + "]" * 20000 + "}"
FLOOD_LINES = ['{"cmd":"get"}', "not json at all", '{"cmd":"fly"}', NESTED, NESTED_OBJECT, '{"cmd":"get"']


class Flood:
    """Clients that write requests as fast as the channel takes them and read whatever comes back,
    until the channel goes."""

    def __init__(self, path, clients=FLOOD_CLIENTS):
        self.stopped = threading.Event()
        self.sockets = []
        for _ in range(clients):
            sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            sock.connect(path)
            self.sockets.append(sock)
        self.threads = [threading.Thread(target=self._write, args=(sock,), daemon=True) for sock in self.sockets]
        self.threads += [threading.Thread(target=self._read, args=(sock,), daemon=True) for sock in self.sockets]
        for thread in self.threads:
            thread.start()

    def _write(self, sock):
        payload = ("\n".join(FLOOD_LINES) + "\n").encode()
        try:
            while not self.stopped.is_set():
                sock.sendall(payload)
        except OSError:
            pass  # the channel has gone

    def _read(self, sock):
        try:
            while not self.stopped.is_set() and sock.recv(65536):
                pass
        except OSError:
            pass

    def close(self):
        self.stopped.set()
        for sock in self.sockets:
            try:
                sock.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
        for thread in self.threads:
            thread.join(timeout=STOP_TIMEOUT)
        for sock in self.sockets:
            sock.close()


class BusyShutdownTest(ControlTestCase):
    def flooded(self, header):
        flood = Flood(header["Control"])
        self.addCleanup(flood.close)
        time.sleep(0.3)  # the flood is in full swing
        return flood

    def test_a_route_that_ends_the_run_under_a_flood_ends_it_cleanly(self):
        for run in range(RUNS):
            with self.subTest(run=run):
                process, header = self.start_controlled()
                flood = self.flooded(header)
                closer = RawClient(path=header["Control"])
                self.addCleanup(closer.close)
                # A route of one point plays its point once and ends the run.
                closer.send_line('{"cmd":"route","content":"lat,lon\\n1,2\\n"}\n')
                status, _, err = self.finish(process)
                flood.close()
                self.assertEqual(status, 0, err)
                self.assertFalse(os.path.lexists(header["Control"]), "the control socket is left behind")

    def test_a_stop_signal_during_a_flood_ends_the_run_cleanly(self):
        for run in range(RUNS):
            for stop in (signal.SIGTERM, signal.SIGINT):
                with self.subTest(run=run, signal=stop.name):
                    process, header = self.start_controlled()
                    flood = self.flooded(header)
                    process.send_signal(stop)
                    status, _, err = self.finish(process)
                    flood.close()
                    self.assertEqual(status, 0, err)
                    self.assertFalse(os.path.lexists(header["Control"]), "the control socket is left behind")


if __name__ == "__main__":
    unittest.main()
