// Positions and courses on the WGS84 ellipsoid, along geodesics (the shortest paths on it).
#pragma once

#include <memory>

#include "units/Units.h"

namespace GeographicLib {
class Geodesic;
class GeodesicLine;
} // namespace GeographicLib

namespace norvgps {

using units::KnotsToMetresPerSecond;
using units::MetresPerNauticalMile;
using units::MetresPerSecondToKnots;

// A position in signed decimal degrees (north and east positive) and the course over ground
// there, in degrees true from 0 up to, not including, 360.
struct TTrackPoint {
    double Latitude = 0.0;
    double Longitude = 0.0;
    double Heading = 0.0;
};

// A longitude brought into (-180, 180].
double NormalLongitude(double degrees);
// A course brought into [0, 360).
double NormalCourse(double degrees);

// The distance between two points and the courses at either end.
struct TGeodesicSolution {
    double DistanceMetres = 0.0;
    double StartCourse = 0.0;  // [0, 360)
    double EndCourse = 0.0;    // [0, 360), the course of travel on arrival
};

// The geodesic problems on WGS84. Each object holds its own ellipsoid, so there is nothing shared.
class TEllipsoid {
public:
    TEllipsoid();
    ~TEllipsoid();
    TEllipsoid(const TEllipsoid&) = delete;
    TEllipsoid& operator=(const TEllipsoid&) = delete;

    // Where a body that leaves `start` on the course `start.Heading` arrives after `distanceMetres`
    // along the geodesic (negative: backwards), with its course on arrival. Over a pole the track
    // comes down the far meridian with its course turned round. At a pole the course is taken as
    // arriving there along the meridian of the longitude given.
    TTrackPoint Advance(const TTrackPoint& start, double distanceMetres) const;

    // Distance and courses from one point to another.
    TGeodesicSolution Between(double latitude1, double longitude1, double latitude2, double longitude2) const;

    const GeographicLib::Geodesic& Model() const { return *FGeodesic; }

private:
    std::unique_ptr<GeographicLib::Geodesic> FGeodesic;
};

// One geodesic set up once and walked along many times (a segment of a route, a dead-reckoned
// track): cheaper per position than solving the problem from the start each time.
class TGeodesicPath {
public:
    TGeodesicPath(const TEllipsoid& ellipsoid, const TTrackPoint& start);
    ~TGeodesicPath();
    TGeodesicPath(TGeodesicPath&&) noexcept;
    TGeodesicPath& operator=(TGeodesicPath&&) noexcept;

    // The point `distanceMetres` along the path and the course of travel there.
    TTrackPoint At(double distanceMetres) const;

private:
    std::unique_ptr<GeographicLib::GeodesicLine> FLine;
};

} // namespace norvgps
