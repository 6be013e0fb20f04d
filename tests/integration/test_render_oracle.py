"""norvgps render against a reference renderer written from the sentence rules alone.

The reference below knows nothing of the C++ code: it turns one state and one clock into the burst
text with exact arithmetic (fractions and decimals), emulating the 64-bit-significand extended
precision where the rules ask for it. A fixed random seed drives a few hundred states and clocks
through both, and a table pins the edge cases that are easy to get wrong.
"""
import concurrent.futures
import datetime
import math
import os
import random
import subprocess
import unittest
from decimal import ROUND_HALF_EVEN, Context, Decimal
from fractions import Fraction

from cli_support import norvgps_binary

# ---------------------------------------------------------------------------------------------
# Binary floating point, exactly.

DOUBLE = dict(bits=53, emin=-1022, emax=1023)
EXTENDED = dict(bits=64, emin=-16382, emax=16383)


def round_binary(value, bits, emin, emax):
    """The float nearest to the exact `value` with a `bits`-bit significand, ties to even;
    subnormal below 2**emin, infinite from 2**(emax+1) on. Answers a Fraction or +-inf."""
    if value == 0:
        return Fraction(0)
    magnitude = abs(value)
    exponent = magnitude.numerator.bit_length() - magnitude.denominator.bit_length()
    if Fraction(2) ** exponent > magnitude:
        exponent -= 1
    quantum = Fraction(2) ** (max(exponent, emin) - bits + 1)
    rounded = round(magnitude / quantum) * quantum  # round() of a Fraction goes to even on a tie
    if rounded >= Fraction(2) ** (emax + 1):
        return math.inf if value > 0 else -math.inf
    return rounded if value > 0 else -rounded


def to_double(value):
    rounded = round_binary(value, **DOUBLE)
    return rounded if isinstance(rounded, float) else float(rounded)


def extended(value):
    return round_binary(value, **EXTENDED)


# The speed factor as the extended-precision value nearest 0.5397.
SPEED_FACTOR = extended(Fraction("0.5397"))


def kmh_to_knots(kmh):
    return to_double(extended(Fraction(kmh) * SPEED_FACTOR))


def knots_to_kmh(knots):
    if math.isinf(knots):
        return knots
    return to_double(extended(Fraction(knots) / SPEED_FACTOR))


# ---------------------------------------------------------------------------------------------
# Number text: general format at 15 significant digits, "." as the separator.

ROUND_18 = Context(prec=18, rounding=ROUND_HALF_EVEN)
SIGNIFICANT = 15
PLAIN_EXPONENTS = range(-3, 16)


def number_text(x):
    # 1. zero of either sign
    if x == 0:
        return "0"
    # 2. infinities and NaN
    if math.isnan(x):
        return "NAN"
    if math.isinf(x):
        return "-INF" if x < 0 else "INF"
    # 3. 18 significant digits, then 15 with a 16th digit of 5 or more rounding up
    sign, digit_tuple, exponent = ROUND_18.plus(abs(Decimal(x))).as_tuple()
    digits = "".join(map(str, digit_tuple))
    power = exponent + len(digits)  # magnitude = 0.digits x 10**power
    if len(digits) > SIGNIFICANT:
        raise_up = digits[SIGNIFICANT] >= "5"
        digits = digits[:SIGNIFICANT]
        if raise_up:
            digits = str(int(digits) + 1)
            if len(digits) > SIGNIFICANT:
                digits, power = "1", power + 1
    digits = digits.rstrip("0")
    n = len(digits)
    # 4. plain notation
    if power in PLAIN_EXPONENTS:
        if power <= 0:
            text = "0." + "0" * -power + digits
        else:
            text = digits[:power].ljust(power, "0") + ("." + digits[power:] if n > power else "")
    # 5. exponent notation
    else:
        text = digits[0] + ("." + digits[1:] if n > 1 else "") + "E" + str(power - 1)
    # 6. the sign
    return "-" + text if x < 0 else text


# ---------------------------------------------------------------------------------------------
# Number text of the standard form (--strict): the exact value to a tenth, ties to even, a course
# first brought into [0, 360) (360.0 after rounding is 0.0); the field stays empty when the value is
# not finite or has more whole digits than the field allows; the km/h field only beside a speed.

STRICT_WHOLE_DIGITS = {"speed": 4, "kmh": 5, "heading": 3, "mag_heading": 3, "mag_variation": 3, "altitude": 5,
                       "geo_height": 4, "hdop": 2, "pdop": 2, "vdop": 2}
COURSES = ("heading", "mag_heading")
TENTHS = Context(prec=1000)


def strict_text(x, name):
    if not math.isfinite(x):
        return ""
    if name in COURSES:
        x = math.fmod(x, 360.0)
        if x < 0:
            x += 360.0
    text = str(TENTHS.quantize(Decimal(x), Decimal("0.1")))
    if text == "-0.0" or (name in COURSES and text == "360.0"):
        text = "0.0"
    whole = len(text.lstrip("-").split(".")[0])
    return text if whole <= STRICT_WHOLE_DIGITS[name] else ""


# ---------------------------------------------------------------------------------------------
# Fields and sentences.

def pad_left(text, width, fill="0"):
    return text.rjust(width, fill)[:width]


def fraction_of_minute(seconds):
    """Seconds / 60 * 10000 in extended precision, rounded to an integer with ties to even."""
    return round(extended(extended(Fraction(seconds) / 60) * 10000))


def position_field(degree, minute, seconds, degree_width):
    return (pad_left(str(degree), degree_width) + pad_left(str(minute), 2) + "."
            + pad_left(str(fraction_of_minute(seconds)), 4))


def time_field(clock):
    return (pad_left(str(clock.hour), 2) + pad_left(str(clock.minute), 2) + pad_left(str(clock.second), 2)
            + "." + pad_left(str(clock.microsecond // 1000), 3))


def short_year(year):
    text = str(year)
    return int(text[-2:]) if len(text) > 2 else year


def date_field(clock):
    return pad_left(str(clock.day), 2) + pad_left(str(clock.month), 2) + pad_left(str(short_year(clock.year)), 2)


def checksum(body):
    total = 0
    for byte in body[1:].encode("ascii"):
        total ^= byte
    return "%02X" % total


GSV = ["$GPGSV,3,1,11,13,75,063,30,01,45,071,28,16,18,048,33,04,43,224,",
       "$GPGSV,3,2,11,24,43,287,40,27,45,181,,02,28,071,,20,11,125,",
       "$GPGSV,3,3,11,08,16,196,50,10,10,300,,06,09,351,"]

# Each sentence's fields after its identifier; a name is looked up in the fields of the burst,
# anything in quotes is written as it stands.
LAYOUTS = {
    "ZDA": ["time", "date", '"00"', '"00"'],
    "ZDA strict": ["time", "day", "month", "year", '"00"', '"00"'],
    "GGA": ["time", "lat", "lat_letter", "lon", "lon_letter", '"1"', '"4"', "hdop", "altitude", '"M"',
            "geo_height", '"M"', '""', '""'],
    "GLL": ["lat", "lat_letter", "lon", "lon_letter", "time", '"A"', '"A"'],
    "VTG": ["heading", '"T"', "mag_heading", '"M"', "speed", '"N"', "kmh", '"K"', '"A"'],
    "RMC": ["time", '"A"', "lat", "lat_letter", "lon", "lon_letter", "speed", "heading", "date",
            "mag_variation", "declination", '"A"'],
    "GSA": ['"A"', '"3"', '"13"', '"01"', '"16"', '""', '"24"'] + ['""'] * 7 + ["pdop", "hdop", "vdop"],
}
BURST_ORDER = ["ZDA", "GGA", "GLL", "VTG", "RMC", "GSA", "GSV"]
NUMBERS = ["heading", "altitude", "mag_heading", "mag_variation", "pdop", "hdop", "vdop", "geo_height"]


def sentence(identifier, layout, fields):
    body = "$GP" + identifier + "".join(
        "," + (item[1:-1] if item.startswith('"') else fields[item]) for item in layout)
    return body + "*" + checksum(body)


def reference_burst(state, clock):
    """The burst text for `state` (a State) at `clock` (a datetime)."""
    if state.speed_kmh is not None:
        speed = kmh_to_knots(float(state.speed_kmh))
    else:
        speed = float(state.speed_knots) if state.speed_knots is not None else 0.0
    fields = {
        "time": time_field(clock), "date": date_field(clock),
        "day": pad_left(str(clock.day), 2), "month": pad_left(str(clock.month), 2),
        "year": pad_left(str(clock.year), 4),
        "lat": position_field(state.lat[0], state.lat[1], state.lat[2], 2), "lat_letter": state.lat[3],
        "lon": position_field(state.lon[0], state.lon[1], state.lon[2], 3), "lon_letter": state.lon[3],
        "declination": state.declination,
        "speed": number_text(speed), "kmh": number_text(knots_to_kmh(speed)),
    }
    fields.update((name, number_text(getattr(state, name))) for name in NUMBERS)
    if state.strict:
        fields.update((name, strict_text(getattr(state, name), name)) for name in NUMBERS)
        fields["speed"] = strict_text(speed, "speed")
        fields["kmh"] = strict_text(knots_to_kmh(speed), "kmh") if fields["speed"] else ""
    lines = []
    for identifier in BURST_ORDER:
        if identifier not in state.sentences:
            continue
        if identifier == "GSV":
            lines += [text + "*" + checksum(text) for text in GSV]
        else:
            layout = LAYOUTS[identifier + " strict" if state.strict and identifier == "ZDA" else identifier]
            lines.append(sentence(identifier, layout, fields))
    if not state.strict:
        lines.append("")
    return "".join(line + "\r\n" for line in lines).encode("ascii")


# ---------------------------------------------------------------------------------------------
# States: each value kept as the text given to norvgps, read by the reference as a correctly
# rounded double.

class State:
    def __init__(self, lat=("0", "0", "0", "N"), lon=("0", "0", "0", "E"), speed_kmh=None, speed_knots=None,
                 declination="E", sentences=None, strict=False, **numbers):
        self.lat_text, self.lon_text = lat, lon
        self.lat = (int(lat[0]), int(lat[1]), float(lat[2]), lat[3])
        self.lon = (int(lon[0]), int(lon[1]), float(lon[2]), lon[3])
        self.speed_kmh, self.speed_knots = speed_kmh, speed_knots
        self.declination = declination
        self.sentences = sentences if sentences is not None else BURST_ORDER
        self.strict = strict
        self.number_texts = numbers
        for name in NUMBERS:
            setattr(self, name, float(numbers.get(name, "0")))

    def arguments(self):
        args = ["--lat", ":".join(self.lat_text[:3]) + self.lat_text[3],
                "--lon", ":".join(self.lon_text[:3]) + self.lon_text[3], "--declination", self.declination]
        if self.speed_kmh is not None:
            args += ["--speed-kmh", self.speed_kmh]
        if self.speed_knots is not None:
            args += ["--speed-knots", self.speed_knots]
        for name, text in self.number_texts.items():
            args += ["--" + name.replace("_", "-"), text]
        if self.sentences is not BURST_ORDER:
            args += ["--sentences", ",".join(self.sentences)]
        if self.strict:
            args.append("--strict")
        return args

    def __repr__(self):
        return " ".join(self.arguments())


def clock_argument(clock):
    return "%04d-%02d-%02dT%02d:%02d:%02d.%03d" % (clock.year, clock.month, clock.day, clock.hour, clock.minute,
                                                  clock.second, clock.microsecond // 1000)


def double_rounding_value(rng):
    """A double whose exact digits 16 to 18 are 499 followed by 5 or more: rounded to 18 digits first,
    its 15th digit goes up, where one rounding to 15 digits would leave it."""
    while True:
        x = rng.random() * 10 ** rng.randrange(-6, 18)
        digits = Decimal(x).as_tuple().digits
        if len(digits) > 18 and digits[15:18] == (4, 9, 9) and digits[18] >= 5:
            return x


def random_number(rng):
    """A number text of some magnitude and form that norvgps reads."""
    kind = rng.randrange(9)
    sign = "-" if rng.random() < 0.3 else ""
    if kind == 0:
        return sign + str(rng.randrange(0, 1000))
    if kind == 1:
        return sign + "%d.%0*d" % (rng.randrange(1000), rng.randrange(1, 5), rng.randrange(10000))
    if kind == 2:  # any double, any exponent
        return repr(math.ldexp(rng.random() + 0.5, rng.randrange(-1074, 1024)) * (-1 if sign else 1))
    if kind == 3:
        return sign + repr(double_rounding_value(rng))
    if kind == 4:  # many significant digits, more than a double holds
        return sign + "%d.%d" % (rng.randrange(10 ** 12), rng.randrange(10 ** 20))
    if kind == 5:  # about the switch between plain and exponent notation
        return sign + rng.choice(["9.9999999999999949e-5", "9.99999999999999e-5", "0.0001", "0.000099999999999999995",
                                  "999999999999999.4", "999999999999999.5", "1e15", "1e16", "123456789012345.6"])
    if kind == 6:
        return sign + repr(rng.random() * 10 ** rng.randrange(-6, 18))
    if kind == 7:  # a sixteenth more than a large whole number: exact ties at 18 digits
        return sign + str(2 ** 48 + rng.randrange(2 ** 48) + rng.randrange(16) / 16)
    return sign + repr(rng.randrange(1, 1000) / rng.choice([3, 7, 9, 11, 60, 3600]))


def random_seconds(rng):
    kind = rng.randrange(7)
    if kind == 0:  # an odd multiple of 0.003: half a ten-thousandth of a minute, as typed
        return "%.3f" % (0.003 * rng.randrange(1, 19667, 2))
    if kind == 5:  # 0.375 + 0.75 j: the extended quotient is an exact half
        return "%.3f" % (0.375 + 0.75 * rng.randrange(79))
    if kind == 6:  # more decimals than a double holds
        return "%d.%020d" % (rng.randrange(59), rng.randrange(10 ** 20))
    if kind == 1:  # the double next to such a value, on either side
        value = 0.003 * rng.randrange(1, 19667, 2)
        return repr(math.nextafter(value, rng.choice([0.0, 60.0])))
    if kind == 2:
        return repr(rng.uniform(0, 59))
    if kind == 3:
        return str(rng.randrange(60))
    return rng.choice(["59", "58.99999999999999", "0.0", "0.00000001", "30.003", "29.997", "0.003", "58.997"])


def random_clock(rng):
    year = rng.choice([1999, 2000, 2004, 2099, 2100, 2010, 1970, 9999, 1, 99, 100, 1000, rng.randrange(1, 10000)])
    start = datetime.datetime(year, 1, 1)
    days = 366 if year % 4 == 0 and (year % 100 != 0 or year % 400 == 0) else 365
    day = rng.choice([0, days - 1, 58, 59, rng.randrange(days)])  # first and last day, about February 29
    clock = start + datetime.timedelta(days=day)
    if rng.random() < 0.3:
        return clock.replace(hour=rng.choice([0, 23]), minute=rng.choice([0, 59]), second=rng.choice([0, 59]),
                             microsecond=1000 * rng.choice([0, 999]))
    return clock.replace(hour=rng.randrange(24), minute=rng.randrange(60), second=rng.randrange(60),
                         microsecond=1000 * rng.randrange(1000))


# What the command line accepts beyond the component's own checks: speeds from 0 to the speed of
# light, dilutions from 0, and no angle beyond 90 or 180 degrees as a whole.
SPEED_OF_LIGHT_KMH = 1079252848.8
NON_NEGATIVE = ["pdop", "hdop", "vdop"]


def random_magnitude(rng, limit=math.inf):
    """A random_number without its sign, at most `limit`."""
    while True:
        text = random_number(rng).lstrip("-")
        if float(text) <= limit:
            return text


def random_angle(rng, degrees, width):
    degree = rng.randrange(degrees + 1)
    if degree == degrees:
        return "%0*d" % (width, degree), "00", rng.choice(["0", "00", "0.0"])
    return "%0*d" % (width, degree), "%02d" % rng.randrange(60), random_seconds(rng)


def random_state(rng):
    lat = (*random_angle(rng, 90, 1), rng.choice("NS"))
    lon = (*random_angle(rng, 180, 3), rng.choice("EW"))
    numbers = {name: random_magnitude(rng) if name in NON_NEGATIVE else random_number(rng)
               for name in NUMBERS if rng.random() < 0.8}
    numbers["heading"] = rng.choice([str(rng.randrange(360)), repr(rng.uniform(0, 359)), "359", "0"])
    speed = {}
    roll = rng.random()
    if roll < 0.4:
        speed["speed_kmh"] = rng.choice([str(rng.randrange(1000)), "%.1f" % rng.uniform(0, 300),
                                         random_magnitude(rng, SPEED_OF_LIGHT_KMH)])
    elif roll < 0.8:
        speed["speed_knots"] = random_magnitude(rng, SPEED_OF_LIGHT_KMH / 1.852)
    sentences = None
    if rng.random() < 0.25:
        sentences = rng.sample(BURST_ORDER, rng.randrange(1, len(BURST_ORDER) + 1))
    return State(lat=lat, lon=lon, declination=rng.choice("EW"), sentences=sentences, strict=rng.random() < 0.2,
                 **speed, **numbers)


# ---------------------------------------------------------------------------------------------

SEED = 20041223
RANDOM_CASES = 300

CLOCK = datetime.datetime(2004, 3, 23, 12, 35, 19)

# Edge cases: (what it shows, state, clock).
EDGE_CASES = [
    ("seconds of an exact half ten-thousandth go to the even neighbour: 62.5, 187.5",
     State(lat=("1", "2", "0.375", "N"), lon=("3", "4", "1.125", "E")), CLOCK),
    ("9812.5 goes down to even, a typed 0.003 is not quite a half",
     State(lat=("1", "2", "58.875", "N"), lon=("3", "4", "0.003", "E")), CLOCK),
    ("seconds 30.003 and 29.997 around a half", State(lat=("0", "0", "30.003", "N"), lon=("0", "0", "29.997", "W")),
     CLOCK),
    ("seconds 58.997 and 59", State(lat=("89", "59", "58.997", "S"), lon=("179", "59", "59", "W")), CLOCK),
    ("speed typed in km/h shows the typed number again",
     State(speed_kmh="100", heading="84", altitude="545"), CLOCK),
    ("a km/h value whose knots need the extended factor", State(speed_kmh="0.1", heading="0.1"), CLOCK),
    ("rounded to extended, then to double: visible in the knots",
     State(speed_kmh="1.3145515929186002", sentences=["VTG"]), CLOCK),
    ("rounded to extended, then to double: visible in the knots, other way",
     State(speed_kmh="413.25594835457383", sentences=["RMC"]), CLOCK),
    ("rounded to extended, then to double: visible in the km/h", State(speed_knots="19308", sentences=["VTG"]),
     CLOCK),
    ("rounded to extended, then to double: km/h from fractional knots",
     State(speed_knots="366.4922796993919", sentences=["VTG"]), CLOCK),
    ("the fastest speed the command line takes", State(speed_kmh="1079252848.8", sentences=["VTG", "RMC"]), CLOCK),
    ("the smallest subnormal speed", State(speed_knots="5e-324", sentences=["VTG"]), CLOCK),
    ("plain notation down to 0.0001 and from 1E15 the exponent",
     State(altitude="0.0001", geo_height="-0.00001", hdop="999999999999999.5", pdop="123456789012345",
           vdop="1234567890123456"), CLOCK),
    ("thirds and negative zero", State(mag_heading="0.3333333333333333", mag_variation="-0",
                                      altitude="0.6666666666666666"), CLOCK),
    ("18 digits first, then 15: a 16th digit raised to 5", State(altitude="0.1234567890123454999",
                                                                geo_height="1.00000000000000049999"), CLOCK),
    ("18 digits first, then 15, on doubles as typed",
     State(altitude="453338.2262047595", geo_height="-0.7531806745187275", hdop="79758978600.72995",
           pdop="0.0007739828916173135", vdop="1606776290.672225"), CLOCK),
    ("a tie at the 18th digit", State(altitude="281474976710656.0625", geo_height="562949953421311.9375"), CLOCK),
    ("the year 2000 and the last day of a leap year",
     State(), datetime.datetime(2000, 12, 31, 0, 0, 0)),
    ("February 29 just before midnight", State(strict=True), datetime.datetime(2004, 2, 29, 23, 59, 59, 999000)),
    ("year 1999 in both forms", State(sentences=["ZDA", "RMC"]), datetime.datetime(1999, 12, 31, 23, 59, 59, 1000)),
    ("year 1999 strict", State(sentences=["ZDA", "RMC"], strict=True), datetime.datetime(1999, 12, 31, 9, 5, 3, 42000)),
    ("years of one and three digits", State(sentences=["ZDA", "RMC"]), datetime.datetime(5, 6, 7, 1, 2, 3)),
    ("year 100", State(sentences=["ZDA"], strict=True), datetime.datetime(100, 6, 7, 1, 2, 3)),
    ("a subset keeps the burst order", State(sentences=["GSV", "RMC", "ZDA"]), CLOCK),
    ("only GSV, strict", State(sentences=["GSV"], strict=True), CLOCK),
    ("strict tenths: ties to even, exact values, negative zero",
     State(speed_knots="0.25", heading="0.05", mag_heading="-0.01", mag_variation="-0.04", altitude="-0.05",
           geo_height="0.35", hdop="0.15", pdop="0.45", vdop="99.94", strict=True), CLOCK),
    ("strict widest values that fit and the first that do not",
     State(speed_knots="9999.94", mag_heading="1e300", mag_variation="-999.94", altitude="100000",
           geo_height="-9999.96", hdop="99.95", pdop="99.9", vdop="1e20", strict=True), CLOCK),
    ("strict long decimals", State(speed_kmh="100.123456789", heading="358.96", mag_heading="359.96",
                                   mag_variation="1.23456789012345", altitude="545.678901234", strict=True), CLOCK),
]


class RenderOracleTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.binary = norvgps_binary()

    def render(self, state, clock, locale="C"):
        env = dict(os.environ, LC_ALL=locale, LANG=locale)
        result = subprocess.run([self.binary, "render", *state.arguments(), "--time", clock_argument(clock)],
                                env=env, capture_output=True, timeout=60)
        return result.returncode, result.stderr, result.stdout

    def compare(self, cases, locale="C"):
        """Renders every (label, state, clock) two at a time and checks each against the reference."""
        with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
            results = list(pool.map(lambda case: self.render(case[1], case[2], locale), cases))
        for (label, state, clock), (status, stderr, stdout) in zip(cases, results):
            with self.subTest(label, state=repr(state), time=clock_argument(clock)):
                self.assertEqual((status, stderr), (0, b""))
                self.assertEqual(stdout.decode("ascii").split("\r\n"),
                                 reference_burst(state, clock).decode("ascii").split("\r\n"))

    def test_the_edge_cases(self):
        self.compare(EDGE_CASES)

    def test_random_states_and_clocks(self):
        rng = random.Random(SEED)
        self.compare([("random %d" % i, random_state(rng), random_clock(rng)) for i in range(RANDOM_CASES)])

    def test_values_the_sentences_cannot_show_are_refused_before_rendering(self):
        # km/h beyond the largest double would show INF; negative dilutions and speeds mean nothing.
        for state in (State(speed_knots="1.7976931348623157e308"), State(speed_kmh="-0.5"), State(pdop="-99.9"),
                      State(lat=("90", "59", "58.997", "S"))):
            with self.subTest(state=repr(state)):
                status, stderr, stdout = self.render(state, CLOCK)
                self.assertEqual((status, stdout), (2, b""))
                self.assertTrue(stderr.startswith(b"norvgps: --"), stderr)

    def test_a_comma_locale_gives_the_same_bytes(self):
        rng = random.Random(SEED + 1)
        self.compare([("random %d" % i, random_state(rng), random_clock(rng)) for i in range(30)],
                     locale="de_DE.UTF-8")


class ReferenceTest(unittest.TestCase):
    """The reference itself reproduces the published examples, so a shared mistake cannot hide."""

    def test_number_texts(self):
        for value, text in [(0.0001, "0.0001"), (0.00015, "0.00015"), (0.00001, "1E-5"),
                            (123456789012345.0, "123456789012345"), (1234567890123456.0, "1.23456789012346E15"),
                            (1e15, "1E15"), (999999999999999.5, "1E15"), (1 / 3, "0.333333333333333"),
                            (2 / 3, "0.666666666666667"), (-0.0, "0"), (53.97, "53.97"), (84.0, "84"),
                            (math.inf, "INF"), (-math.inf, "-INF"), (math.nan, "NAN")]:
            with self.subTest(value=value):
                self.assertEqual(number_text(value), text)

    def test_conversions_and_fractions(self):
        self.assertEqual(number_text(kmh_to_knots(100.0)), "53.97")
        self.assertEqual(number_text(knots_to_kmh(kmh_to_knots(100.0))), "100")
        self.assertEqual(number_text(knots_to_kmh(10.0)), "18.5288123031314")
        for seconds, text in [(0, "0000"), (1, "0167"), (2, "0333"), (3, "0500"), (30, "5000"), (58, "9667"),
                              (59, "9833")]:
            with self.subTest(seconds=seconds):
                self.assertEqual(pad_left(str(fraction_of_minute(float(seconds))), 4), text)

    def test_the_sydney_example(self):
        state = State(lat=("33", "51", "54", "S"), lon=("151", "12", "35", "W"), speed_knots="10", heading="359",
                      mag_heading="346.5", mag_variation="12.5", declination="W", hdop="1.5", pdop="2.25",
                      vdop="1.75", altitude="-12", geo_height="34.2")
        burst = reference_burst(state, datetime.datetime(2010, 1, 1, 9, 5, 3, 42000)).decode("ascii")
        self.assertEqual(burst.split("\r\n")[:6], [
            "$GPZDA,090503.042,010110,00,00*5E",
            "$GPGGA,090503.042,3351.9000,S,15112.5833,W,1,4,1.5,-12,M,34.2,M,,*69",
            "$GPGLL,3351.9000,S,15112.5833,W,090503.042,A,A*59",
            "$GPVTG,359,T,346.5,M,10,N,18.5288123031314,K,A*23",
            "$GPRMC,090503.042,A,3351.9000,S,15112.5833,W,10,359,010110,12.5,W,A*1E",
            "$GPGSA,A,3,13,01,16,,24,,,,,,,,2.25,1.5,1.75*32"])

    def test_the_munich_example(self):
        burst = reference_burst(State(lat=("48", "7", "2", "N"), lon=("11", "31", "0", "E"), speed_kmh="100",
                                      heading="84", altitude="545"), CLOCK).decode("ascii").split("\r\n")
        self.assertEqual(burst[:6], [
            "$GPZDA,123519.000,230304,00,00*5D",
            "$GPGGA,123519.000,4807.0333,N,01131.0000,E,1,4,0,545,M,0,M,,*45",
            "$GPGLL,4807.0333,N,01131.0000,E,123519.000,A,A*5E",
            "$GPVTG,84,T,0,M,53.97,N,100,K,A*08",
            "$GPRMC,123519.000,A,4807.0333,N,01131.0000,E,53.97,84,230304,0,E,A*30",
            "$GPGSA,A,3,13,01,16,,24,,,,,,,,0,0,0*2E"])
        self.assertEqual([line[-3:] for line in burst[6:9]], ["*74", "*76", "*46"])
        self.assertEqual(burst[9:], ["", ""])


if __name__ == "__main__":
    unittest.main()
