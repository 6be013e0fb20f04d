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
            const std::string_view body = bytes.substr(1, mark - 1);
            const unsigned given = *HexValue(bytes[mark + 1]) * 16U + *HexValue(bytes[mark + 2]);
            if (XorOf(body) != given) {
                return {};
            }
            return {TCommandStep::Command, body, at + 1};
        }
    }
    return {TCommandStep::NeedMore, {}, 0};
}

} // namespace norvgps::nmea
