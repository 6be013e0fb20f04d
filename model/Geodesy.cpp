/*
 * Wraps GeographicLib's WGS84 solvers so that callers get plain structs with angles in fixed
 * ranges. TEllipsoid solves one geodesic at a time, while TGeodesicPath sets a line up once from
 * the ellipsoid's model and is then asked for many distances. Displaced works from the radii of
 * curvature instead of a geodesic. TEarthFixed keeps one rotation and uses it in both directions,
 * and TPlaneAbout takes its centre anew with each call.
 */
#include "model/Geodesy.h"

#include <GeographicLib/AzimuthalEquidistant.hpp>
#include <GeographicLib/Ellipsoid.hpp>
#include <GeographicLib/Geocentric.hpp>
#include <GeographicLib/Geodesic.hpp>
#include <GeographicLib/GeodesicLine.hpp>
#include <algorithm>
#include <cmath>
#include <vector>

#include "units/Angles.h"

namespace norvgps {
namespace {

using units::FullTurnDegrees;
using units::HalfTurnDegrees;
using units::RightAngleDegrees;
constexpr std::size_t Axes = 3;
// Closer to a pole than this, east-west displacement has no longitude to move.
constexpr double SmallestCosine = 1.0e-9;
// What a path needs to answer: the point and the course there, by distance.
constexpr unsigned PathCapabilities = GeographicLib::Geodesic::LATITUDE | GeographicLib::Geodesic::LONGITUDE |
                                      GeographicLib::Geodesic::AZIMUTH | GeographicLib::Geodesic::DISTANCE_IN;

// Advance and At both build their result here, which keeps their longitude and course in the same
// ranges.
TTrackPoint PointOf(double latitude, double longitude, double azimuth) {
    return TTrackPoint{latitude, NormalLongitude(longitude), NormalCourse(azimuth)};
}

} // namespace


double NormalLongitude(double degrees) {
    // The remainder leaves these as they are, and they are nearly all a route meets.
    if (degrees > -HalfTurnDegrees && degrees <= HalfTurnDegrees) {
        return degrees;
    }
    // std::remainder gives -180 to 180 with both ends possible, so the lower end is moved up: 190
    // becomes -170, and 540 becomes -180 and then 180.
    double normal = std::remainder(degrees, FullTurnDegrees);
    if (normal <= -HalfTurnDegrees) {
        normal += FullTurnDegrees;
    }
    return normal;
}

double NormalCourse(double degrees) {
    // fmod keeps the sign of its argument, so -90 stays -90 here and the addition makes it 270.
    double normal = std::fmod(degrees, FullTurnDegrees);
    if (normal < 0.0) {
        normal += FullTurnDegrees;
    }
    // A course a hair below zero comes back as 360 after the addition.
    return normal >= FullTurnDegrees ? 0.0 : normal;
}

// The pointer is to GeographicLib's static object and is not owned, so copies may share it and
// nothing is deleted.
TEllipsoid::TEllipsoid() : FGeodesic(&GeographicLib::Geodesic::WGS84()) {}

TTrackPoint TEllipsoid::Advance(const TTrackPoint& start, double distanceMetres) const {
    double latitude = 0.0;
    double longitude = 0.0;
    double azimuth = 0.0;
    FGeodesic->Direct(start.Latitude, start.Longitude, start.Heading, distanceMetres, latitude, longitude, azimuth);
    return PointOf(latitude, longitude, azimuth);
}

TGeodesicSolution TEllipsoid::Between(double latitude1, double longitude1, double latitude2, double longitude2) const {
    TGeodesicSolution solution;
    double azimuth1 = 0.0;
    double azimuth2 = 0.0;
    FGeodesic->Inverse(latitude1, longitude1, latitude2, longitude2, solution.DistanceMetres, azimuth1, azimuth2);
    solution.StartCourse = NormalCourse(azimuth1);
    solution.EndCourse = NormalCourse(azimuth2);
    return solution;
}

// The line copies what it needs from the model and the start, so neither has to outlive the path.
// DISTANCE_IN among the capabilities is what lets At ask by metres; without it Position returns no
// point.
TGeodesicPath::TGeodesicPath(const TEllipsoid& ellipsoid, const TTrackPoint& start)
    : FLine(std::make_unique<GeographicLib::GeodesicLine>(ellipsoid.Model(), start.Latitude, start.Longitude,
                                                          start.Heading, PathCapabilities)) {}

// Defaulted here because the header only declares GeodesicLine, and unique_ptr needs the complete
// type to delete it. A path that has been moved from holds no line, so At must not be called on
// it.
TGeodesicPath::~TGeodesicPath() = default;
TGeodesicPath::TGeodesicPath(TGeodesicPath&&) noexcept = default;
TGeodesicPath& TGeodesicPath::operator=(TGeodesicPath&&) noexcept = default;

TTrackPoint TGeodesicPath::At(double distanceMetres) const {
    double latitude = 0.0;
    double longitude = 0.0;
    double azimuth = 0.0;
    FLine->Position(distanceMetres, latitude, longitude, azimuth);
    return PointOf(latitude, longitude, azimuth);
}

TTrackPoint Displaced(double latitude, double longitude, double north, double east) {
    const GeographicLib::Ellipsoid& wgs84 = GeographicLib::Ellipsoid::WGS84();
    TTrackPoint moved{latitude, longitude, 0.0};
    // Metres over a radius give radians, then degrees: 1000 m north at latitude 45 is 1000 /
    // 6,367,382, about 0.0090 degrees.
    moved.Latitude = std::clamp(latitude + units::Degrees(north / wgs84.MeridionalCurvatureRadius(latitude)),
                                -RightAngleDegrees, RightAngleDegrees);
    // Divided rather than multiplied into radians: near a pole the cosine magnifies the last bit,
    // and this form keeps the positions written byte for byte what they have been.
    const double cosine = std::cos(latitude / units::DegreesPerRadian);
    // When this fails, the longitude goes back exactly as it was given, without being normalised.
    if (std::abs(cosine) > SmallestCosine) {
        // Close to a pole a few metres east are many turns of longitude, so the whole turns go.
        double turned = std::remainder(longitude + units::Degrees(east / (wgs84.TransverseCurvatureRadius(latitude) * cosine)),
                                       FullTurnDegrees);
        // Keeps the result in (-180, 180], as NormalLongitude does.
        if (turned <= -HalfTurnDegrees) {
            turned += FullTurnDegrees;
        }
        moved.Longitude = turned;
    }
    return moved;
}

TEarthFixed::TEarthFixed(double latitude, double longitude, double height) {
    // Forward takes a std::vector and fills the matrix only if it has exactly nine elements, hence
    // the sized temporary and the copy into the array.
    std::vector<double> rotation(FRotation.size());
    GeographicLib::Geocentric::WGS84().Forward(latitude, longitude, height, X, Y, Z, rotation);
    std::copy(rotation.begin(), rotation.end(), FRotation.begin());
}

// Multiplies by the rotation alone and does not add X, Y and Z, so the result is a difference or a
// velocity; a caller wanting a position adds the place itself.
std::array<double, 3> TEarthFixed::FromLocal(double east, double north, double up) const {
    std::array<double, 3> fixed{};
    for (std::size_t row = 0; row < Axes; ++row) {
        fixed[row] = FRotation[row * Axes] * east + FRotation[row * Axes + 1] * north + FRotation[row * Axes + 2] * up;
    }
    return fixed;
}

// Multiplies by the transpose, which is a rotation's inverse, so it undoes FromLocal. To turn a
// position, subtract X, Y and Z from it first.
std::array<double, 3> TEarthFixed::ToLocal(double x, double y, double z) const {
    std::array<double, 3> local{};
    for (std::size_t column = 0; column < Axes; ++column) {
        local[column] = FRotation[column] * x + FRotation[Axes + column] * y + FRotation[2 * Axes + column] * z;
    }
    return local;
}

TPlaneAbout::TPlaneAbout()
    : FProjection(std::make_unique<GeographicLib::AzimuthalEquidistant>(GeographicLib::Geodesic::WGS84())) {}

TPlaneAbout::~TPlaneAbout() = default;

TPlaneOffset TPlaneAbout::Forward(double centreLatitude, double centreLongitude, double latitude, double longitude) const {
    TPlaneOffset offset;
    double azimuth = 0.0;
    double scale = 0.0;
    // The library also returns the azimuth and the scale at the point; both are dropped.
    FProjection->Forward(centreLatitude, centreLongitude, latitude, longitude, offset.East, offset.North, azimuth, scale);
    return offset;
}

TTrackPoint TPlaneAbout::Reverse(double centreLatitude, double centreLongitude, const TPlaneOffset& offset) const {
    double latitude = 0.0;
    double longitude = 0.0;
    double azimuth = 0.0;
    double scale = 0.0;
    FProjection->Reverse(centreLatitude, centreLongitude, offset.East, offset.North, latitude, longitude, azimuth, scale);
    return TTrackPoint{latitude, NormalLongitude(longitude), 0.0};
}

} // namespace norvgps
