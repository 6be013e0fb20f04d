/*
 * Moves a point along a great circle by turning vectors rather than solving spherical triangles.
 * The start's angles become two perpendicular unit vectors, position and direction of travel; both
 * are turned by the distance's angle, then read back as latitude, longitude and course. Angles are
 * degrees at the interface and radians in between.
 */
#include "Motion.h"

#include <cmath>
#include <numbers>

namespace norvgps {
namespace {

constexpr double DegreesPerRadian = 180.0 / std::numbers::pi;
constexpr double FullTurnDegrees = 360.0;
constexpr double HalfTurnDegrees = 180.0;
constexpr double SecondsPerHour = 3600.0;

// Earth-centred axes: X points to latitude 0, longitude 0, Y to 90 degrees east, Z to the North
// Pole.
struct TVector {
    double X, Y, Z;
};

TVector operator*(const TVector& v, double factor) { return {v.X * factor, v.Y * factor, v.Z * factor}; }
TVector operator+(const TVector& a, const TVector& b) { return {a.X + b.X, a.Y + b.Y, a.Z + b.Z}; }
TVector operator-(const TVector& a, const TVector& b) { return {a.X - b.X, a.Y - b.Y, a.Z - b.Z}; }
double Dot(const TVector& a, const TVector& b) { return a.X * b.X + a.Y * b.Y + a.Z * b.Z; }

// The unit vectors pointing east and north at latitude `phi`, longitude `lambda` (radians).
TVector EastAt(double lambda) { return {-std::sin(lambda), std::cos(lambda), 0.0}; }
TVector NorthAt(double phi, double lambda) {
    return {-std::sin(phi) * std::cos(lambda), -std::sin(phi) * std::sin(lambda), std::cos(phi)};
}

} // namespace

TTrackPoint AdvanceGreatCircle(const TTrackPoint& start, double distanceMetres) {
    const double phi = start.Latitude / DegreesPerRadian;
    const double lambda = start.Longitude / DegreesPerRadian;
    const double theta = start.Heading / DegreesPerRadian;
    // Arc length over radius: about 111195 metres turn the vectors by one degree.
    const double angle = distanceMetres / EarthRadiusMetres;

    const TVector position{std::cos(phi) * std::cos(lambda), std::cos(phi) * std::sin(lambda), std::sin(phi)};
    const TVector direction = NorthAt(phi, lambda) * std::cos(theta) + EastAt(lambda) * std::sin(theta);

    // Both vectors turn together in the plane of the great circle.
    const TVector arrival = position * std::cos(angle) + direction * std::sin(angle);
    const TVector onward = direction * std::cos(angle) - position * std::sin(angle);

    // The hypotenuse is never negative, which keeps the latitude within a quarter turn of the
    // equator.
    const double phiOut = std::atan2(arrival.Z, std::hypot(arrival.X, arrival.Y));
    const double lambdaOut = std::atan2(arrival.Y, arrival.X);
    // Measured against north and east at the arrival point, since the course changes along the
    // track.
    const double thetaOut = std::atan2(Dot(onward, EastAt(lambdaOut)), Dot(onward, NorthAt(phiOut, lambdaOut)));

    TTrackPoint result;
    result.Latitude = phiOut * DegreesPerRadian;
    result.Longitude = lambdaOut * DegreesPerRadian;
    // atan2 can give -180 as well as 180 for the same meridian; only 180 is kept.
    if (result.Longitude <= -HalfTurnDegrees) {
        result.Longitude += FullTurnDegrees;
    }
    // Brings atan2's signed course into range: -90 becomes 270, while 90 becomes 450 and then 90
    // again.
    result.Heading = std::fmod(thetaOut * DegreesPerRadian + FullTurnDegrees, FullTurnDegrees);
    if (result.Heading >= FullTurnDegrees) {
        result.Heading -= FullTurnDegrees;
    }
    return result;
}

// Ten knots are 18520 metres an hour, about 5.14 metres per second.
double KnotsToMetresPerSecond(double knots) { return knots * MetresPerNauticalMile / SecondsPerHour; }

} // namespace norvgps
