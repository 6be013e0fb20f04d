// Satellite orbits as Keplerian elements with harmonic corrections, and where they put a
// satellite in the Earth-fixed frame at an instant.
#pragma once

#include <limits>

#include "model/ReceiverReport.h"
#include "model/SimTime.h"
#include "units/Time.h"

namespace norvgps::sky {

// Seconds of one week, the unit the broadcast elements count their reference time in.
using units::SecondsPerWeek;
// GPS - UTC since 2017-01-01, used when an ephemeris file states no leap seconds.
inline constexpr int DefaultLeapSeconds = 18;

// One set of elements of one satellite, as a broadcast ephemeris gives them (angles in radians,
// lengths in metres, rates per second).
struct TKeplerOrbit {
    TGnss System = TGnss::GPS;
    int Number = 0;
    bool Healthy = true;
    // A BeiDou geostationary satellite, whose elements refer to a frame tilted by 5°.
    bool Geostationary = false;
    // Reference time of the elements: seconds since the GPS epoch (1980-01-06) on the GPS time
    // scale, and the same instant as seconds into the system's own week.
    double ReferenceGpsSeconds = 0.0;
    double ReferenceSecondsOfWeek = 0.0;
    // The span around the reference time in which the elements hold, in seconds.
    double FitSeconds = std::numeric_limits<double>::infinity();
    double SqrtA = 0.0;
    double Eccentricity = 0.0;
    double Inclination = 0.0;
    double InclinationRate = 0.0;
    // Longitude of the ascending node at the start of the system's week.
    double NodeLongitude = 0.0;
    double NodeRate = 0.0;
    double ArgumentOfPerigee = 0.0;
    double MeanAnomaly = 0.0;
    double MeanMotionDifference = 0.0;
    double Cuc = 0.0;
    double Cus = 0.0;
    double Crc = 0.0;
    double Crs = 0.0;
    double Cic = 0.0;
    double Cis = 0.0;
};

struct TEcef {
    double X = 0.0;
    double Y = 0.0;
    double Z = 0.0;
};

// Ephemeris: the full user algorithm. Almanac: the mean elements only, without the harmonic
// corrections and the inclination rate, which hold only within the fit interval.
enum class TPropagation : bool { Ephemeris, Almanac };

// The satellite's position in the Earth-fixed frame at `gpsSeconds` (seconds since the GPS epoch
// on the GPS time scale). BeiDou geostationary satellites follow their own rotation.
TEcef PositionAt(const TKeplerOrbit& orbit, double gpsSeconds, TPropagation propagation);

// The semi-major axis of a circular orbit whose mean motion under `system`'s constants is the
// Earth's rotation rate, in metres.
double GeosynchronousSemiMajorAxis(TGnss system);

// Whether BeiDou satellite `number` is one of the geostationary ones (C01-C05, C59-C63).
bool IsBeiDouGeostationary(int number);

// Seconds since the GPS epoch on the GPS time scale of the UTC instant `utc`.
double GpsSecondsOf(TSimMillis utc, int leapSeconds);

// The GPS-scale seconds since the GPS epoch of a calendar reading on a system's own time scale
// (BeiDou time runs 14 s behind GPS time; Galileo time is kept with GPS time).
double GpsSecondsOfSystemTime(TGnss system, const TDateTime& reading);

// The GPS-scale seconds since the GPS epoch of the start of a system's week `week`.
double GpsSecondsOfWeek(TGnss system, int week);

} // namespace norvgps::sky
