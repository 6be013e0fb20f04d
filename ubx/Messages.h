// The UBX messages of a receiver's report: one epoch's navigation messages, and the version
// message a u-blox receiver sends when it starts.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "model/ReceiverReport.h"
#include "model/SimTime.h"

namespace norvgps::ubx {

// What an epoch's messages need beyond the report.
struct TEpochContext {
    // GPS time minus UTC, in seconds: the time of week counts on GPS time.
    int LeapSeconds = 18;
    // Height of the geoid above the WGS84 ellipsoid at the position, in metres: the ellipsoidal
    // height is the report's altitude plus this.
    double GeoidSeparation = 0.0;
    // Simulated time since the receiver started, and since then at its first fix, if it had one.
    TSimMillis SinceStart = 0;
    std::optional<TSimMillis> FirstFix;
};

// The navigation messages of one epoch, in the order a u-blox receiver sends them: NAV-PVT,
// NAV-SAT, NAV-DOP, NAV-TIMEUTC, NAV-STATUS, NAV-POSLLH, NAV-VELNED, NAV-SOL. The report's
// position time is its UTC instant; its kind of fix sets the fix type of dead reckoning, the
// differential flag and NAV-PVT's carrier phase solution as a u-blox receiver sets them.
void AppendEpoch(const TReceiverReport& report, const TEpochContext& context, std::string& out);

// The receivers NorvGPS can introduce itself as.
enum class TReceiverModel : std::uint8_t { NeoM8N, ZedF9P };

struct TVersion {
    std::string_view Software;
    std::string_view Hardware;
    std::span<const std::string_view> Extensions;
};

// What the model's MON-VER says.
TVersion VersionOf(TReceiverModel model);

// The MON-VER message of the model.
void AppendVersion(TReceiverModel model, std::string& out);

} // namespace norvgps::ubx
