#include "nmea/NumberText.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <system_error>

namespace norvgps::nmea {
namespace {

// Significant digits a number text keeps.
constexpr int kSignificantDigits = 15;
// Significant digits of the first, correctly rounded reading of the value.
constexpr int kFirstPassDigits = 18;
// Range of the exponent E (value = 0.d1..dn × 10^E) written in plain notation.
constexpr int kLowestPlainExponent = -3;
constexpr int kHighestPlainExponent = 15;
// A 16th digit from this one up raises the 15th.
constexpr char kRoundUpDigit = '5';
// Room for any to_chars output of a double in scientific notation.
constexpr std::size_t kScratchCapacity = 64;

// The significant digits d1..dn (no trailing zeros) and E with value = 0.d1..dn × 10^E.
struct TDigits {
    char Digit[kFirstPassDigits + 1] = {};
    int Count = 0;
    int Exponent = 0;
};

// Reads the "d.ddde±xx" text that std::to_chars writes in scientific notation.
TDigits ReadScientific(const char* first, const char* last) noexcept
{
    TDigits digits;
    const char* p = first;
    for (; p != last && *p != 'e'; ++p) {
        if (*p != '.' && digits.Count <= kFirstPassDigits) {
            digits.Digit[digits.Count++] = *p;
        }
    }
    int exponent = 0;
    if (p != last) {
        ++p;
        bool negative = false;
        if (p != last && (*p == '+' || *p == '-')) {
            negative = *p == '-';
            ++p;
        }
        std::from_chars(p, last, exponent);
        if (negative) {
            exponent = -exponent;
        }
    }
    digits.Exponent = exponent + 1;
    return digits;
}

void DropTrailingZeros(TDigits& digits) noexcept
{
    while (digits.Count > 1 && digits.Digit[digits.Count - 1] == '0') {
        --digits.Count;
    }
}

// Bits in the significand of a double, its hidden bit included.
constexpr int kSignificandBits = std::numeric_limits<double>::digits;
// The largest power of ten whose product with a significand still fits 128 bits.
constexpr int kMostExactScale = 22;
constexpr std::uint64_t kDecimalBase = 10;
constexpr unsigned kWideBits = 128;
// GCC's 128-bit integer, which -Wpedantic would otherwise flag as outside ISO C++.
__extension__ using TWide = unsigned __int128;

constexpr std::array<TWide, kMostExactScale + 1> kWidePowersOfTen = [] {
    std::array<TWide, kMostExactScale + 1> powers{};
    TWide power = 1;
    for (TWide& entry : powers) {
        entry = power;
        power *= kDecimalBase;
    }
    return powers;
}();

// The first 18 significant digits of a normal magnitude, rounded to nearest, worked out from its
// significand and exponent in 128-bit integers: what the scientific text of that precision holds,
// without the cost of writing it. False, leaving the work to that text, outside the range where
// the product fits, and on an exact tie, where the text's rounding rule would have to be known.
bool ExactFirstDigits(double magnitude, TDigits& digits) noexcept
{
    int binaryExponent = 0;
    const double fraction = std::frexp(magnitude, &binaryExponent);
    const auto significand = static_cast<std::uint64_t>(std::ldexp(fraction, kSignificandBits));
    // magnitude = significand / 2^shift
    const int shift = kSignificandBits - binaryExponent;
    if (shift <= 0 || shift >= static_cast<int>(kWideBits)) {
        return false;
    }
    const TWide lowest = kWidePowersOfTen[kFirstPassDigits - 1];
    const TWide bound = lowest * kDecimalBase;
    int exponent = static_cast<int>(std::floor(std::log10(magnitude)));
    // The logarithm may miss by one next to a power of ten: the digits' count tells, and corrects.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int scale = kFirstPassDigits - 1 - exponent;
        if (scale < 0 || scale > kMostExactScale) {
            return false;
        }
        const TWide scaled = static_cast<TWide>(significand) * kWidePowersOfTen[static_cast<std::size_t>(scale)];
        TWide whole = scaled >> shift;
        const TWide rest = scaled - (whole << shift);
        const TWide half = static_cast<TWide>(1) << (shift - 1);
        if (rest == half) {
            return false;
        }
        if (rest > half) {
            ++whole;
        }
        if (whole >= bound) {
            ++exponent;
            continue;
        }
        if (whole < lowest) {
            --exponent;
            continue;
        }
        // Below 10^18, the digits fit 64 bits, where division is cheap.
        auto narrow = static_cast<std::uint64_t>(whole);
        for (int i = kFirstPassDigits - 1; i >= 0; --i) {
            digits.Digit[i] = static_cast<char>('0' + static_cast<int>(narrow % kDecimalBase));
            narrow /= kDecimalBase;
        }
        digits.Count = kFirstPassDigits;
        digits.Exponent = exponent + 1;
        return true;
    }
    return false;
}

// The magnitude to 18 significant digits, then to 15 with the 16th digit deciding.
TDigits RoundedDigits(double magnitude) noexcept
{
    // For a normal double the shortest text that reads back as the same double lies within
    // half a unit in the last place, 2^-53 of the value; when it has at most 15 digits that
    // is far inside half a 15th-digit step, so the two-step rounding lands on it. Where the
    // 18 digits come cheaply the two-step rounding serves every value; otherwise the shortest
    // text spares the costlier path when it can. Subnormals have coarser units and always take
    // that path.
    const bool normal = magnitude >= std::numeric_limits<double>::min();
    TDigits digits;
    if (!normal || !ExactFirstDigits(magnitude, digits)) {
        char scratch[kScratchCapacity];
        if (normal) {
            auto shortest = std::to_chars(scratch, scratch + sizeof scratch, magnitude, std::chars_format::scientific);
            digits = ReadScientific(scratch, shortest.ptr);
            if (digits.Count <= kSignificantDigits) {
                DropTrailingZeros(digits);
                return digits;
            }
        }
        auto precise = std::to_chars(scratch, scratch + sizeof scratch, magnitude, std::chars_format::scientific,
                                     kFirstPassDigits - 1);
        digits = ReadScientific(scratch, precise.ptr);
    }
    const bool roundUp = digits.Digit[kSignificantDigits] >= kRoundUpDigit;
    digits.Count = kSignificantDigits;
    if (roundUp) {
        int i = kSignificantDigits - 1;
        while (i >= 0 && digits.Digit[i] == '9') {
            digits.Digit[i] = '0';
            --i;
        }
        if (i >= 0) {
            ++digits.Digit[i];
        } else {
            digits.Digit[0] = '1';
            digits.Count = 1;
            ++digits.Exponent;
        }
    }
    DropTrailingZeros(digits);
    return digits;
}

// Decimal places tried by the quick path; with at most four, every value it takes lies in
// the range written in plain notation.
constexpr int kQuickDecimals = 4;
constexpr double kPowersOfTen[kQuickDecimals + 1] = {1.0, 10.0, 100.0, 1000.0, 10000.0};
// The quick path takes only integers n below this (at most 15 digits).
constexpr double kFifteenDigitBound = 1e15;

// Writes a normal magnitude that equals n / 10^d (n below 10^15, d at most 4) as its plain
// text. Such a decimal rounds to the double, so it lies within half a unit in the last place
// of it and is what the two-step rounding gives. False when the magnitude has no such form.
bool PutShortDecimal(double magnitude, char* out, std::size_t& at) noexcept
{
    for (int places = 0; places <= kQuickDecimals; ++places) {
        const double scaled = std::nearbyint(magnitude * kPowersOfTen[places]);
        if (!(scaled < kFifteenDigitBound)) {
            return false;
        }
        if (scaled == 0.0 || scaled / kPowersOfTen[places] != magnitude) {
            continue;
        }
        char digits[kScratchCapacity];
        const char* end = std::to_chars(digits, digits + sizeof digits, static_cast<unsigned long long>(scaled)).ptr;
        const auto count = static_cast<int>(end - digits);
        if (count > places) {
            const int whole = count - places;
            std::memcpy(out + at, digits, static_cast<std::size_t>(whole));
            at += static_cast<std::size_t>(whole);
            if (places > 0) {
                out[at++] = '.';
                std::memcpy(out + at, digits + whole, static_cast<std::size_t>(places));
                at += static_cast<std::size_t>(places);
            }
        } else {
            out[at++] = '0';
            out[at++] = '.';
            for (int i = count; i < places; ++i) {
                out[at++] = '0';
            }
            std::memcpy(out + at, digits, static_cast<std::size_t>(count));
            at += static_cast<std::size_t>(count);
        }
        return true;
    }
    return false;
}

std::size_t Put(char* out, std::size_t at, const char* text, std::size_t length) noexcept
{
    std::memcpy(out + at, text, length);
    return at + length;
}

} // namespace

std::size_t FormatNumberText(double value, char* out) noexcept
{
    if (value == 0.0) {
        return Put(out, 0, "0", 1);
    }
    if (std::isnan(value)) {
        return Put(out, 0, "NAN", 3);
    }
    if (std::isinf(value)) {
        return value < 0 ? Put(out, 0, "-INF", 4) : Put(out, 0, "INF", 3);
    }

    const double magnitude = std::fabs(value);
    std::size_t at = 0;
    if (value < 0) {
        out[at++] = '-';
    }
    if (magnitude >= std::numeric_limits<double>::min() && PutShortDecimal(magnitude, out, at)) {
        return at;
    }
    const TDigits digits = RoundedDigits(magnitude);
    const int n = digits.Count;
    const int e = digits.Exponent;
    if (e >= kLowestPlainExponent && e <= kHighestPlainExponent) {
        if (e <= 0) {
            out[at++] = '0';
            out[at++] = '.';
            for (int i = 0; i < -e; ++i) {
                out[at++] = '0';
            }
            at = Put(out, at, digits.Digit, static_cast<std::size_t>(n));
        } else {
            for (int i = 0; i < e; ++i) {
                out[at++] = i < n ? digits.Digit[i] : '0';
            }
            if (n > e) {
                out[at++] = '.';
                at = Put(out, at, digits.Digit + e, static_cast<std::size_t>(n - e));
            }
        }
    } else {
        out[at++] = digits.Digit[0];
        if (n > 1) {
            out[at++] = '.';
            at = Put(out, at, digits.Digit + 1, static_cast<std::size_t>(n - 1));
        }
        out[at++] = 'E';
        const int shown = e - 1;
        if (shown < 0) {
            out[at++] = '-';
        }
        auto written = std::to_chars(out + at, out + NumberTextRoom, std::abs(shown));
        at = static_cast<std::size_t>(written.ptr - out);
    }
    return at;
}

std::string NumberText(double value)
{
    char text[NumberTextRoom];
    return std::string(text, FormatNumberText(value, text));
}

std::string PadLeft(std::string_view text, int width, char fill)
{
    const TPadding padding = PaddingOf(text.size(), width);
    std::string padded(padding.Fill, fill);
    padded.append(text.substr(0, padding.Kept));
    return padded;
}

std::string ReplaceSeparator(std::string_view text, std::string_view separator, std::string_view replacement)
{
    if (separator.empty()) {
        return std::string(text);
    }
    std::string replaced;
    replaced.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        if (text.substr(at, separator.size()) == separator) {
            replaced += replacement;
            at += separator.size();
        } else {
            replaced += text[at++];
        }
    }
    return replaced;
}

} // namespace norvgps::nmea
