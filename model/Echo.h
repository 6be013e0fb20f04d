// Text from outside (a file's value, a request's field, an option) as a message shows it: never
// able to move the cursor or clear a screen, and never longer than a line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace norvgps {

// How much of a refused value a message echoes, in bytes; a longer value is cut and marked.
inline constexpr std::size_t MaximumEchoLength = 200;

// `text` as a message shows it: control characters and backslashes escaped, at most
// MaximumEchoLength bytes of it (a longer text ends in "…").
std::string Escaped(std::string_view text);
// Escaped(text) in double quotes.
std::string Echo(std::string_view text);

} // namespace norvgps
