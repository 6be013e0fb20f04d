// The simulator's position and heading as a point on a track, and back.
#pragma once

#include "Motion.h"
#include "NorvGPSSimulator.h"

namespace norvgps::cli {

// The resolution at which a moving track's course is shown, in degrees.
inline constexpr double HeadingResolutionDegrees = 0.01;

// A course in [0, 360) as the nearest value Heading accepts: rounded to the resolution above,
// and a course beyond 359 degrees goes to 359 or 0, whichever is nearer.
double ComponentHeading(double course);

// The simulator's position in signed decimal degrees and its heading.
TTrackPoint TrackPointOf(const TNorvGPSSimulator& simulator);

// Puts the simulator at `point`: the position through SetPositionDegrees, the course through
// SetHeading as ComponentHeading gives it.
void PlaceOnTrack(TNorvGPSSimulator& simulator, const TTrackPoint& point);

} // namespace norvgps::cli
