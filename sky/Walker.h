// Nominal constellations: each system's published layout of circular orbits.
#pragma once

#include <vector>

#include "sky/Orbit.h"

namespace norvgps::sky {

// The nominal orbits of `system`, one for each of its slots, numbered as the system numbers them.
std::vector<TKeplerOrbit> WalkerConstellation(TGnss system);

} // namespace norvgps::sky
