// A scenario: where the receiver truly is, moment by moment, on the simulated clock.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/SimTime.h"
#include "model/Truth.h"

namespace norvgps {

class TScenario {
public:
    virtual ~TScenario() = default;
    // The truth `sinceStart` milliseconds of simulated time after the first burst (never negative).
    // Its Time is `sinceStart`; the player turns it into the instant on its clock. Calls usually come
    // in rising order, which is what implementations make cheap, but any order is answered.
    virtual TTruth At(TSimMillis sinceStart) = 0;
    // How long it lasts; nothing when it never ends (dead reckoning, a looped route).
    virtual std::optional<TSimMillis> Length() const = 0;
};

// One epoch of a recorded log: the sentences a receiver gave at one time, and when, counted from
// the log's first epoch.
struct TEpoch {
    TSimMillis Offset = 0;
    std::vector<std::string> Lines;
};

} // namespace norvgps
