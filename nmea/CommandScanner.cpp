/*
 * Judges in one forward pass whether the bytes open with a command, keeping no state between
 * calls, so after NeedMore the scan starts over from the "$".
 */
#include "nmea/CommandScanner.h"

#include "nmea/Checksum.h"

namespace norvgps::nmea {

namespace {

constexpr char FirstPrintable = ' ';
constexpr char LastPrintable = '~';

} // namespace

TCommandScan ScanCommand(std::string_view bytes) {
    if (bytes.empty() || bytes[0] != SentenceStart) {
        return {};
    }
    std::size_t mark = std::string_view::npos;
    for (std::size_t at = 1; at < bytes.size(); ++at) {
        // Index 81 is the last allowed, so an 82-byte command still passes and endless text cannot
        // keep answering NeedMore.
        if (at >= MaxCommandLength) {
            return {};
        }
        const char c = bytes[at];
        if (mark == std::string_view::npos) {
            if (c == ChecksumMark) {
                mark = at;
            } else if (c < FirstPrintable || c > LastPrintable || c == SentenceStart) {
                return {};
            }
            continue;
        }
        // Counted from the "*": 1 and 2 are the hex digits, 3 is CR, 4 is LF.
        const std::size_t after = at - mark;
        if (after <= ChecksumLength) {
            if (!HexValue(c)) {
                return {};
            }
        } else if (after == ChecksumLength + 1) {
            if (c != '\r') {
                return {};
            }
        } else {
            if (c != '\n') {
                return {};
            }
            // Ends before CR LF; both digits are known to be hex by now, so a value is really
            // compared.
            const std::string_view sentence = bytes.substr(0, mark + 1 + ChecksumLength);
            if (!ChecksumMatches(sentence)) {
                return {};
            }
            return {TCommandStep::Command, ChecksummedPart(sentence), at + 1};
        }
    }
    return {TCommandStep::NeedMore, {}, 0};
}

} // namespace norvgps::nmea
