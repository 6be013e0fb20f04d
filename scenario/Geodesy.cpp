/*
 * Answers geodesic questions on WGS84 through GeographicLib and brings the angles it returns into
 * the ranges this program uses. TEllipsoid solves single problems, while TGeodesicPath takes the
 * ellipsoid's model and a start once and then answers by distance. Both pass the points they find
 * through PointOf, so longitudes and courses come out in the same form from either.
 */
#include "scenario/Geodesy.h"

#include <GeographicLib/Constants.hpp>
#include <GeographicLib/Geodesic.hpp>
#include <GeographicLib/GeodesicLine.hpp>
#include <cmath>

namespace norvgps {
namespace {

constexpr double FullTurnDegrees = 360.0;
constexpr double HalfTurnDegrees = 180.0;
// What a path needs to answer: the point and the course there, by distance.
constexpr unsigned PathCapabilities = GeographicLib::Geodesic::LATITUDE | GeographicLib::Geodesic::LONGITUDE |
                                      GeographicLib::Geodesic::AZIMUTH | GeographicLib::Geodesic::DISTANCE_IN;

// The library gives azimuths with a sign, west of north being negative, while TTrackPoint holds
// courses from 0 up to 360.
TTrackPoint PointOf(double latitude, double longitude, double azimuth) {
    return TTrackPoint{latitude, NormalLongitude(longitude), NormalCourse(azimuth)};
}

} // namespace


double NormalLongitude(double degrees) {
    // The remainder leaves these as they are, and they are nearly all a route meets.
    if (degrees > -HalfTurnDegrees && degrees <= HalfTurnDegrees) {
        return degrees;
    }
    // 190 becomes -170. The remainder rounds a tie to the even multiple, so 540 gives -180, and
    // the step below moves that to 180, the end of the range that is included.
    double normal = std::remainder(degrees, FullTurnDegrees);
    if (normal <= -HalfTurnDegrees) {
        normal += FullTurnDegrees;
    }
    return normal;
}

double NormalCourse(double degrees) {
    // fmod keeps the sign of its argument: -90 stays -90 and needs the full turn added to become
    // 270.
    double normal = std::fmod(degrees, FullTurnDegrees);
    if (normal < 0.0) {
        normal += FullTurnDegrees;
    }
    // A course a hair below zero comes back as 360 after the addition.
    return normal >= FullTurnDegrees ? 0.0 : normal;
}

TEllipsoid::TEllipsoid()
    : FGeodesic(std::make_unique<GeographicLib::Geodesic>(GeographicLib::Constants::WGS84_a(),
                                                          GeographicLib::Constants::WGS84_f())) {}

// Defined here, where GeographicLib::Geodesic is a complete type; the header only declares it, and
// unique_ptr cannot delete an incomplete type.
TEllipsoid::~TEllipsoid() = default;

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
    // Both azimuths point forward along the path, so the second is the course of travel on arrival
    // and not the bearing back to the first point.
    FGeodesic->Inverse(latitude1, longitude1, latitude2, longitude2, solution.DistanceMetres, azimuth1, azimuth2);
    solution.StartCourse = NormalCourse(azimuth1);
    solution.EndCourse = NormalCourse(azimuth2);
    return solution;
}

TGeodesicPath::TGeodesicPath(const TEllipsoid& ellipsoid, const TTrackPoint& start)
    : FLine(std::make_unique<GeographicLib::GeodesicLine>(ellipsoid.Model(), start.Latitude, start.Longitude,
                                                          start.Heading, PathCapabilities)) {}

TGeodesicPath::~TGeodesicPath() = default;
// Moving leaves the source without a line; At must not be called on it until another path has been
// assigned to it.
TGeodesicPath::TGeodesicPath(TGeodesicPath&&) noexcept = default;
TGeodesicPath& TGeodesicPath::operator=(TGeodesicPath&&) noexcept = default;

TTrackPoint TGeodesicPath::At(double distanceMetres) const {
    double latitude = 0.0;
    double longitude = 0.0;
    double azimuth = 0.0;
    // Distances count from the start given to the constructor, not from the last point asked for,
    // so calls may come in any order.
    FLine->Position(distanceMetres, latitude, longitude, azimuth);
    return PointOf(latitude, longitude, azimuth);
}

} // namespace norvgps
