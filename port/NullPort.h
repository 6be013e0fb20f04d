// A port that holds nothing, for a simulator that sends to its other outputs only.
#pragma once

#include <memory>

#include "port/Platform.h"
#include "port/VSPortLib_TLB.h"

namespace norvgps {

// A TVSPort without a port: every operation succeeds, WriteData drops the bytes and
// answers their count, and there is no link or device to show.
std::unique_ptr<TVSPort> MakeNullPort();

// A serial device map with no entries, so that activation never meets another virtual port.
std::unique_ptr<TSerialDeviceMap> MakeEmptySerialDeviceMap();

} // namespace norvgps
