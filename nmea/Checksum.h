// The one NMEA 0183 checksum: the exclusive or of the characters between a sentence's "$" or "!"
// and its "*", written as two upper-case hex digits.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <type_traits>

namespace norvgps::nmea {

inline constexpr char SentenceStart = '$';
inline constexpr char EncapsulatedStart = '!';
inline constexpr char FieldSeparator = ',';
inline constexpr char ChecksumMark = '*';
inline constexpr std::size_t ChecksumLength = 2;
inline constexpr std::string_view LineEnd = "\r\n";

namespace detail {

inline constexpr std::size_t WordBytes = sizeof(std::uint64_t);
inline constexpr unsigned ByteBits = 8;

// The eight bytes of `text` from `at` as one word, in whatever order the machine keeps them.
constexpr std::uint64_t WordAt(std::string_view text, std::size_t at)
{
    std::uint64_t word = 0;
    if (std::is_constant_evaluated()) {
        for (std::size_t byte = 0; byte < WordBytes; ++byte) {
            word |= std::uint64_t{static_cast<unsigned char>(text[at + byte])} << (ByteBits * byte);
        }
    } else {
        std::memcpy(&word, text.data() + at, WordBytes);
    }
    return word;
}

} // namespace detail

// Exclusive or of `text` eight bytes at a time, not yet folded: a writer that takes a sentence in
// pieces combines the pieces' words and folds once (Folded) at the end.
constexpr std::uint64_t XorWords(std::string_view text)
{
    std::uint64_t wide = 0;
    std::size_t at = 0;
    for (; at + detail::WordBytes <= text.size(); at += detail::WordBytes) {
        wide ^= detail::WordAt(text, at);
    }
    for (; at < text.size(); ++at) {
        wide ^= static_cast<unsigned char>(text[at]);
    }
    return wide;
}

// The checksum of the bytes whose words XorWords combined into `wide`.
constexpr unsigned Folded(std::uint64_t wide)
{
    for (unsigned half = detail::WordBytes * detail::ByteBits / 2; half >= detail::ByteBits; half /= 2) {
        wide ^= wide >> half;
    }
    return static_cast<unsigned>(wide & 0xFFU);
}

// Exclusive or of every byte of `text`, folded from eight bytes at a time: the order in which bytes
// are combined does not change it. Usable at compile time, for the fixed parts of a layout.
constexpr unsigned XorOf(std::string_view text) { return Folded(XorWords(text)); }

// The text a checksum covers: after the start mark, up to the "*" or the end.
constexpr std::string_view ChecksummedPart(std::string_view sentence)
{
    if (sentence.empty()) {
        return {};
    }
    return sentence.substr(1, sentence.find(ChecksumMark, 1) - 1);
}

constexpr unsigned ChecksumOf(std::string_view sentence) { return XorOf(ChecksummedPart(sentence)); }

namespace detail {
// At namespace scope, so that the table is read from where it lies rather than built on the stack
// at each call.
inline constexpr std::string_view HexDigitChars = "0123456789ABCDEF";
} // namespace detail

constexpr std::array<char, ChecksumLength> HexDigits(unsigned sum)
{
    return {detail::HexDigitChars[(sum >> 4U) & 0x0FU], detail::HexDigitChars[sum & 0x0FU]};
}

// The value of a hex digit of either case; nothing for any other character.
constexpr std::optional<unsigned> HexValue(char c)
{
    if (c >= '0' && c <= '9') {
        return static_cast<unsigned>(c - '0');
    }
    if (c >= 'A' && c <= 'F') {
        return static_cast<unsigned>(c - 'A' + 10);
    }
    if (c >= 'a' && c <= 'f') {
        return static_cast<unsigned>(c - 'a' + 10);
    }
    return std::nullopt;
}

// What a sentence's checksum field says.
enum class EChecksumState : std::uint8_t {
    Absent,    // no "*", or fewer than two characters after it
    Invalid,   // the two characters after "*" are not hex digits
    Given,
};

struct TGivenChecksum {
    EChecksumState State = EChecksumState::Absent;
    unsigned Value = 0;
};

// The two characters after the first "*" read as a checksum; whatever follows them is not looked at.
constexpr TGivenChecksum GivenChecksum(std::string_view sentence)
{
    const std::size_t mark = sentence.find(ChecksumMark);
    if (mark == std::string_view::npos || mark + 1 + ChecksumLength > sentence.size()) {
        return {};
    }
    const auto high = HexValue(sentence[mark + 1]);
    const auto low = HexValue(sentence[mark + 2]);
    if (!high || !low) {
        return {EChecksumState::Invalid, 0};
    }
    return {EChecksumState::Given, *high << 4U | *low};
}

// Whether a sentence's "*hh" matches its characters; a sentence without one passes.
constexpr bool ChecksumMatches(std::string_view sentence)
{
    const TGivenChecksum given = GivenChecksum(sentence);
    return given.State == EChecksumState::Absent ||
           (given.State == EChecksumState::Given && given.Value == ChecksumOf(sentence));
}

} // namespace norvgps::nmea
