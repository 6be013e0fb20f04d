/*
 * Converts between the simulator's position, held as unsigned degrees, minutes and seconds with a
 * direction, and the signed decimal degrees of a track point, so that track arithmetic can work on
 * plain numbers.
 */
#include "Movement.h"

#include "SimulatorRenderer.h"

#include <cmath>

namespace norvgps::cli {
namespace {

constexpr double MinutesPerDegree = 60.0;
constexpr double SecondsPerDegree = 3600.0;

// The parts carry no sign of their own, so the direction is applied last, to the whole sum: 52
// degrees 30 minutes 36 seconds gives 52 + 0.5 + 0.01 = 52.51, and -52.51 for south.
double SignedDegrees(std::int32_t degree, std::int32_t minute, double second, bool negative) {
    const double magnitude = degree + minute / MinutesPerDegree + second / SecondsPerDegree;
    return negative ? -magnitude : magnitude;
}

} // namespace

TTrackPoint TrackPointOf(const TNorvGPSSimulator& simulator) {
    TTrackPoint point;
    point.Latitude = SignedDegrees(simulator.Latitude_Degree(), simulator.Latitude_Minute(), simulator.Latitude_Second(),
                                   simulator.Latitude_Direction() == TLatDirection::South);
    point.Longitude = SignedDegrees(simulator.Longitude_Degree(), simulator.Longitude_Minute(),
                                    simulator.Longitude_Second(), simulator.Longitude_Direction() == TLongDirection::West);
    point.Heading = simulator.Heading();
    return point;
}

void PlaceOnTrack(TNorvGPSSimulator& simulator, const TTrackPoint& point) {
    simulator.SetPositionDegrees(point.Latitude, point.Longitude);
    simulator.SetHeading(ComponentHeading(point.Heading));
}

} // namespace norvgps::cli
