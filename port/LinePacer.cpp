/*
 * Turns byte counts into times by measuring from a single origin, so rounding does not build up
 * from byte to byte.
 */
#include "port/LinePacer.h"

#include <algorithm>
#include <cmath>

namespace norvgps {
namespace {

constexpr double BitsPerByte = 10.0;
constexpr double NanosecondsPerSecond = 1e9;

} // namespace

TLinePacer::TTime TLinePacer::EndOf(std::uint64_t count) const {
    const double seconds = static_cast<double>(count) * BitsPerByte / FBaud;
    // Rounded up, where Due rounds down: at 9600 baud byte 1 ends at 1041667 ns.
    return TTime(static_cast<std::int64_t>(std::ceil(seconds * NanosecondsPerSecond)));
}

void TLinePacer::Add(std::size_t count, TTime now) {
    // Without a new origin, idle time would count as sending time and a fresh burst would be due
    // at once.
    if (FTaken == FAdded && now >= FOrigin + EndOf(FAdded)) {
        FOrigin = now;
        FAdded = 0;
        FTaken = 0;
    }
    FAdded += count;
}

std::size_t TLinePacer::Due(TTime now) const {
    if (now <= FOrigin) {
        return 0;
    }
    const double seconds = static_cast<double>((now - FOrigin).count()) / NanosecondsPerSecond;
    const auto sent = static_cast<std::uint64_t>(std::floor(seconds * FBaud / BitsPerByte));
    const std::uint64_t reached = std::min(sent, FAdded);
    // The comparison keeps the unsigned subtraction from wrapping.
    return reached > FTaken ? static_cast<std::size_t>(reached - FTaken) : 0;
}

std::optional<TLinePacer::TTime> TLinePacer::NextDue() const {
    if (FTaken >= FAdded) {
        return std::nullopt;
    }
    // May already lie in the past when the reader is late.
    return FOrigin + EndOf(FTaken + 1);
}

void TLinePacer::Restart(std::size_t waiting, TTime now) {
    FOrigin = now;
    FAdded = waiting;
    FTaken = 0;
}

} // namespace norvgps
