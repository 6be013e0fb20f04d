// The Earth as every layer measures it: positions and courses on the WGS84 ellipsoid along
// geodesics (the shortest paths on it), the Earth-fixed frame and a plane about a point, all
// worked out by GeographicLib. No layer writes a figure of the ellipsoid of its own.
#pragma once

#include <array>
#include <memory>

#include "units/Units.h"

namespace GeographicLib {
class AzimuthalEquidistant;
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

// The geodesic problems on WGS84. Every object refers to GeographicLib's one WGS84 geodesic, which
// holds nothing that changes: an object is free to make, copy and use from any thread.
class TEllipsoid {
public:
    TEllipsoid();

    // Where a body that leaves `start` on the course `start.Heading` arrives after `distanceMetres`
    // along the geodesic (negative: backwards), with its course on arrival. Over a pole the track
    // comes down the far meridian with its course turned round. At a pole the course is taken as
    // arriving there along the meridian of the longitude given.
    TTrackPoint Advance(const TTrackPoint& start, double distanceMetres) const;

    // Distance and courses from one point to another.
    TGeodesicSolution Between(double latitude1, double longitude1, double latitude2, double longitude2) const;

    const GeographicLib::Geodesic& Model() const { return *FGeodesic; }

private:
    const GeographicLib::Geodesic* FGeodesic;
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

// A position moved by metres north and east, each turned into degrees by the ellipsoid's radius of
// curvature at the position (meridional for north, transverse for east): the first-order move a
// small offset makes. The latitude stops at a pole; close to one, where east has no longitude to
// move, the longitude stays. Course left at 0.
TTrackPoint Displaced(double latitude, double longitude, double north, double east);

// A place in the Earth-centred, Earth-fixed frame of WGS84, in metres, and the rotation that turns
// east, north and up there into that frame.
class TEarthFixed {
public:
    // `height` in metres above the ellipsoid.
    TEarthFixed(double latitude, double longitude, double height);

    double X = 0.0;
    double Y = 0.0;
    double Z = 0.0;

    // Metres (or metres a second) east, north and up at the place, in the Earth-fixed axes.
    std::array<double, 3> FromLocal(double east, double north, double up) const;
    // Earth-fixed metres turned into east, north and up at the place.
    std::array<double, 3> ToLocal(double x, double y, double z) const;

private:
    // Row-major: its columns are the east, north and up unit vectors in the Earth-fixed axes.
    std::array<double, 9> FRotation{};
};

// Metres east and north of a centre on the azimuthal equidistant plane about it: the distance and
// the course from the centre are the geodesic's, so the plane is true to scale along every line
// through the centre, at any distance.
struct TPlaneOffset {
    double East = 0.0;
    double North = 0.0;
};

class TPlaneAbout {
public:
    TPlaneAbout();
    ~TPlaneAbout();
    TPlaneAbout(const TPlaneAbout&) = delete;
    TPlaneAbout& operator=(const TPlaneAbout&) = delete;

    TPlaneOffset Forward(double centreLatitude, double centreLongitude, double latitude, double longitude) const;
    // The position at `offset` from the centre; the course is left at 0.
    TTrackPoint Reverse(double centreLatitude, double centreLongitude, const TPlaneOffset& offset) const;

private:
    std::unique_ptr<GeographicLib::AzimuthalEquidistant> FProjection;
};

} // namespace norvgps
