// Finding NMEA commands in bytes a reader wrote: "$", printable text, "*", two hex digits of the
// checksum and CR LF. Anything else at a "$" is given up byte by byte, as a UBX scan gives up a sync.
#pragma once

#include <cstddef>
#include <string_view>

namespace norvgps::nmea {

// Longer than a sentence may be ("$" to LF): garbage, not a command to wait for.
inline constexpr std::size_t MaxCommandLength = 82;

enum class TCommandStep : unsigned char {
    // A whole command with a matching checksum begins the bytes.
    Command,
    // What is there could still become a command: wait for more bytes.
    NeedMore,
    // The bytes do not begin a command: give up their first byte.
    NotACommand,
};

struct TCommandScan {
    TCommandStep Step = TCommandStep::NotACommand;
    // For a Command: the text between "$" and "*" ("PMTK220,200"), and the bytes it took ("$" to LF).
    std::string_view Body;
    std::size_t Size = 0;
};

// What `bytes` begin with: a command, the start of one, or none (no "$", a character that no
// sentence carries, no CR before LF, a checksum that does not match, longer than MaxCommandLength).
TCommandScan ScanCommand(std::string_view bytes);

} // namespace norvgps::nmea
