/*
 * Builds the shown copy in one pass: the text is cut first, then the bytes kept are escaped or
 * copied, then a cut is marked. The limit counts bytes taken from the input, so escapes can make
 * the result longer.
 */
#include "model/Echo.h"

#include <algorithm>

namespace norvgps {

std::string Echo(std::string_view text) { return "\"" + Escaped(text) + "\""; }

std::string Escaped(std::string_view text) {
    constexpr std::string_view Ellipsis = "\u2026";
    constexpr unsigned char Delete = 0x7F;
    constexpr unsigned char FirstPrintable = 0x20;
    constexpr unsigned char ContinuationMask = 0xC0;
    constexpr unsigned char ContinuationByte = 0x80;
    constexpr std::string_view HexDigits = "0123456789ABCDEF";
    constexpr unsigned NibbleBits = 4;
    constexpr unsigned char NibbleMask = 0x0F;
    std::size_t length = std::min(text.size(), MaximumEchoLength);
    // A cut never splits a UTF-8 character.
    while (length < text.size() && length > 0 &&
           (static_cast<unsigned char>(text[length]) & ContinuationMask) == ContinuationByte) {
        // text[length] is the first byte left out. A three-byte character starting at byte 199 has
        // a continuation byte at 200, so the cut moves back to 199.
        --length;
    }
    std::string shown;
    for (const char c : text.substr(0, length)) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '\n': shown += "\\n"; break;
        case '\r': shown += "\\r"; break;
        case '\t': shown += "\\t"; break;
        case '\\': shown += "\\\\"; break;
        default:
            // UTF-8 bytes from 0x80 up are copied unchanged; 0x1B becomes \x1B.
            if (byte < FirstPrintable || byte == Delete) {
                shown += "\\x";
                shown += HexDigits[byte >> NibbleBits];
                shown += HexDigits[byte & NibbleMask];
            } else {
                shown += c;
            }
        }
    }
    if (length < text.size()) {
        shown += Ellipsis;
    }
    return shown;
}

} // namespace norvgps
