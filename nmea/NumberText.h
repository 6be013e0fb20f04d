// The number texts of the original burst: a real number to at most 15 significant digits, no
// trailing zeros, "." as separator, plain or exponent notation chosen after rounding; and the
// two small text rules its fields rest on, padding on the left and the replacement of a locale's
// decimal separator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace norvgps::nmea {

// Room for the longest number text ("-1.23456789012346E-308") with a margin.
inline constexpr std::size_t NumberTextRoom = 32;

// Writes the number text of `value` into `out` (NumberTextRoom bytes) and returns its length.
std::size_t FormatNumberText(double value, char* out) noexcept;

std::string NumberText(double value);

// How a text of `length` characters is brought to `width`: `Fill` characters in front when it is
// shorter, only its first `Kept` characters when it is longer (a five-digit fraction of a minute
// keeps its first four). A width below 1 keeps nothing.
struct TPadding {
    std::size_t Fill;
    std::size_t Kept;
};
constexpr TPadding PaddingOf(std::size_t length, int width)
{
    const std::size_t wanted = width > 0 ? static_cast<std::size_t>(width) : 0;
    return length >= wanted ? TPadding{0, wanted} : TPadding{wanted - length, length};
}

// `text` brought to `width` characters as PaddingOf says, filled with `fill`.
std::string PadLeft(std::string_view text, int width, char fill);

// `text` with every occurrence of `separator` replaced by `replacement`; an empty separator
// leaves it as it is.
std::string ReplaceSeparator(std::string_view text, std::string_view separator, std::string_view replacement);

} // namespace norvgps::nmea
