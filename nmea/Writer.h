// The writer of NMEA 0183 sentences: each is built in a buffer on the stack, its checksum kept
// running over the characters as they leave the buffer, and reaches the caller's string in one append.
#pragma once

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "nmea/Checksum.h"
#include "nmea/NumberText.h"
#include "units/Angles.h"

namespace norvgps::nmea {

namespace detail {

// The longest text of one field: a list (twelve IDs, or four satellites of four numbers) or a
// number in fixed notation, whose largest double has 309 integer digits.
inline constexpr std::size_t FieldRoom = 400;
inline constexpr std::size_t SentenceRoom = 1024;
static_assert(SentenceRoom >= 2 * FieldRoom, "a sentence's buffer holds its start and a whole field");
static_assert(FieldRoom >= NumberTextRoom, "a field holds any number text");
// The text of any long long, its sign included.
inline constexpr std::size_t IntegerRoom = 24;
// Texts up to this length are copied character by character.
inline constexpr std::size_t ShortCopy = 16;
// Scaled values below this are exact integers whose quotient by the scale still reads back to
// the same decimals, so they are written digit by digit; larger ones go through std::to_chars.
inline constexpr double ExactScaledLimit = static_cast<double>(std::int64_t{1} << 50);
inline constexpr std::array<double, 4> PowersOfTen = {1.0, 10.0, 100.0, 1000.0};
inline constexpr unsigned long long DecimalBase = 10;
// The digits of the largest unsigned long long.
inline constexpr int LongestUnsigned = 20;
inline constexpr unsigned long long Hundred = DecimalBase * DecimalBase;
// 10^0 to 10^19, each the least number of one more digit than its index.
inline constexpr auto WholePowersOfTen = [] {
    std::array<unsigned long long, LongestUnsigned> powers{};
    unsigned long long power = 1;
    for (unsigned long long& entry : powers) {
        entry = power;
        power *= DecimalBase;
    }
    return powers;
}();
// "00" to "99", each number's two digits at twice its index.
inline constexpr auto DigitPairs = [] {
    std::array<char, 2 * Hundred> pairs{};
    for (unsigned long long n = 0; n < Hundred; ++n) {
        pairs[2 * n] = static_cast<char>('0' + n / DecimalBase);
        pairs[2 * n + 1] = static_cast<char>('0' + n % DecimalBase);
    }
    return pairs;
}();
using units::MinutesPerDegree;
// Latitude and longitude are written to ten-thousandths of a minute unless asked for more.
inline constexpr int MinuteFractionWidth = 4;
inline constexpr int MinuteWidth = 2;
using units::FullTurnDegrees;
inline constexpr int DirectionDecimals = 1;

} // namespace detail

inline constexpr int LatitudeDegreeWidth = 2;
inline constexpr int LongitudeDegreeWidth = 3;

// `value` rounded half away from zero, as std::round, without a call into the maths library for
// the values the writer meets: below 2^52 the whole part and the fraction are both exact.
inline double Rounded(double value)
{
    constexpr double exactLimit = static_cast<double>(std::int64_t{1} << 52);
    if (!(std::abs(value) < exactLimit)) {
        return std::round(value);
    }
    const auto whole = static_cast<std::int64_t>(value);
    const double fraction = value - static_cast<double>(whole);
    if (fraction >= 0.5) {
        return static_cast<double>(whole + 1);
    }
    if (fraction <= -0.5) {
        return static_cast<double>(whole - 1);
    }
    // A zero keeps its sign, as std::round keeps it for -0.4.
    return std::copysign(static_cast<double>(whole), value);
}

// `degrees` brought into [0, 360).
inline double WrappedDegrees(double degrees)
{
    // fmod returns a value already in [0, 360) unchanged, so only the others need it.
    if (degrees >= 0.0 && degrees < detail::FullTurnDegrees) {
        return degrees;
    }
    const double wrapped = std::fmod(degrees, detail::FullTurnDegrees);
    return wrapped < 0.0 ? wrapped + detail::FullTurnDegrees : wrapped;
}

// One sentence at a time, "$" to CR LF, into `out`. The caller puts the separators; before each
// field it calls Room, so that no field checks for room per character.
class TSentenceWriter {
public:
    explicit TSentenceWriter(std::string& out) : FOut(out) {}
    TSentenceWriter(const TSentenceWriter&) = delete;
    TSentenceWriter& operator=(const TSentenceWriter&) = delete;

    void Begin(std::string_view talker, std::string_view type, char start = SentenceStart)
    {
        // A sentence begun and not ended is dropped; the ended ones held stay.
        FEnd = FHeld;
        FSum = 0;
        Put(start);
        // The start mark is outside the checksum.
        FSummed = FEnd;
        Put(talker);
        Put(type);
    }

    // Makes room for one field, handing what is written so far to the caller's string if needed.
    void Room()
    {
        if (static_cast<std::size_t>(FText + detail::SentenceRoom - FEnd) < detail::FieldRoom) {
            Flush();
        }
    }

    // The checksum and the line end; the sentence is then in the caller's string.
    void End()
    {
        EndHeld();
        Flush();
    }

    // The checksum and the line end, the sentence held in the buffer with those ended before it:
    // the held sentences reach the caller's string together, at Flush or when Room needs their
    // space, so a burst of short sentences costs one append. The caller flushes when it is done.
    void EndHeld()
    {
        Sum();
        const auto digits = HexDigits(FSum);
        char* end = FEnd;
        *end++ = ChecksumMark;
        *end++ = digits[0];
        *end++ = digits[1];
        for (const char c : LineEnd) {
            *end++ = c;
        }
        FEnd = end;
        FSummed = end;
        FHeld = end;
    }

    // Hands what is written so far to the caller's string.
    void Flush()
    {
        Sum();
        FOut.append(FText, static_cast<std::size_t>(FEnd - FText));
        FEnd = FText;
        FSummed = FText;
        FHeld = FText;
    }

    void Put(char c) { *FEnd++ = c; }

    // Where the next character goes, and what was written since such a place within one field.
    const char* Here() const { return FEnd; }
    std::string_view Since(const char* here) const { return {here, static_cast<std::size_t>(FEnd - here)}; }
    // Most texts put are a few characters each, for which a loop beats a call to memcpy. The end is
    // kept in a local while copying: stored through a char pointer, the member could alias the
    // characters and would be stored and reloaded for each.
    void Put(std::string_view text)
    {
        char* end = FEnd;
        if (text.size() > detail::ShortCopy) {
            std::memcpy(end, text.data(), text.size());
            FEnd = end + text.size();
            return;
        }
        for (const char c : text) {
            *end++ = c;
        }
        FEnd = end;
    }

    // `value` in decimal, zero-padded on the left to `width` characters; a negative value's
    // zeros go before its sign.
    void Padded(long long value, int width)
    {
        if (value < 0) {
            char digits[detail::IntegerRoom];
            const char* const end = std::to_chars(digits, digits + detail::IntegerRoom, value).ptr;
            for (auto length = end - digits; length < width; ++length) {
                Put('0');
            }
            Put(std::string_view(digits, static_cast<std::size_t>(end - digits)));
            return;
        }
        // The digits are written from the last one back, two at a time, straight into place.
        auto rest = static_cast<unsigned long long>(value);
        int length = 1;
        for (unsigned long long bound = detail::DecimalBase; rest >= bound && length < detail::LongestUnsigned;
             bound *= detail::DecimalBase) {
            ++length;
        }
        char* const end = FEnd + std::max(length, width);
        char* digit = end;
        while (rest >= detail::Hundred) {
            const char* pair = detail::DigitPairs.data() + 2 * (rest % detail::Hundred);
            rest /= detail::Hundred;
            *--digit = pair[1];
            *--digit = pair[0];
        }
        if (rest >= detail::DecimalBase) {
            const char* pair = detail::DigitPairs.data() + 2 * rest;
            *--digit = pair[1];
            *--digit = pair[0];
        } else {
            *--digit = static_cast<char>('0' + rest);
        }
        while (digit != FEnd) {
            *--digit = '0';
        }
        FEnd = end;
    }

    // Exactly `width` characters of the decimal text of `value` (its sign included), as PadLeft
    // gives them: zeros in front of a shorter text, only the first `width` characters of a longer one.
    void Columns(long long value, int width)
    {
        if (value >= 0 && width > 0 && static_cast<std::size_t>(width) < detail::WholePowersOfTen.size() &&
            static_cast<unsigned long long>(value) < detail::WholePowersOfTen[static_cast<std::size_t>(width)]) {
            Padded(value, width);  // no more digits than the width: nothing to cut
            return;
        }
        char digits[detail::IntegerRoom];
        const char* const end = std::to_chars(digits, digits + detail::IntegerRoom, value).ptr;
        const TPadding padding = PaddingOf(static_cast<std::size_t>(end - digits), width);
        for (std::size_t i = 0; i < padding.Fill; ++i) {
            Put('0');
        }
        Put(std::string_view(digits, padding.Kept));
    }

    // The number text of `value`: at most 15 significant digits (see nmea/NumberText.h).
    void Number(double value) { FEnd += FormatNumberText(value, FEnd); }

    // `value` rounded to `decimals` (at most three) in fixed notation, never "-0.0", with at least
    // `width` integer digits.
    void Fixed(double value, int decimals, int width = 1)
    {
        // Each count of decimals has its own body, so that its divisions are by constants.
        switch (decimals) {
        case 0: FixedTo<0>(value, width); break;
        case 1: FixedTo<1>(value, width); break;
        case 2: FixedTo<2>(value, width); break;
        default: FixedTo<3>(value, width); break;
        }
    }

    // ddmm.mmmm (degreeWidth 2) or dddmm.mmmm (3) of the magnitude of `degrees`, rounded to the last digit.
    void Angle(double degrees, int degreeWidth) { AngleTo<detail::MinuteFractionWidth>(degrees, degreeWidth); }

    // As Angle, with 4 to 7 decimals of the minutes; others write 4.
    void Angle(double degrees, int degreeWidth, int minuteDecimals)
    {
        switch (minuteDecimals) {
        case 5: AngleTo<5>(degrees, degreeWidth); break;
        case 6: AngleTo<6>(degrees, degreeWidth); break;
        case 7: AngleTo<7>(degrees, degreeWidth); break;
        default: AngleTo<detail::MinuteFractionWidth>(degrees, degreeWidth); break;
        }
    }

    // A direction in [0, 360) to `decimals` (at most three): 359.96 is written 0.0, never 360.0.
    void Direction(double degrees, int decimals = detail::DirectionDecimals)
    {
        const double scale = detail::PowersOfTen[static_cast<std::size_t>(decimals)];
        Fixed(WrappedDegrees(Rounded(WrappedDegrees(degrees) * scale) / scale), decimals);
    }

private:
    template <int Decimals>
    void FixedTo(double value, int width)
    {
        constexpr auto decimals = static_cast<std::size_t>(Decimals);
        constexpr double scale = detail::PowersOfTen[decimals];
        const double scaled = Rounded(value * scale);
        if (std::abs(scaled) < detail::ExactScaledLimit) {
            auto units = static_cast<long long>(scaled);
            if (units < 0) {
                Put('-');
                units = -units;
            }
            constexpr auto whole = static_cast<long long>(scale);
            Padded(units / whole, width);
            if constexpr (Decimals > 0) {
                Put('.');
                Padded(units % whole, Decimals);
            }
            return;
        }
        // A NaN, an infinity or a value too large to be an exact count of the last decimal.
        double rounded = scaled / scale;
        if (rounded == 0.0) {
            rounded = 0.0;
        }
        FEnd = std::to_chars(FEnd, FEnd + detail::FieldRoom, rounded, std::chars_format::fixed, Decimals).ptr;
    }

    template <int Decimals>
    void AngleTo(double degrees, int degreeWidth)
    {
        constexpr long long scale = [] {
            long long value = 1;
            for (int i = 0; i < Decimals; ++i) {
                value *= static_cast<long long>(detail::DecimalBase);
            }
            return value;
        }();
        const double scaled = std::abs(degrees) * detail::MinutesPerDegree * static_cast<double>(scale);
        const long long units = scaled < detail::ExactScaledLimit ? static_cast<long long>(Rounded(scaled)) : std::llround(scaled);
        const long long perDegree = static_cast<long long>(detail::MinutesPerDegree) * scale;
        Padded(units / perDegree, degreeWidth);
        Padded((units % perDegree) / scale, detail::MinuteWidth);
        Put('.');
        Padded(units % scale, Decimals);
    }

    void Sum()
    {
        FSum ^= XorOf(std::string_view(FSummed, static_cast<std::size_t>(FEnd - FSummed)));
        FSummed = FEnd;
    }

    std::string& FOut;
    char FText[detail::SentenceRoom];
    char* FEnd = FText;
    const char* FSummed = FText;
    // Where the sentences ended and held in the buffer end.
    char* FHeld = FText;
    unsigned FSum = 0;
};

} // namespace norvgps::nmea
