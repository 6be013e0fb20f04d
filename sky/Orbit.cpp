// The user algorithm for Keplerian broadcast ephemerides (GPS interface document, table 20-IV;
// Galileo and BeiDou broadcast the same elements with their own constants).
#include "sky/Orbit.h"

#include <array>
#include <cmath>
#include <numbers>

#include "units/Angles.h"

namespace norvgps::sky {
namespace {

struct TSystemConstants {
    double GravitationalParameter;  // m^3/s^2
    double EarthRotation;           // rad/s
};

// Indexed by TGnss.
constexpr std::array<TSystemConstants, 4> kConstants = {{
    {3.986005e14, 7.2921151467e-5},    // GPS (WGS 84)
    {3.9860044e14, 7.292115e-5},       // GLONASS (PZ-90)
    {3.986004418e14, 7.2921151467e-5}, // Galileo (GTRF)
    {3.986004418e14, 7.292115e-5},     // BeiDou (CGCS2000)
}};

// The UNIX time of the GPS epoch, 1980-01-06T00:00:00 UTC.
constexpr double kGpsEpochUnixSeconds = 315964800.0;
// BeiDou time began at GPS week 1356, 14 s after it (GPS - UTC was 14 s on 2006-01-01).
constexpr int kBeiDouWeekOffset = 1356;
constexpr double kBeiDouTimeBehindGps = 14.0;

// Kepler's equation converges to well below a millimetre along the orbit within these steps.
constexpr int kKeplerIterations = 10;
constexpr double kKeplerTolerance = 1e-13;

// BeiDou geostationary satellites: PRN 1-5 and 59-63; their elements refer to a frame tilted by 5°.
constexpr int kBeiDouLastLowGeo = 5;
constexpr int kBeiDouFirstHighGeo = 59;
constexpr double kFullTurn = 2.0 * std::numbers::pi;
constexpr double kBeiDouGeoTilt = units::Radians(-5.0);

double EccentricAnomaly(double meanAnomaly, double eccentricity)
{
    if (eccentricity == 0.0) {
        return meanAnomaly;
    }
    double e = meanAnomaly + eccentricity * std::sin(meanAnomaly);
    for (int i = 0; i < kKeplerIterations; ++i) {
        const double step = (e - eccentricity * std::sin(e) - meanAnomaly) / (1.0 - eccentricity * std::cos(e));
        e -= step;
        if (std::abs(step) < kKeplerTolerance) {
            break;
        }
    }
    return e;
}

} // namespace

TEcef PositionAt(const TKeplerOrbit& orbit, double gpsSeconds, TPropagation propagation)
{
    const TSystemConstants& constants = kConstants[static_cast<std::size_t>(orbit.System)];
    const bool ephemeris = propagation == TPropagation::Ephemeris;
    const double a = orbit.SqrtA * orbit.SqrtA;
    const double tk = gpsSeconds - orbit.ReferenceGpsSeconds;
    const double n = std::sqrt(constants.GravitationalParameter / (a * a * a)) + orbit.MeanMotionDifference;
    // Angles are brought within one turn first: nominal orbits are propagated for decades.
    const double ek = EccentricAnomaly(std::remainder(orbit.MeanAnomaly + n * tk, kFullTurn), orbit.Eccentricity);
    const double sinE = std::sin(ek);
    const double cosE = std::cos(ek);
    const double e = orbit.Eccentricity;
    const double trueAnomaly = e == 0.0 ? ek : std::atan2(std::sqrt(1.0 - e * e) * sinE, cosE - e);
    const double phi = trueAnomaly + orbit.ArgumentOfPerigee;

    double u = phi;
    double r = a * (1.0 - e * cosE);
    double i = orbit.Inclination;
    if (ephemeris) {
        const double sin2 = std::sin(2.0 * phi);
        const double cos2 = std::cos(2.0 * phi);
        u += orbit.Cus * sin2 + orbit.Cuc * cos2;
        r += orbit.Crs * sin2 + orbit.Crc * cos2;
        i += orbit.Cis * sin2 + orbit.Cic * cos2 + orbit.InclinationRate * tk;
    }
    const double xOrbit = r * std::cos(u);
    const double yOrbit = r * std::sin(u);
    const double cosI = std::cos(i);
    const double sinI = std::sin(i);

    const double we = constants.EarthRotation;
    if (orbit.Geostationary) {
        // Node in the inertial frame of the reference time, then the 5° tilt and the Earth's turn since.
        const double node = std::remainder(orbit.NodeLongitude + orbit.NodeRate * tk - we * orbit.ReferenceSecondsOfWeek, kFullTurn);
        const double x = xOrbit * std::cos(node) - yOrbit * cosI * std::sin(node);
        const double y = xOrbit * std::sin(node) + yOrbit * cosI * std::cos(node);
        const double z = yOrbit * sinI;
        const double cosT = std::cos(kBeiDouGeoTilt);
        const double sinT = std::sin(kBeiDouGeoTilt);
        const double yTilted = y * cosT + z * sinT;
        const double zTilted = -y * sinT + z * cosT;
        const double turned = std::remainder(we * tk, kFullTurn);
        const double cosR = std::cos(turned);
        const double sinR = std::sin(turned);
        return {x * cosR + yTilted * sinR, -x * sinR + yTilted * cosR, zTilted};
    }
    const double node =
        std::remainder(orbit.NodeLongitude + (orbit.NodeRate - we) * tk - we * orbit.ReferenceSecondsOfWeek, kFullTurn);
    const double cosNode = std::cos(node);
    const double sinNode = std::sin(node);
    return {xOrbit * cosNode - yOrbit * cosI * sinNode, xOrbit * sinNode + yOrbit * cosI * cosNode, yOrbit * sinI};
}

double GeosynchronousSemiMajorAxis(TGnss system)
{
    const TSystemConstants& constants = kConstants[static_cast<std::size_t>(system)];
    return std::cbrt(constants.GravitationalParameter / (constants.EarthRotation * constants.EarthRotation));
}

bool IsBeiDouGeostationary(int number)
{
    return number <= kBeiDouLastLowGeo || number >= kBeiDouFirstHighGeo;
}

double GpsSecondsOf(TSimMillis utc, int leapSeconds)
{
    return static_cast<double>(utc) / static_cast<double>(MillisPerSecond) - kGpsEpochUnixSeconds + leapSeconds;
}

double GpsSecondsOfSystemTime(TGnss system, const TDateTime& reading)
{
    // The reading counts seconds of its own scale as UTC counts them, leap seconds aside.
    const double seconds = GpsSecondsOf(InstantOf(reading), 0);
    return system == TGnss::BeiDou ? seconds + kBeiDouTimeBehindGps : seconds;
}

double GpsSecondsOfWeek(TGnss system, int week)
{
    if (system == TGnss::BeiDou) {
        return static_cast<double>(week + kBeiDouWeekOffset) * SecondsPerWeek + kBeiDouTimeBehindGps;
    }
    return static_cast<double>(week) * SecondsPerWeek;
}

} // namespace norvgps::sky
