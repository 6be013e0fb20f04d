// The simulator's position and heading as a point on a track, and back.
#pragma once

#include "Geodesy.h"
#include "NorvGPSSimulator.h"

namespace norvgps::cli {

// The simulator's position in signed decimal degrees and its heading.
TTrackPoint TrackPointOf(const TNorvGPSSimulator& simulator);

// Puts the simulator at `point`: the position through SetPositionDegrees, the course through
// SetHeading as ComponentHeading gives it.
void PlaceOnTrack(TNorvGPSSimulator& simulator, const TTrackPoint& point);

} // namespace norvgps::cli
