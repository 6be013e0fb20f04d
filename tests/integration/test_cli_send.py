"""norvgps send on a real virtual port: a timed stream, stopping by signal, refusals, the log, the map."""
import os
import re
import shutil
import signal
import unittest

from cli_support import CliTestCase, split_bursts


def zda_seconds(burst):
    """Seconds of the day in a burst's $GPZDA time field."""
    time_field = burst[0].split(",")[1]
    return int(time_field[0:2]) * 3600 + int(time_field[2:4]) * 60 + float(time_field[4:])


class SendTest(CliTestCase):
    def test_bursts_that_end_in_ubx_or_are_split_are_each_counted_once(self):
        # A UBX burst ends in a checksum byte, not a line end; a split burst goes out in pieces.
        split = ["--fault", "split,duration=10,rate=1,delay=0.02"]
        for extra in (["--protocol", "ubx"], ["--protocol", "both"] + split, split):
            with self.subTest(extra=extra):
                process, port = self.start_send("--nmea", "4.11", "--every", "0.1", "--count", "4", "--wait-reader",
                                                *extra)
                self.read_port(port["Link"])
                status, out, err = self.finish(process)
                self.assertEqual(status, 0, err)
                self.assertIn(b"Sent 4 bursts.\n", out)

    def test_five_bursts_every_fifth_of_a_second_reach_a_reader_with_rising_times(self):
        process, port = self.start_send("--every", "0.2", "--count", "5", "--wait-reader",
                                        "--lat", "48:07:02N", "--lon", "011:31:00E", "--heading", "84")
        self.assertEqual(port["Port"], "COM5")
        self.assertEqual(port["Link"], os.path.join(self.port_directory, "COM5"))
        self.assertEqual(os.path.realpath(port["Link"]), port["Device"])
        data = self.read_port(port["Link"])
        status, out, err = self.finish(process)
        self.assertEqual((status, err), (0, b""))
        self.assertTrue(out.endswith(b"Sent 5 bursts.\n"), out)

        bursts = split_bursts(data)
        self.assertEqual(len(bursts), 5, data)
        times = [zda_seconds(burst) for burst in bursts]
        self.assertEqual(times, sorted(set(times)), "times must rise")
        # Each burst is what render gives for its own clock reading, byte for byte.
        for burst in bursts:
            day_month_year = burst[0].split(",")[2]
            time_field = burst[0].split(",")[1]
            when = "20%s-%s-%sT%s:%s:%s" % (day_month_year[4:6], day_month_year[2:4], day_month_year[0:2],
                                            time_field[0:2], time_field[2:4], time_field[4:10])
            rendered = self.run_cli("render", "--lat", "48:07:02N", "--lon", "011:31:00E", "--heading", "84",
                                    "--time", when).stdout
            self.assertEqual("\r\n".join(burst).encode() + b"\r\n\r\n", rendered)
        self.assertEqual(self.port_files(), [], "the port and its link are removed")

    def test_a_stop_signal_closes_the_stream_and_removes_the_link(self):
        for stop in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=stop.name):
                process, port = self.start_send("--every", "0.2")
                self.assertTrue(os.path.islink(port["Link"]))
                process.send_signal(stop)
                status, out, err = self.finish(process)
                self.assertEqual((status, err), (0, b""))
                self.assertRegex(out.decode(), r"Sent \d+ bursts?(: .*)?\.\n$")
                self.assertFalse(os.path.lexists(port["Link"]))
                self.assertEqual(self.port_files(), [])

    def test_another_virtual_port_is_refused_with_its_text_and_status_1(self):
        holder, held = self.start_send("--port", "COM6", "--every", "1")
        result = self.run_cli("send", "--every", "0.2", "--count", "2")
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr.decode(),
                         "norvgps: COM6-COM5 Before changing the port you must close any application which use it.\n")
        self.assertEqual(result.stdout, b"")
        self.assertFalse(os.path.lexists(os.path.join(self.port_directory, "COM5")))
        self.assertTrue(os.path.islink(held["Link"]), "the other port is left alone")

    def test_a_port_that_cannot_be_made_exits_1_with_the_reason(self):
        with open(self.port_directory, "w") as blocker:
            blocker.write("not a directory")
        result = self.run_cli("send")
        self.assertEqual(result.returncode, 1)
        self.assertRegex(result.stderr.decode(), r"^norvgps: Cannot create virtual port COM5: .+\n$")
        self.assertEqual(result.stdout, b"")

    def test_log_appends_each_burst_to_nmea_log_beside_the_executable(self):
        bin_dir = os.path.join(self.work, "bin")
        os.mkdir(bin_dir)
        binary = shutil.copy(self.binary, os.path.join(bin_dir, "norvgps"))
        result = self.run_cli("send", "--log", "--every", "0.1", "--count", "3", "--sentences", "GGA", binary=binary)
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        with open(os.path.join(bin_dir, "NMEA.log"), "rb") as log:
            records = log.read()
        self.assertEqual(records.count(b"$GPGGA,"), 3, records)
        self.assertEqual(len(re.findall(rb"[^\r\n]+ \$GPGGA,[^\r]*\r\n\r\n\r\n", records)), 3, records)

    def test_move_advances_the_position_along_the_heading_between_bursts(self):
        # 3600 knots for a fifth of a second: 370.4 m, 0.199641 minutes of longitude on the WGS84 equator.
        process, port = self.start_send("--move", "--speed-knots", "3600", "--heading", "90", "--every", "0.2",
                                        "--count", "4", "--wait-reader", "--sentences", "ZDA,GLL")
        bursts = split_bursts(self.read_port(port["Link"]))
        self.assertEqual(self.finish(process)[0], 0)
        self.assertEqual(len(bursts), 4)
        minutes = []
        for burst in bursts:
            fields = burst[1].split(",")
            self.assertEqual(fields[1:3], ["0000.0000", "N"])
            self.assertEqual(fields[4], "E")
            minutes.append(float(fields[3][3:]))
        self.assertEqual(minutes[0], 0.0)
        self.assertEqual(minutes, sorted(set(minutes)))
        for value in minutes:
            slots = value / 0.199641
            self.assertAlmostEqual(slots, round(slots), delta=0.002, msg=minutes)

    def test_ports_lists_a_running_virtual_port_with_its_link_and_device(self):
        process, port = self.start_send("--port", "COM8", "--every", "1")
        result = self.run_cli("ports")
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        lines = result.stdout.decode().splitlines()
        self.assertEqual(lines[0].split(), ["Device", "name", "Port", "name", "Link", "Device"])
        self.assertIn(["\\Device\\VSerial0", "COM8", port["Link"], port["Device"]], [line.split() for line in lines])


if __name__ == "__main__":
    unittest.main()
