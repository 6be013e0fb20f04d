// The time a burst carries in its own sentences, for those that show it (the window's readout).
#pragma once

#include <string_view>

#include "model/SimTime.h"

namespace norvgps {

// The time of day of the burst's first sentence that has one, on the day of `clock` (the reading
// taken as the burst went out) that puts it nearest to `clock`; `clock` itself when no sentence
// of the burst has a time.
TSimMillis BurstTime(std::string_view burst, TSimMillis clock);

} // namespace norvgps
