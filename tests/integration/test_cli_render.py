"""norvgps render byte for byte, and bad input refused with its message before anything is sent."""
import os
import unittest

from cli_support import CliTestCase

GSV = (b"$GPGSV,3,1,11,13,75,063,30,01,45,071,28,16,18,048,33,04,43,224,*74\r\n"
       b"$GPGSV,3,2,11,24,43,287,40,27,45,181,,02,28,071,,20,11,125,*76\r\n"
       b"$GPGSV,3,3,11,08,16,196,50,10,10,300,,06,09,351,*46\r\n")

MUNICH = ["--lat", "48:07:02N", "--lon", "011:31:00E", "--speed-kmh", "100", "--heading", "84", "--altitude", "545"]
SYDNEY_WEST = ["--lat", "33:51:54S", "--lon", "151:12:35W", "--speed-knots", "10", "--heading", "359",
               "--mag-heading", "346.5", "--mag-variation", "12.5", "--declination", "W", "--hdop", "1.5",
               "--pdop", "2.25", "--vdop", "1.75", "--altitude", "-12", "--geo-height", "34.2"]


class RenderTest(CliTestCase):
    def render(self, *args, env=None):
        result = self.run_cli("render", *args, env=env)
        self.assertEqual(result.stderr, b"")
        self.assertEqual(result.returncode, 0)
        return result.stdout

    def test_the_two_worked_examples_byte_for_byte(self):
        cases = [
            (MUNICH + ["--time", "2004-03-23T12:35:19.000"],
             b"$GPZDA,123519.000,230304,00,00*5D\r\n"
             b"$GPGGA,123519.000,4807.0333,N,01131.0000,E,1,4,0,545,M,0,M,,*45\r\n"
             b"$GPGLL,4807.0333,N,01131.0000,E,123519.000,A,A*5E\r\n"
             b"$GPVTG,84,T,0,M,53.97,N,100,K,A*08\r\n"
             b"$GPRMC,123519.000,A,4807.0333,N,01131.0000,E,53.97,84,230304,0,E,A*30\r\n"
             b"$GPGSA,A,3,13,01,16,,24,,,,,,,,0,0,0*2E\r\n" + GSV + b"\r\n"),
            (SYDNEY_WEST + ["--time", "2010-01-01T09:05:03.042"],
             b"$GPZDA,090503.042,010110,00,00*5E\r\n"
             b"$GPGGA,090503.042,3351.9000,S,15112.5833,W,1,4,1.5,-12,M,34.2,M,,*69\r\n"
             b"$GPGLL,3351.9000,S,15112.5833,W,090503.042,A,A*59\r\n"
             b"$GPVTG,359,T,346.5,M,10,N,18.5288123031314,K,A*23\r\n"
             b"$GPRMC,090503.042,A,3351.9000,S,15112.5833,W,10,359,010110,12.5,W,A*1E\r\n"
             b"$GPGSA,A,3,13,01,16,,24,,,,,,,,2.25,1.5,1.75*32\r\n" + GSV + b"\r\n"),
        ]
        for args, expected in cases:
            with self.subTest(time=args[-1]):
                self.assertEqual(self.render(*args), expected)

    def test_a_comma_locale_changes_neither_reading_nor_writing(self):
        env = dict(self.env, LC_ALL="de_DE.UTF-8", LANG="de_DE.UTF-8")
        german = self.render(*MUNICH, "--time", "2004-03-23T12:35:19.000", env=env)
        self.assertEqual(german, self.render(*MUNICH, "--time", "2004-03-23T12:35:19.000"))
        fractional = self.render("--heading", "84.5", "--speed-knots", "1.25", "--sentences", "VTG",
                                 "--time", "2004-03-23T12:35:19.000", env=env)
        self.assertTrue(fractional.startswith(b"$GPVTG,84.5,T,0,M,1.25,N,"), fractional)
        refused = self.run_cli("render", "--heading", "84,5", env=env)
        self.assertEqual(refused.returncode, 2)
        self.assertIn(b"--heading", refused.stderr)

    def test_strict_with_a_fixed_utc_time_gives_the_standard_zda_tenths_and_no_empty_line(self):
        burst = self.render(*MUNICH, "--strict", "--sentences", "ZDA,RMC", "--time", "2004-03-23T12:35:19.000")
        self.assertEqual(burst,
                         b"$GPZDA,123519.000,23,03,2004,00,00*5F\r\n"
                         b"$GPRMC,123519.000,A,4807.0333,N,01131.0000,E,54.0,84.0,230304,0.0,E,A*09\r\n")


# Arguments after "send --every 0.2", and the one line each must give.
BAD_INPUT = [
    (["--lat", "91:00:00N"], "Latitude Degree must be between 0 and 90."),
    (["--lat", "48:60:00N"], "Latitude Minute must be between 0 and 59."),
    (["--lon", "011:31:60E"], "Longitude Second must be between 0 and 59."),
    (["--lon", "181:00:00W"], "Longitude Degree must be between 0 and 180."),
    (["--heading", "360"], "Heading must be between 0 and 359."),
    (["--lat", "48:07N"], '--lat: "48:07N" is not D:M:S followed by N or S, or decimal degrees'),
    (["--lon", "011:31:00"], '--lon: "011:31:00" is not D:M:S followed by E or W, or decimal degrees'),
    (["--speed-kmh", "1,5"], '--speed-kmh: "1,5" is not a number (with "." as the decimal separator)'),
    (["--declination", "X"], '--declination: "X" is not E or W'),
    (["--sentences", "GGA,FOO"], '--sentences: "GGA,FOO" is not a comma-separated list of ZDA, GGA, GLL, VTG, RMC, GSA, GSV, GNS, GST, GBS'),
    (["--fix", "rtk-fixed"], "--fix rtk-fixed needs an NMEA profile (--nmea 2.3|4.11) or --sky orbits"),
    (["--strict", "--sentences", "GGA,GST"], "--sentences GST needs an NMEA profile (--nmea 2.3|4.11) or --sky orbits"),
    (["--bogus"], "unknown option --bogus for send (see --help)"),
    (["--every", "0.01"], "--every must be between 0.1 and 3600."),
    (["--port", "COM10"], '--port: "COM10" is not one of COM5, COM6, COM7, COM8, COM9'),
    (["--move", "--every", "1"], "--every is given twice"),
    (["--altitude"], "--altitude needs a value: M"),
    (["--udp", "localhost"], '--udp: "localhost" is not HOST:PORT: the port is missing'),
    (["--udp", "10110"], '--udp: "10110" is not HOST:PORT: the host is missing'),
    (["--speed-kmh", "-5"], '--speed-kmh: "-5" is negative: a speed over ground is 0 or more'),
    (["--speed-knots", "-5"], '--speed-knots: "-5" is negative: a speed over ground is 0 or more'),
    (["--hdop", "-1"], '--hdop: "-1" is negative: a dilution of precision is 0 or more'),
    (["--lat", "90:59:59N"], '--lat: "90:59:59N" is beyond 90 degrees: a latitude is at most 90:00:00'),
    (["--speed-knots", "1e308", "--move"],
     '--speed-knots: "1e308" is faster than light: a speed is at most 582472762.49736 knots'),
    (["--lat", "\x1b]0;owned\x07N"], '--lat: "\\x1B]0;owned\\x07N" is not D:M:S followed by N or S, or decimal degrees'),
    (["--altitude", "7" * 300 + "x"], '--altitude: "' + "7" * 200 + '\u2026" is not a number (with "." as the decimal separator)'),
    (["--lat", "--help"], "--lat needs a value: D:M:S{N|S}|DEG"),
    (["--bogus", "--help"], "unknown option --bogus for send (see --help)"),
]


class BadInputTest(CliTestCase):
    def test_each_bad_input_gives_its_message_and_status_2_with_no_port_made(self):
        for args, message in BAD_INPUT:
            with self.subTest(args=args):
                result = self.run_cli("send", "--every", "0.2", *args)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stderr.decode("utf-8"), "norvgps: " + message + "\n")
                self.assertEqual(result.stdout, b"")
                self.assertEqual(self.port_files(), [])

    def test_render_refuses_the_same_way(self):
        result = self.run_cli("render", "--lat", "91:00:00N")
        self.assertEqual((result.returncode, result.stdout), (2, b""))
        self.assertEqual(result.stderr, b"norvgps: Latitude Degree must be between 0 and 90.\n")
        result = self.run_cli("send", "--count", "3")
        self.assertEqual((result.returncode, result.stderr), (2, b"norvgps: --count needs --every\n"))
        self.assertEqual(self.port_files(), [])

    def test_the_time_of_a_day_that_does_not_exist_names_the_date(self):
        result = self.run_cli("render", "--time", "2024-02-30T00:00:00.000")
        self.assertEqual((result.returncode, result.stdout), (2, b""))
        self.assertEqual(result.stderr, b'norvgps: --time: "2024-02-30T00:00:00.000": the date 2024-02-30 does not exist\n')

    def test_help_and_version_in_each_of_their_forms(self):
        for form in (["--help"], ["-h"], ["help"], ["send", "--help"], ["render", "--heading", "400", "-h"]):
            with self.subTest(form=form):
                result = self.run_cli(*form)
                self.assertEqual((result.returncode, result.stderr), (0, b""))
                self.assertIn(b"norvgps send", result.stdout)
        for form in (["--version"], ["-V"]):
            with self.subTest(form=form):
                result = self.run_cli(*form)
                self.assertEqual((result.returncode, result.stderr), (0, b""))
                self.assertRegex(result.stdout.decode(), r"^norvgps \d+\.\d+(\.\d+)*\n$")
        # A help request cannot rescue a line that is not a command line.
        result = self.run_cli("bogus", "--help")
        self.assertEqual((result.returncode, result.stdout), (2, b""))
        self.assertEqual(result.stderr, b'norvgps: unknown command "bogus" (see --help)\n')

    def test_help_documents_every_option_and_exits_0(self):
        result = self.run_cli("--help")
        self.assertEqual(result.returncode, 0)
        for option in ["--lat", "--lon", "--heading", "--speed-kmh", "--speed-knots", "--altitude", "--mag-heading",
                       "--mag-variation", "--declination", "--pdop", "--hdop", "--vdop", "--geo-height", "--sentences",
                       "--strict", "--time", "--port", "--every", "--count", "--move", "--log", "--share"]:
            self.assertIn(option.encode(), result.stdout)


if __name__ == "__main__":
    unittest.main()
