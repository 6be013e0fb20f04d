"""Where the sky library puts the GPS satellites of a real broadcast file, against a reference
computation written here from the user algorithm for Keplerian ephemerides and the WGS84
ellipsoid, sharing nothing with the C++ code."""
import calendar
import math
import os
import subprocess
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
EPHEMERIS = os.path.normpath(os.path.join(HERE, "..", "data", "brdc0010.22n"))

MU = 3.986005e14
OMEGA_E = 7.2921151467e-5
WGS84_A = 6378137.0
WGS84_F = 1.0 / 298.257223563
GPS_EPOCH_UNIX = 315964800
SECONDS_PER_WEEK = 604800.0

ANGLE_TOLERANCE_DEG = 0.01
RANGE_TOLERANCE_M = 1.0


def rinex_number(text):
    text = text.strip().replace("D", "E")
    return float(text) if text else 0.0


def read_gps_records(path):
    """Records as dicts of the elements the algorithm needs, keyed by PRN."""
    with open(path) as f:
        lines = f.read().splitlines()
    leap = None
    i = 0
    while "END OF HEADER" not in lines[i]:
        if "LEAP SECONDS" in lines[i]:
            leap = int(lines[i][:6])
        i += 1
    i += 1
    records = {}
    while i + 8 <= len(lines):
        block = lines[i:i + 8]
        i += 8
        prn = int(block[0][:2])
        values = []
        for line in block[1:]:
            values += [rinex_number(line[3 + 19 * k:3 + 19 * (k + 1)]) for k in range(4)]
        (iode, crs, dn, m0, cuc, e, cus, sqrt_a, toe, cic, omega0, cis, i0, crc, w, omega_dot,
         idot, _codes, week, _flag, _accuracy, health, _tgd, _iodc, _ttm, fit) = values[:26]
        records.setdefault(prn, []).append(dict(
            crs=crs, dn=dn, m0=m0, cuc=cuc, e=e, cus=cus, sqrt_a=sqrt_a, toe=toe, cic=cic,
            omega0=omega0, cis=cis, i0=i0, crc=crc, w=w, omega_dot=omega_dot, idot=idot,
            t_ref=week * SECONDS_PER_WEEK + toe, fit=max(fit, 4.0) * 3600.0))
    return leap, records


def satellite_ecef(r, t):
    """Table 20-IV of the GPS interface document; outside the fit interval without the harmonic
    corrections and the inclination rate (an almanac's elements)."""
    tk = t - r["t_ref"]
    full = abs(tk) <= r["fit"] / 2
    a = r["sqrt_a"] ** 2
    n = math.sqrt(MU / a ** 3) + r["dn"]
    mk = r["m0"] + n * tk
    ek = mk
    for _ in range(50):
        ek = mk + r["e"] * math.sin(ek)
    nu = math.atan2(math.sqrt(1 - r["e"] ** 2) * math.sin(ek), math.cos(ek) - r["e"])
    phi = nu + r["w"]
    du = dr = di = 0.0
    if full:
        du = r["cus"] * math.sin(2 * phi) + r["cuc"] * math.cos(2 * phi)
        dr = r["crs"] * math.sin(2 * phi) + r["crc"] * math.cos(2 * phi)
        di = r["cis"] * math.sin(2 * phi) + r["cic"] * math.cos(2 * phi) + r["idot"] * tk
    u = phi + du
    radius = a * (1 - r["e"] * math.cos(ek)) + dr
    inc = r["i0"] + di
    xp, yp = radius * math.cos(u), radius * math.sin(u)
    om = r["omega0"] + (r["omega_dot"] - OMEGA_E) * tk - OMEGA_E * r["toe"]
    return (xp * math.cos(om) - yp * math.cos(inc) * math.sin(om),
            xp * math.sin(om) + yp * math.cos(inc) * math.cos(om),
            yp * math.sin(inc))


def look(lat_deg, lon_deg, h, sat):
    lat, lon = math.radians(lat_deg), math.radians(lon_deg)
    e2 = WGS84_F * (2 - WGS84_F)
    nrad = WGS84_A / math.sqrt(1 - e2 * math.sin(lat) ** 2)
    x0 = (nrad + h) * math.cos(lat) * math.cos(lon)
    y0 = (nrad + h) * math.cos(lat) * math.sin(lon)
    z0 = (nrad * (1 - e2) + h) * math.sin(lat)
    dx, dy, dz = sat[0] - x0, sat[1] - y0, sat[2] - z0
    east = -math.sin(lon) * dx + math.cos(lon) * dy
    north = -math.sin(lat) * math.cos(lon) * dx - math.sin(lat) * math.sin(lon) * dy + math.cos(lat) * dz
    up = math.cos(lat) * math.cos(lon) * dx + math.cos(lat) * math.sin(lon) * dy + math.sin(lat) * dz
    el = math.degrees(math.atan2(up, math.hypot(east, north)))
    az = math.degrees(math.atan2(east, north)) % 360.0
    return el, az, math.sqrt(dx * dx + dy * dy + dz * dz)


def reference(records, leap, lat, lon, h, unix_ms):
    t = unix_ms / 1000.0 - GPS_EPOCH_UNIX + leap
    result = {}
    for prn, recs in records.items():
        nearest = min(recs, key=lambda r: (abs(t - r["t_ref"]), r["t_ref"] > t))
        result[prn] = look(lat, lon, h, satellite_ecef(nearest, t))
    return result


def unix_ms(text):
    return calendar.timegm(tuple(int(x) for x in text.replace("T", "-").replace(":", "-").split("-")) + (0, 0, 0)) * 1000


# Places (latitude, longitude, height above the ellipsoid) and instants; the last one is a day
# after the file, where every satellite flies on the nearest record as an almanac.
CASES = [
    (48.1172, 11.5167, 545.0, "2022-01-01T00:00:00"),
    (48.1172, 11.5167, 545.0, "2022-01-01T13:37:11"),
    (-33.865, 151.2094, 40.0, "2022-01-01T07:10:00"),
    (64.1466, -21.9426, 10.0, "2022-01-01T22:59:30"),
    (0.0, -179.999, 0.0, "2022-01-01T05:00:00"),
    (-77.85, 166.67, 20.0, "2022-01-01T18:20:45"),
    (35.0, -100.0, 1200.0, "2022-01-02T12:00:00"),
]


class SkyReferenceTest(unittest.TestCase):
    def test_elevation_azimuth_and_range_of_every_satellite_agree_with_the_reference(self):
        self.assertTrue(os.path.exists(EPHEMERIS), EPHEMERIS + " is missing")
        leap, records = read_gps_records(EPHEMERIS)
        self.assertEqual(leap, 18)
        probe = os.path.join(os.environ["NORVGPS_BUILD_DIR"], "tests", "norvgps_sky_probe")
        for lat, lon, h, when in CASES:
            with self.subTest(place=(lat, lon), time=when):
                ms = unix_ms(when)
                out = subprocess.run([probe, EPHEMERIS, repr(lat), repr(lon), repr(h), str(ms)],
                                     check=True, capture_output=True, text=True).stdout
                expected = reference(records, leap, lat, lon, h, ms)
                seen = {}
                for line in out.splitlines():
                    prn, el, az, rng = line.split()
                    seen[int(prn)] = (float(el), float(az), float(rng))
                self.assertEqual(sorted(seen), sorted(expected))
                above = 0
                for prn, (el, az, rng) in seen.items():
                    ref_el, ref_az, ref_rng = expected[prn]
                    self.assertAlmostEqual(el, ref_el, delta=ANGLE_TOLERANCE_DEG, msg=f"G{prn:02d} elevation")
                    daz = (az - ref_az + 180.0) % 360.0 - 180.0
                    self.assertLess(abs(daz), ANGLE_TOLERANCE_DEG, f"G{prn:02d} azimuth {az} vs {ref_az}")
                    self.assertAlmostEqual(rng, ref_rng, delta=RANGE_TOLERANCE_M, msg=f"G{prn:02d} range")
                    above += el > 0
                # A real sky: some satellites above the horizon, ranges of a medium Earth orbit.
                self.assertGreaterEqual(above, 4)
                self.assertTrue(all(19.0e6 < r < 27.0e6 for el, _, r in seen.values() if el > 0))


if __name__ == "__main__":
    unittest.main()
