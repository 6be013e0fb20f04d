// The number texts of the last burst, kept with what they were written from: most of a burst's
// values stay the same from one burst to the next, and a kept text then costs one comparison.
#pragma once

#include <cstddef>
#include <cstdint>

namespace norvgps::detail {

// Room for any number text of a burst (nmea::NumberTextRoom, checked where the texts are written).
inline constexpr std::size_t NumberMemoRoom = 32;

struct TNumberMemo {
    // The value's bits, so that only the very same value (a NaN, a -0) finds its text again.
    std::uint64_t Bits = 0;
    // Whether the text is the standard form's (Strict_NMEA) or the original one.
    bool Strict = false;
    bool Filled = false;
    std::size_t Length = 0;
    // Only its first Length characters are ever read.
    char Text[NumberMemoRoom];
};

} // namespace norvgps::detail
