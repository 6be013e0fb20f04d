// Movement over the earth along a great circle: pure maths, no state, no system calls.
#pragma once

namespace norvgps {

// Mean radius of the earth (IUGG), the sphere on which positions move.
inline constexpr double EarthRadiusMetres = 6371008.8;
// The international nautical mile in metres; a knot is one of them an hour.
inline constexpr double MetresPerNauticalMile = 1852.0;

// A position in signed decimal degrees (north and east positive) and the course
// over ground there, in degrees true from 0 up to, not including, 360.
struct TTrackPoint {
    double Latitude = 0.0;
    double Longitude = 0.0;
    double Heading = 0.0;
};

// Where a body that leaves `start` on the course `start.Heading` arrives after `distanceMetres`
// along the great circle, with its course on arrival. The latitude lies in [-90, 90], the
// longitude in (-180, 180]; a track over a pole comes down the far meridian with its course
// turned round (due north across the North Pole arrives heading due south). At a pole the
// course is measured as if arriving there along the meridian of the longitude given: from
// the North Pole at longitude 40, a course of 180 goes down the meridian of 40 degrees east.
TTrackPoint AdvanceGreatCircle(const TTrackPoint& start, double distanceMetres);

// Speed over ground in knots as metres per second.
double KnotsToMetresPerSecond(double knots);

} // namespace norvgps
