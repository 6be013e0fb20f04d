// The text of a real number in a sentence: at most 15 significant digits, no
// trailing zeros, "." as separator, plain or exponent notation chosen after rounding.
#pragma once

#include <cstddef>
#include <cstdint>

namespace norvgps::detail {

// Room for the longest number text ("-1.23456789012346E-308") with a margin.
inline constexpr std::size_t kNumberTextCapacity = 32;

// Writes the number text of `value` into `out` (kNumberTextCapacity bytes) and returns its length.
std::size_t FormatNumberText(double value, char* out) noexcept;

// A number text as last written, with what it was written from: most of a burst's values stay the
// same from one burst to the next, and a remembered text then costs one comparison.
struct TNumberMemo {
    // The value's bits, so that only the very same value (a NaN, a -0) finds its text again.
    std::uint64_t Bits = 0;
    bool Strict = false;
    bool Filled = false;
    std::size_t Length = 0;
    char Text[kNumberTextCapacity] = {};
};

} // namespace norvgps::detail
