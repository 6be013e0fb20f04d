// The text of a real number in a sentence: at most 15 significant digits, no
// trailing zeros, "." as separator, plain or exponent notation chosen after rounding.
#pragma once

#include <cstddef>

namespace norvgps::detail {

// Room for the longest number text ("-1.23456789012346E-308") with a margin.
inline constexpr std::size_t kNumberTextCapacity = 32;

// Writes the number text of `value` into `out` (kNumberTextCapacity bytes) and returns its length.
std::size_t FormatNumberText(double value, char* out) noexcept;

} // namespace norvgps::detail
