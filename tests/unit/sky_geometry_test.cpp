// The sky over a receiver: dilutions of precision, the mask, signals, the satellites used, the
// fix as satellites rise and set, and the choice between a record's ephemeris and its almanac.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <set>
#include <vector>

#include "sky/FixedSky.h"
#include "sky/Orbit.h"
#include "sky/Sky.h"
#include "sky/Walker.h"

namespace norvgps::testing {
namespace {

using sky::TOrbitSky;

// An array even for one system, because TOrbitSky takes a list of systems.
constexpr TGnss kGps[] = {TGnss::GPS};
// The order matters to the sorting check below, which compares by enumeration value and expects
// the report to list systems in this order.
constexpr TGnss kAll[] = {TGnss::GPS, TGnss::GLONASS, TGnss::Galileo, TGnss::BeiDou};

// All satellites made here share number 1 and one signal strength; in the dilution cases only
// system, direction and the used flag make a difference.
TSatellite Used(TGnss system, double elevation, double azimuth)
{
    return TSatellite{system, 1, elevation, azimuth, 40.0, true};
}

// A fixed place where only the time varies. The visibility count in the Observe test repeats these
// coordinates and must change with them.
TTruth Munich(TSimMillis time)
{
    TTruth truth;
    truth.Time = time;
    truth.Latitude = 48.1172;
    truth.Longitude = 11.5167;
    truth.Altitude = 545.0;
    return truth;
}

const TSimMillis kSomeDay = InstantOf(TDateTime{2026, 12, 15, 6, 0, 0, 0});

TEST(DilutionTest, HandWorkedGeometries)
{
    // One satellite at the zenith and three 120° apart at elevation e: with s = sin e,
    // G^T G gives east = north = 2 / (3 cos² e), and the up/clock block [[1 + 3s², -(1 + 3s)],
    // [-(1 + 3s), 4]] whose determinant is 3 (1 - s)², so up = 4 / (3 (1 - s)²).
    const auto zenithAndThree = [](double e, std::vector<TSatellite> more = {}) {
        // Four satellites of one system are the minimum for a solution: three coordinates and one
        // receiver clock are unknown. The parameter more appends extra satellites to this solvable
        // base.
        std::vector<TSatellite> satellites = {Used(TGnss::GPS, 90, 0), Used(TGnss::GPS, e, 0), Used(TGnss::GPS, e, 120),
                                              Used(TGnss::GPS, e, 240)};
        satellites.insert(satellites.end(), more.begin(), more.end());
        return satellites;
    };
    const auto expected = [](double e) {
        const double c = std::cos(e * std::numbers::pi / 180.0);
        const double s = std::sin(e * std::numbers::pi / 180.0);
        // East and north variance together. At 30°, c² = 0.75 gives 4 / 2.25 = 1.778, so HDOP is
        // 1.333; s = 0.5 gives a vertical variance of 4 / 0.75 = 5.333 and VDOP 2.309. PDOP is the
        // root of their sum, 2.667.
        const double horizontal = 4.0 / (3.0 * c * c);
        const double vertical = 4.0 / (3.0 * (1.0 - s) * (1.0 - s));
        return sky::TDilution{true, std::sqrt(horizontal + vertical), std::sqrt(horizontal), std::sqrt(vertical)};
    };
    // An empty Expected stands for a geometry without a solution, where Solvable is false and the
    // three figures are zero.
    const struct {
        const char* Name;
        std::vector<TSatellite> Satellites;
        sky::TDilution Expected;
    } cases[] = {
        {"zenith and three on the horizon", zenithAndThree(0), expected(0)},  // 1.633, 1.155, 1.155
        {"zenith and three at 30°", zenithAndThree(30), expected(30)},        // 2.667, 1.333, 2.309
        // A second system's lone satellite only fixes that system's clock.
        {"plus one GLONASS", zenithAndThree(30, {Used(TGnss::GLONASS, 50, 77)}), expected(30)},
        // Not used: left out.
        {"plus one unused", zenithAndThree(30, {TSatellite{TGnss::GPS, 2, 10, 45, 30, false}}), expected(30)},
        {"three", {Used(TGnss::GPS, 90, 0), Used(TGnss::GPS, 30, 0), Used(TGnss::GPS, 30, 120)}, {}},
        // Four at one elevation: the up axis and the clock cannot be told apart.
        {"four on a cone", {Used(TGnss::GPS, 40, 0), Used(TGnss::GPS, 40, 90), Used(TGnss::GPS, 40, 180), Used(TGnss::GPS, 40, 270)}, {}},
        // Four satellites but five unknowns with two clocks.
        {"three GPS and one GLONASS",
         {Used(TGnss::GPS, 90, 0), Used(TGnss::GPS, 30, 0), Used(TGnss::GPS, 30, 120), Used(TGnss::GLONASS, 30, 240)}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const sky::TDilution dilution = sky::DilutionOf(c.Satellites);
        // Checked apart from the figures, so an unsolvable geometry has to be reported as such and
        // not only as zeros.
        EXPECT_EQ(dilution.Solvable, c.Expected.Solvable);
        EXPECT_NEAR(dilution.PDOP, c.Expected.PDOP, 1e-9);
        EXPECT_NEAR(dilution.HDOP, c.Expected.HDOP, 1e-9);
        EXPECT_NEAR(dilution.VDOP, c.Expected.VDOP, 1e-9);
    }
}

TEST(SkyTest, SignalRisesFromTheMaskToTheZenith)
{
    // The scale is tied to the mask: a satellite right at the mask has the lowest signal whatever
    // the mask angle is.
    EXPECT_DOUBLE_EQ(sky::SignalDbHz(5, 5), sky::MaskSnrDbHz);
    EXPECT_DOUBLE_EQ(sky::SignalDbHz(90, 5), sky::ZenithSnrDbHz);
    // With the mask at the zenith the range between the two sines is empty, so plain interpolation
    // would divide zero by zero. The zenith value is expected instead.
    EXPECT_DOUBLE_EQ(sky::SignalDbHz(90, 90), sky::ZenithSnrDbHz);
    // sin 30° = 0.5 halfway from sin 0° to sin 90°.
    EXPECT_DOUBLE_EQ(sky::SignalDbHz(30, 0), 37.5);
    double previous = 0.0;
    for (int elevation = 10; elevation <= 90; elevation += 10) {
        const double snr = sky::SignalDbHz(elevation, 10);
        // Strictly greater at each step of 10°; the first step sits on the mask itself and only
        // has to be above zero.
        EXPECT_GT(snr, previous) << elevation;
        previous = snr;
    }
}

TEST(SkyTest, ObserveShowsWhatIsAboveTheMaskAndUsesTheHighestTwelvePerSystem)
{
    const TOrbitSky orbits = TOrbitSky::Nominal(kAll);
    std::vector<TOrbitSky::TPlaced> placed;
    // Place yields each satellite of the constellation, above the horizon or not, which gives a
    // count to hold against what Observe reports.
    orbits.Place(kSomeDay, placed);
    // 24 slots of GPS, GLONASS and Galileo each, and BeiDou's 24 medium, 3 inclined and 5 stationary.
    ASSERT_EQ(placed.size(), 104u);

    for (double mask : {0.0, 5.0, 20.0}) {
        SCOPED_TRACE(mask);
        TReceiverReport report;
        orbits.Observe(Munich(kSomeDay), mask, report);
        EXPECT_EQ(report.Fix, TFixMode::Fix3D);
        std::size_t visible = 0;
        for (const auto& satellite : placed) {
            // Counts visibility independently of Observe, from the raw positions. The comparison
            // includes the mask angle itself, so a satellite exactly on it is in view.
            visible += sky::LookAngles(48.1172, 11.5167, 545.0, satellite.Position).ElevationDegrees >= mask;
        }
        EXPECT_EQ(report.Satellites.size(), visible);
        // GSV order: the systems as chosen, then by number.
        EXPECT_TRUE(std::is_sorted(report.Satellites.begin(), report.Satellites.end(), [](const TSatellite& a, const TSatellite& b) {
            return std::pair(a.System, a.Number) < std::pair(b.System, b.Number);
        }));
        for (TGnss system : kAll) {
            // Holds pointers into report.Satellites, so the list must not grow or be reordered
            // while they are in use.
            std::vector<const TSatellite*> mine;
            for (const TSatellite& satellite : report.Satellites) {
                EXPECT_GE(satellite.ElevationDegrees, mask);
                // Observe adds no noise of its own: the signal follows from elevation and mask
                // alone.
                EXPECT_DOUBLE_EQ(satellite.SnrDbHz, sky::SignalDbHz(satellite.ElevationDegrees, mask));
                if (satellite.System == system) {
                    mine.push_back(&satellite);
                }
            }
            const std::size_t used = std::count_if(mine.begin(), mine.end(), [](const TSatellite* s) { return s->Used; });
            // With fewer satellites in view than the limit, all of them are used.
            EXPECT_EQ(used, std::min(mine.size(), sky::MaxUsedPerSystem));
            for (const TSatellite* a : mine) {
                for (const TSatellite* b : mine) {
                    // No satellite left out may stand higher than one that is used; equal
                    // elevations are allowed either way.
                    EXPECT_FALSE(a->Used && !b->Used && a->ElevationDegrees < b->ElevationDegrees);
                }
            }
        }
        // Takes the whole list, since DilutionOf skips satellites that are not used. The report
        // must carry the same three figures.
        const sky::TDilution dilution = sky::DilutionOf(report.Satellites);
        EXPECT_DOUBLE_EQ(report.PDOP, dilution.PDOP);
        EXPECT_DOUBLE_EQ(report.HDOP, dilution.HDOP);
        EXPECT_DOUBLE_EQ(report.VDOP, dilution.VDOP);
    }
    // With a zero mask and four systems some system has more than twelve in view.
    TReceiverReport wide;
    // A mask of -90° admits all 104 satellites, even those below the horizon. Each system then has
    // at least 24 to choose from and fills its twelve places, which makes 4 × 12 = 48.
    orbits.Observe(Munich(kSomeDay), -90.0, wide);
    EXPECT_EQ(std::count_if(wide.Satellites.begin(), wide.Satellites.end(), [](const TSatellite& s) { return s.Used; }), 48);
}

TEST(SkyTest, SignalNoiseComesOnlyFromTheGeneratorAndRepeatsWithItsSeed)
{
    const TOrbitSky orbits = TOrbitSky::Nominal(kAll);
    TReceiverReport report;
    orbits.Observe(Munich(kSomeDay), 5.0, report);
    // Adds a satellite without signal, marked by a negative SNR, to see that noise leaves it
    // alone.
    report.Satellites.push_back(TSatellite{TGnss::GPS, 30, 10, 10, -1.0, false});
    const auto signals = [](const TReceiverReport& r) {
        std::vector<double> snr;
        for (const TSatellite& satellite : r.Satellites) {
            snr.push_back(satellite.SnrDbHz);
        }
        return snr;
    };
    TReceiverReport again;
    orbits.Observe(Munich(kSomeDay), 5.0, again);
    again.Satellites.push_back(report.Satellites.back());
    // Two observations with the same inputs agree exactly, so any later difference comes from
    // AddSignalNoise.
    EXPECT_EQ(signals(report), signals(again));
    // Two generators with one seed yield the same sequence. Each call needs its own, because
    // drawing numbers advances the generator.
    std::mt19937_64 first(7);
    std::mt19937_64 second(7);
    // Works on a copy, so report stays as the noise-free reference.
    TReceiverReport noisy = report;
    sky::AddSignalNoise(noisy, first);
    sky::AddSignalNoise(again, second);
    EXPECT_EQ(signals(noisy), signals(again));
    // Guards against noise that does nothing, which would also pass the comparison of equal seeds.
    EXPECT_NE(signals(noisy), signals(report));
    double largest = 0.0;
    for (std::size_t k = 0; k < report.Satellites.size(); ++k) {
        largest = std::max(largest, std::abs(noisy.Satellites[k].SnrDbHz - report.Satellites[k].SnrDbHz));
    }
    // Bounds the largest deviation over all satellites at six times the noise constant.
    EXPECT_LT(largest, 6 * sky::SnrNoiseDbHz);
    // A satellite without signal keeps none.
    EXPECT_EQ(noisy.Satellites.back().SnrDbHz, -1.0);
}

TEST(SkyTest, TheSatelliteSetChangesAsTimePasses)
{
    const TOrbitSky orbits = TOrbitSky::Nominal(kGps);
    // Reduces an observation to the set of visible numbers, so small changes in angle do not count
    // as a difference.
    const auto numbers = [&](TSimMillis time) {
        TReceiverReport report;
        orbits.Observe(Munich(time), 5.0, report);
        std::set<int> set;
        for (const TSatellite& satellite : report.Satellites) {
            set.insert(satellite.Number);
        }
        return set;
    };
    const std::set<int> now = numbers(kSomeDay);
    EXPECT_NE(now, numbers(kSomeDay + 2 * MillisPerHour));
    // A second later the same satellites, slightly moved.
    EXPECT_EQ(now, numbers(kSomeDay + MillisPerSecond));
    // Nominal orbits repeat after half a sidereal day in inertial space, a whole one over the Earth.
    constexpr TSimMillis kSiderealDay = 86164091;
    // After one sidereal day the Earth has turned once and each GPS satellite has gone round
    // twice, so the view from a fixed place is the same again.
    EXPECT_EQ(now, numbers(kSomeDay + kSiderealDay));
}

TEST(SkyTest, NearThePoleWithAHighMaskTheFixIsLostAndRegained)
{
    const TOrbitSky orbits = TOrbitSky::Nominal(kGps);
    TTruth truth = Munich(kSomeDay);
    // GPS orbits inclined at 55° never pass over the pole. At their radius of about 26,560 km a
    // satellite climbs to roughly 45° there, so a 35° mask leaves only a narrow band and often too
    // few satellites.
    truth.Latitude = 89.9;
    std::size_t lost = 0;
    std::size_t regained = 0;
    // Starts as if there had been a fix, so a first minute without one counts as a loss.
    bool fixed = true;
    for (TSimMillis minute = 0; minute < 12 * 60; ++minute) {
        truth.Time = kSomeDay + minute * MillisPerMinute;
        TReceiverReport report;
        orbits.Observe(truth, 35.0, report);
        const auto used = std::count_if(report.Satellites.begin(), report.Satellites.end(), [](const TSatellite& s) { return s.Used; });
        const bool now = report.Fix == TFixMode::Fix3D;
        if (now) {
            // A single system needs at least four satellites, for three coordinates and the clock.
            EXPECT_GE(used, 4);
            EXPECT_GT(report.PDOP, 0.0);
        } else {
            // Without a fix no satellite may stay marked as used and the PDOP must be zero, so
            // nothing of a failed solution shows in the report.
            EXPECT_EQ(used, 0);
            EXPECT_EQ(report.PDOP, 0.0);
        }
        // Counts changes, not minutes: lost grows only when a fix is followed by none, regained
        // only in the opposite case. The line that updates fixed must come after both.
        lost += fixed && !now;
        regained += !fixed && now;
        fixed = now;
    }
    EXPECT_GE(lost, 2u);
    EXPECT_GE(regained, 2u);
    // Over the same hours a low mask keeps the fix.
    for (TSimMillis minute = 0; minute < 12 * 60; minute += 7) {
        truth.Time = kSomeDay + minute * MillisPerMinute;
        TReceiverReport report;
        orbits.Observe(truth, 10.0, report);
        EXPECT_EQ(report.Fix, TFixMode::Fix3D) << minute;
    }
}

TEST(SkyTest, EachRecordHoldsWithinItsFitAndTheNearestIsAnAlmanacBeyond)
{
    sky::TKeplerOrbit early;
    early.Number = 9;
    early.SqrtA = 5153.6;
    early.Eccentricity = 0.01;
    early.Inclination = 0.96;
    early.ReferenceGpsSeconds = 1.3e9;
    early.ReferenceSecondsOfWeek = 0.0;
    // The span covers both sides of the reference time: four hours allow two before and two after,
    // as the cases below show.
    early.FitSeconds = 4 * 3600.0;
    // The harmonic corrections make the two kinds of propagation distinguishable. Cus alone shifts
    // the satellite by up to 1e-5 × 26,560 km, about 266 m.
    early.Crs = 150.0;
    early.Cus = 1e-5;
    sky::TKeplerOrbit late = early;
    late.ReferenceGpsSeconds += 2 * 3600.0;
    // A different anomaly puts the two records on different positions at the same instant, so the
    // choice of record shows in the result.
    late.MeanAnomaly = 0.3;
    sky::TEphemerides ephemerides;
    // Zero leap seconds leave a constant offset between GPS and Unix time, which keeps the
    // conversion below simple.
    ephemerides.LeapSeconds = 0;
    // The later record comes first on purpose, so the choice cannot lean on the order of the
    // input.
    ephemerides.Records = {late, early};
    const TOrbitSky orbits = TOrbitSky::FromEphemerides(ephemerides, kGps);
    const auto at = [&](double gpsSeconds) {
        std::vector<TOrbitSky::TPlaced> placed;
        // GPS seconds back to UTC milliseconds with no leap seconds.
        orbits.Place(static_cast<TSimMillis>(std::llround((gpsSeconds + 315964800.0) * 1000.0)), placed);
        // Two records of one satellite must give one position, not two.
        EXPECT_EQ(placed.size(), 1u);
        return placed.at(0).Position;
    };
    // Equal within a millimetre, far below the effect of the harmonic corrections.
    const auto same = [](const sky::TEcef& a, const sky::TEcef& b) {
        return std::hypot(a.X - b.X, a.Y - b.Y, a.Z - b.Z) < 1e-3;
    };
    const double t0 = early.ReferenceGpsSeconds;
    // The references lie at t0 and t0 + 7200 s, so the choice switches at t0 + 3600 s: 3599 s goes
    // to the first record, 3601 s to the second. The second one's fit ends at t0 + 14400 s; that
    // instant still counts as ephemeris, one second later as almanac.
    const struct {
        const char* Name;
        double Time;
        const sky::TKeplerOrbit& Record;
        sky::TPropagation Propagation;
    } cases[] = {
        {"before the first, within its fit", t0 - 3600.0, early, sky::TPropagation::Ephemeris},
        {"nearer the first", t0 + 3599.0, early, sky::TPropagation::Ephemeris},
        {"nearer the second", t0 + 3601.0, late, sky::TPropagation::Ephemeris},
        {"after the second, within its fit", t0 + 4 * 3600.0, late, sky::TPropagation::Ephemeris},
        {"after the second, beyond its fit", t0 + 4 * 3600.0 + 1.0, late, sky::TPropagation::Almanac},
        {"a day before the first", t0 - 86400.0, early, sky::TPropagation::Almanac},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_TRUE(same(at(c.Time), sky::PositionAt(c.Record, c.Time, c.Propagation)));
        // The harmonic corrections weigh some hundred metres: the other way would not match.
        const auto other = c.Propagation == sky::TPropagation::Almanac ? sky::TPropagation::Ephemeris : sky::TPropagation::Almanac;
        // Also proves that the case can tell the two propagations apart; without it a match could
        // mean that both give the same place.
        EXPECT_FALSE(same(at(c.Time), sky::PositionAt(c.Record, c.Time, other)));
    }
}

TEST(OrbitTest, ABeiDouGeostationarySatelliteStaysOverOnePlace)
{
    // An equatorial geostationary orbit in BeiDou's broadcast frame, tilted by 5° about its x axis,
    // with the node at the Earth-fixed -x axis at the reference time.
    constexpr double kEarthRotation = 7.292115e-5;
    sky::TKeplerOrbit geo;
    geo.System = TGnss::BeiDou;
    geo.Number = 3;
    geo.Geostationary = true;
    geo.SqrtA = std::sqrt(42164169.0);
    geo.Inclination = 5.0 * std::numbers::pi / 180.0;
    geo.ReferenceGpsSeconds = 1.3e9;
    geo.ReferenceSecondsOfWeek = 3600.0;
    // The broadcast node is referred to the start of the week, so propagation subtracts the
    // Earth's rotation up to the reference time. Adding 7.292115e-5 × 3600 = 0.2625 rad here
    // cancels that and leaves the node at π.
    geo.NodeLongitude = std::numbers::pi + kEarthRotation * geo.ReferenceSecondsOfWeek;
    geo.MeanAnomaly = 1.0;
    // The mean motion of that radius is the Earth's rotation within 2e-10 rad/s.
    geo.MeanMotionDifference = kEarthRotation - std::sqrt(3.986004418e14 / std::pow(42164169.0, 3));
    const sky::TEcef start = sky::PositionAt(geo, geo.ReferenceGpsSeconds, sky::TPropagation::Ephemeris);
    EXPECT_NEAR(std::hypot(start.X, start.Y), 42164169.0, 1.0);
    // An orbit in step with the Earth stays within a metre of its first position, whether a
    // quarter turn or half a turn has passed.
    for (double hours : {1.0, 6.0, 12.0}) {
        SCOPED_TRACE(hours);
        const sky::TEcef later = sky::PositionAt(geo, geo.ReferenceGpsSeconds + hours * 3600.0, sky::TPropagation::Ephemeris);
        EXPECT_NEAR(later.Z, 0.0, 1.0);
        EXPECT_NEAR(std::hypot(later.X - start.X, later.Y - start.Y), 0.0, 1.0);
    }
    // The same elements of a satellite that is not geostationary are read in the usual frame:
    // inclined and moving.
    geo.Geostationary = false;
    const sky::TEcef medium = sky::PositionAt(geo, geo.ReferenceGpsSeconds + 6 * 3600.0, sky::TPropagation::Ephemeris);
    // Read as an ordinary orbit, the 5° tilt is real and carries the satellite up to 42,164 km ×
    // sin 5°, about 3,670 km, off the equatorial plane. At six hours it must be more than 1,000 km
    // away from it.
    EXPECT_GT(std::abs(medium.Z), 1e6);
}

TEST(OrbitTest, NominalOrbitsFlyAtTheirRadiusAndInclination)
{
    // Both ends are included: from(6, 8) gives 6, 7 and 8.
    const auto from = [](int first, int last) {
        std::vector<int> numbers;
        for (int number = first; number <= last; ++number) {
            numbers.push_back(number);
        }
        return numbers;
    };
    // The radius of an orbit that turns with the Earth.
    constexpr double kGeosynchronous = 42'164'173.0;
    const struct {
        const char* Name;
        TGnss System;
        std::vector<int> Numbers;
        double Radius;
        // The geosynchronous rows allow a metre because their expected radius is a rounded figure;
        // the others must match to a millimetre.
        double RadiusTolerance;
        double Inclination;
        // Zero skips the check, since an orbit in the equatorial plane has no meaningful node.
        std::size_t Planes;  // distinct nodes, for inclined orbits
    } cases[] = {
        {"GPS", TGnss::GPS, from(1, 24), 26'559'700.0, 1e-3, 55.0, 6},
        {"GLONASS", TGnss::GLONASS, from(1, 24), 25'508'200.0, 1e-3, 64.8, 3},
        {"Galileo", TGnss::Galileo, from(1, 24), 29'599'800.0, 1e-3, 56.0, 3},
        {"BeiDou medium", TGnss::BeiDou, from(9, 32), 27'906'100.0, 1e-3, 55.0, 3},
        {"BeiDou inclined geosynchronous", TGnss::BeiDou, from(6, 8), kGeosynchronous, 1.0, 55.0, 3},
        {"BeiDou geostationary", TGnss::BeiDou, from(1, 5), kGeosynchronous, 1.0, 0.0, 0},
    };
    // One multiset for each system, indexed by its enumeration value. The three BeiDou rows merge
    // into one, and a multiset would also reveal a number that occurs twice.
    std::array<std::multiset<int>, 4> expectedNumbers;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        expectedNumbers[static_cast<std::size_t>(c.System)].insert(c.Numbers.begin(), c.Numbers.end());
        std::set<long> nodes;
        std::size_t found = 0;
        for (const sky::TKeplerOrbit& orbit : sky::WalkerConstellation(c.System)) {
            // WalkerConstellation returns the whole system, so satellites that belong to another
            // row are passed over.
            if (std::find(c.Numbers.begin(), c.Numbers.end(), orbit.Number) == c.Numbers.end()) {
                continue;
            }
            ++found;
            // Rounding to a millionth of a radian makes the satellites of one plane fall on the
            // same key, so the set's size is the number of planes.
            nodes.insert(std::lround(orbit.NodeLongitude * 1e6));
            // Over a day, a whole orbit of each, the highest latitude reached is the inclination.
            double highest = 0.0;
            // A satellite's highest point can fall between two samples, but near the peak the
            // latitude changes so slowly that two minutes cost far less than the 0.2° allowed.
            for (int minute = 0; minute < 24 * 60; minute += 2) {
                const sky::TEcef p = sky::PositionAt(orbit, 1.3e9 + minute * 60.0, sky::TPropagation::Ephemeris);
                const double radius = std::hypot(p.X, p.Y, p.Z);
                EXPECT_NEAR(radius, c.Radius, c.RadiusTolerance);
                highest = std::max(highest, std::asin(p.Z / radius) * 180.0 / std::numbers::pi);
            }
            EXPECT_NEAR(highest, c.Inclination, 0.2) << orbit.Number;
        }
        EXPECT_EQ(found, c.Numbers.size());
        if (c.Planes > 0) {
            EXPECT_EQ(nodes.size(), c.Planes);
        }
    }
    // Each system has those satellites and no other, each once.
    for (TGnss system : kAll) {
        std::multiset<int> numbers;
        for (const sky::TKeplerOrbit& orbit : sky::WalkerConstellation(system)) {
            numbers.insert(orbit.Number);
        }
        // Catches satellites that no row names, which the loop above would pass over in silence.
        EXPECT_EQ(numbers, expectedNumbers[static_cast<std::size_t>(system)]) << static_cast<int>(system);
    }
}

TEST(OrbitTest, NominalGpsSlotsAreTheBaselineConstellationAtItsEpoch)
{
    // Right ascension of the plane's node and argument of latitude of each slot, A1-A4 to F1-F4
    // (PRN 1-24), at 1993-07-01T00:00:00 UTC.
    const struct {
        double Node;
        double Latitude;
    } slots[] = {
        {272.847, 268.126}, {272.847, 161.786}, {272.847, 11.676}, {272.847, 41.806},
        {332.847, 80.956},  {332.847, 173.336}, {332.847, 309.976}, {332.847, 204.376},
        {32.847, 111.876},  {32.847, 11.796},   {32.847, 339.666},  {32.847, 241.556},
        {92.847, 135.226},  {92.847, 265.446},  {92.847, 35.156},   {92.847, 167.356},
        {152.847, 197.046}, {152.847, 302.596}, {152.847, 66.066},  {152.847, 333.686},
        {212.847, 238.886}, {212.847, 345.226}, {212.847, 105.206}, {212.847, 135.346},
    };
    // Greenwich mean sidereal time then: 18h 36m 13.27s; GPS time ran 9 s ahead of UTC.
    constexpr double kSiderealDegrees = (18.0 + 36.0 / 60.0 + 13.27 / 3600.0) * 15.0;
    constexpr double kEarthRotation = 7.2921151467e-5;
    constexpr double kStep = 10.0;
    const double epoch = sky::GpsSecondsOf(InstantOf(TDateTime{1993, 7, 1, 0, 0, 0, 0}), 9);
    // Brings an angle into 0 to 360°; std::fmod keeps the sign of its argument, hence the
    // correction for negative values.
    const auto degrees = [](double radians) {
        const double d = std::fmod(radians * 180.0 / std::numbers::pi, 360.0);
        return d < 0.0 ? d + 360.0 : d;
    };
    // Compares around the circle, so 359.999° and 0.001° are 0.002° apart.
    const auto near = [](double a, double b) { return std::abs(std::remainder(a - b, 360.0)) < 0.01; };
    const std::vector<sky::TKeplerOrbit> orbits = sky::WalkerConstellation(TGnss::GPS);
    for (const sky::TKeplerOrbit& orbit : orbits) {
        SCOPED_TRACE(orbit.Number);
        ASSERT_GE(orbit.Number, 1);
        ASSERT_LE(orbit.Number, 24);
        // The two assertions above keep this index within the table.
        const auto& slot = slots[orbit.Number - 1];
        // Two points of the orbit in the Earth-fixed frame of the epoch span its plane.
        const sky::TEcef p = sky::PositionAt(orbit, epoch, sky::TPropagation::Ephemeris);
        const sky::TEcef later = sky::PositionAt(orbit, epoch + kStep, sky::TPropagation::Ephemeris);
        // The Earth-fixed frame turns during the ten seconds between the points. Rotating the
        // later one forward by that angle brings both into the frame of the epoch; without it the
        // cross product would give the wrong plane.
        const double turn = kEarthRotation * kStep;
        const double qx = later.X * std::cos(turn) - later.Y * std::sin(turn);
        const double qy = later.X * std::sin(turn) + later.Y * std::cos(turn);
        // h is the cross product of the earlier and the later position, so it stands perpendicular
        // to the orbital plane and points along the direction of motion's rotation.
        const double hx = p.Y * later.Z - p.Z * qy;
        const double hy = p.Z * qx - p.X * later.Z;
        const double hz = p.X * qy - p.Y * qx;
        const double h = std::hypot(hx, hy, hz);
        // The inclination is the angle between h and the Earth's axis.
        EXPECT_NEAR(std::acos(hz / h) * 180.0 / std::numbers::pi, 55.0, 1e-6);
        // The ascending node lies along z × h; the argument of latitude is counted from it about h.
        const double nx = -hy;
        const double ny = hx;
        const double nodeLongitude = std::atan2(ny, nx);
        const double along = nx * p.X + ny * p.Y;
        // The part of the position a quarter turn ahead of the node. Both this and along carry the
        // length of the node vector as a factor, which atan2 cancels.
        const double across = ((ny * p.Z) * hx + (-nx * p.Z) * hy + (nx * p.Y - ny * p.X) * hz) / h;
        // The sum may pass 360°: 353.792 + 279.055 = 632.847, which near treats as 272.847.
        EXPECT_TRUE(near(degrees(nodeLongitude) + kSiderealDegrees, slot.Node)) << degrees(nodeLongitude) + kSiderealDegrees;
        EXPECT_TRUE(near(degrees(std::atan2(across, along)), slot.Latitude)) << degrees(std::atan2(across, along));
    }
    // Together with the distinct numbers checked in the test above, the full count means each slot
    // has been compared.
    EXPECT_EQ(orbits.size(), std::size(slots));
}

// Direction of look angles as a unit vector (east, north, up).
std::array<double, 3> DirectionOf(const sky::TLookAngles& angles)
{
    const double e = angles.ElevationDegrees * std::numbers::pi / 180.0;
    const double a = angles.AzimuthDegrees * std::numbers::pi / 180.0;
    // Azimuth runs clockwise from north, so the sine gives the east part and the cosine the north
    // part.
    return {std::cos(e) * std::sin(a), std::cos(e) * std::cos(a), std::sin(e)};
}

TEST(ConstellationTest, SatellitesOfDifferentSystemsKeepApartInTheSky)
{
    // Every 5 minutes of a day, at places spread over the Earth: at most two pairs of satellites
    // of different systems in view within 1° of each other.
    const struct {
        const char* Name;
        double Latitude;
        double Longitude;
    } places[] = {
        {"Munich", 48.1, 11.5}, {"Beijing", 39.9, 116.4}, {"Sydney", -33.9, 151.2},
        {"Quito", -0.2, -78.5}, {"Anchorage", 61.2, -149.9}, {"Cape Town", -33.9, 18.4},
    };
    const TOrbitSky sky = TOrbitSky::Nominal(kAll);
    // For unit vectors a dot product above cos 1° means less than 1° apart, which spares an arc
    // cosine for each pair.
    const double closest = std::cos(1.0 * std::numbers::pi / 180.0);
    const TSimMillis start = InstantOf(TDateTime{2024, 5, 1, 12, 0, 0, 0});
    std::vector<TOrbitSky::TPlaced> placed;
    for (const auto& place : places) {
        SCOPED_TRACE(place.Name);
        std::size_t worst = 0;
        TSimMillis worstAt = start;
        // Gives 288 instants for each place.
        for (TSimMillis t = start; t < start + MillisPerDay; t += 5 * MillisPerMinute) {
            sky.Place(t, placed);
            std::vector<std::pair<TGnss, std::array<double, 3>>> inView;
            for (const TOrbitSky::TPlaced& satellite : placed) {
                const sky::TLookAngles angles = sky::LookAngles(place.Latitude, place.Longitude, 0.0, satellite.Position);
                if (angles.ElevationDegrees >= sky::DefaultMaskDegrees) {
                    inView.emplace_back(satellite.System, DirectionOf(angles));
                }
            }
            std::size_t close = 0;
            for (std::size_t i = 0; i < inView.size(); ++i) {
                // Starting after i counts each pair once and never compares a satellite with
                // itself.
                for (std::size_t j = i + 1; j < inView.size(); ++j) {
                    const auto& [a, u] = inView[i];
                    const auto& [b, v] = inView[j];
                    // Close pairs within one system do not count; only different systems are meant
                    // to keep apart.
                    close += a != b && u[0] * v[0] + u[1] * v[1] + u[2] * v[2] > closest ? 1 : 0;
                }
            }
            // Remembers the worst instant, so a place fails at most once and the message says when
            // it happened.
            if (close > worst) {
                worst = close;
                worstAt = t;
            }
        }
        EXPECT_LE(worst, 2u) << "at minute " << (worstAt - start) / MillisPerMinute;
    }
}

TEST(ConstellationTest, BeiDouGeosynchronousSatellitesHoldTheirPlaces)
{
    const std::vector<sky::TKeplerOrbit> orbits = sky::WalkerConstellation(TGnss::BeiDou);
    // Returns a copy of the orbit. The search result is dereferenced without a check, so the
    // number must exist in the constellation.
    const auto orbitOf = [&](int number) {
        return *std::find_if(orbits.begin(), orbits.end(), [&](const sky::TKeplerOrbit& o) { return o.Number == number; });
    };
    const TSimMillis start = InstantOf(TDateTime{2024, 5, 1, 12, 0, 0, 0});
    // Converts a minute after the start into GPS time with the 18 leap seconds that apply in 2024.
    const auto at = [&](const sky::TKeplerOrbit& orbit, int minute) {
        return sky::PositionAt(orbit, sky::GpsSecondsOf(start + minute * MillisPerMinute, 18), sky::TPropagation::Ephemeris);
    };
    // Geostationary: seen from Beijing, where a point fixed over the equator at its longitude is.
    const struct {
        int Number;
        double Longitude;
    } stationary[] = {{1, 140.0}, {2, 80.0}, {3, 110.5}, {4, 160.0}, {5, 58.75}};
    const double radius = sky::GeosynchronousSemiMajorAxis(TGnss::BeiDou);
    EXPECT_NEAR(radius, 42'164'170.0, 10.0);
    for (const auto& s : stationary) {
        SCOPED_TRACE(s.Number);
        const double longitude = s.Longitude * std::numbers::pi / 180.0;
        // The ideal view: look angles to a motionless point above the equator at the listed
        // longitude, against which the propagated orbit is held.
        const sky::TLookAngles over = sky::LookAngles(
            39.9, 116.4, 50.0, sky::TEcef{radius * std::cos(longitude), radius * std::sin(longitude), 0.0});
        // Covers the whole day including its last instant, so slow drift would show as well as a
        // daily swing.
        for (int minute = 0; minute <= 24 * 60; minute += 30) {
            const sky::TLookAngles seen = sky::LookAngles(39.9, 116.4, 50.0, at(orbitOf(s.Number), minute));
            EXPECT_NEAR(seen.ElevationDegrees, over.ElevationDegrees, 0.05) << minute;
            EXPECT_NEAR(seen.AzimuthDegrees, over.AzimuthDegrees, 0.05) << minute;
        }
    }
    // Inclined: each figure of eight crosses the equator at 118°E, twice a day.
    for (int number : {6, 7, 8}) {
        SCOPED_TRACE(number);
        const sky::TKeplerOrbit orbit = orbitOf(number);
        int crossings = 0;
        sky::TEcef before = at(orbit, 0);
        for (int minute = 1; minute < 24 * 60; ++minute) {
            const sky::TEcef after = at(orbit, minute);
            // A change of sign in Z between two minutes marks a crossing, northward or southward.
            if ((before.Z < 0.0) != (after.Z < 0.0)) {
                ++crossings;
                // The longitude is read at the first sample after the crossing, up to a minute
                // late; the half degree of tolerance covers the movement in that time.
                EXPECT_NEAR(std::atan2(after.Y, after.X) * 180.0 / std::numbers::pi, 118.0, 0.5) << minute;
            }
            before = after;
        }
        // Makes sure the longitude check has run at all, since an orbit that never crossed would
        // otherwise pass.
        EXPECT_GE(crossings, 2);
    }
}

TEST(SkyTest, TheFixedSkyIsTheSimulatorsTable)
{
    // The dilutions are handed in, not computed from the satellites. These values fit together:
    // 1.5² + 2.0² = 2.5².
    const TReceiverReport report = sky::FixedSkyReport(Munich(kSomeDay), 2.5, 1.5, 2.0);
    ASSERT_EQ(report.Satellites.size(), 11u);
    std::vector<int> used;
    for (const TSatellite& satellite : report.Satellites) {
        if (satellite.Used) {
            used.push_back(satellite.Number);
        }
    }
    // Order counts: the used satellites come in the order of the table, not sorted by number.
    EXPECT_EQ(used, (std::vector<int>{13, 1, 16, 24}));
    EXPECT_EQ(report.Fix, TFixMode::Fix3D);
    EXPECT_DOUBLE_EQ(report.PDOP, 2.5);
}

} // namespace
} // namespace norvgps::testing
