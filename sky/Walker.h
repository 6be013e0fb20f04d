// Nominal constellations: Walker delta patterns of circular orbits, laid out at the J2000 epoch.
#pragma once

#include <span>
#include <vector>

#include "sky/Orbit.h"

namespace norvgps::sky {

// The nominal orbits of `system`, numbered plane by plane from 1.
std::vector<TKeplerOrbit> WalkerConstellation(TGnss system);

} // namespace norvgps::sky
