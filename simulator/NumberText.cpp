#include "NumberText.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <system_error>

namespace norvgps::detail {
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

// The magnitude to 18 significant digits, then to 15 with the 16th digit deciding.
TDigits RoundedDigits(double magnitude) noexcept
{
    char scratch[kScratchCapacity];
    // For a normal double the shortest text that reads back as the same double lies within
    // half a unit in the last place, 2^-53 of the value; when it has at most 15 digits that
    // is far inside half a 15th-digit step, so the two-step rounding lands on it and the
    // costlier path is not needed. Subnormals have coarser units and always take that path.
    if (magnitude >= std::numeric_limits<double>::min()) {
        auto shortest = std::to_chars(scratch, scratch + sizeof scratch, magnitude, std::chars_format::scientific);
        TDigits digits = ReadScientific(scratch, shortest.ptr);
        if (digits.Count <= kSignificantDigits) {
            DropTrailingZeros(digits);
            return digits;
        }
    }

    auto precise = std::to_chars(scratch, scratch + sizeof scratch, magnitude, std::chars_format::scientific,
                                 kFirstPassDigits - 1);
    TDigits digits = ReadScientific(scratch, precise.ptr);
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
        auto written = std::to_chars(out + at, out + kNumberTextCapacity, std::abs(shown));
        at = static_cast<std::size_t>(written.ptr - out);
    }
    return at;
}

} // namespace norvgps::detail
