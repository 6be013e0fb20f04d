/*
 * Reads what users and files write as text into angles, sentence switches, numbers, dates,
 * instants and durations. The small readers at the top return nothing on bad input and leave the
 * error to their callers, which throw TValueError with the form they expected. Each reader must
 * account for its whole text, so trailing characters are an error and not ignored. Dates and times
 * share ReadDateAndTime: ReadClockReading builds on it and serves ReadStartTime, while
 * ReadIsoInstant adds fractions and zones of its own. Angles are split into fields here without a
 * range check.
 */
#include "scenario/Values.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <chrono>
#include <cmath>
#include <optional>
#include <string>

namespace norvgps {
namespace {

constexpr double MinutesPerDegree = 60.0;
constexpr double SecondsPerMinute = 60.0;
constexpr int HoursPerDay = 24;
constexpr int MinutesPerHour = 60;
// The integer twin of SecondsPerMinute, for comparing whole fields; the double above serves the
// fractional arithmetic of angles.
constexpr int SecondsPerMinuteWhole = 60;
constexpr int MillisDigits = 3;

// The whole text as a finite number written with "." (never the locale's separator).
std::optional<double> ReadReal(std::string_view text, std::chars_format format = std::chars_format::general) {
    double value = 0.0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value, format);
    // from_chars stops at the first character it cannot use, so `stop != end` is what refuses
    // "12abc". It also reads "inf" and "nan", which the last test turns away. A leading space or
    // plus sign fails as well.
    if (text.empty() || error != std::errc{} || stop != end || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// Accepts a leading minus but no plus or space, and gives nothing for a number beyond 32 bits.
std::optional<std::int32_t> ReadWhole(std::string_view text) {
    std::int32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc{} || stop != end) {
        return std::nullopt;
    }
    return value;
}

// The digits-only integer of exactly `digits` characters at `text[position]`.
std::optional<int> ReadFixedDigits(std::string_view text, std::size_t position, std::size_t digits) {
    // Tested before substr, which would quietly return fewer characters than asked and let a short
    // field pass.
    if (position + digits > text.size()) {
        return std::nullopt;
    }
    // Callers ask for at most four digits, so the sum cannot overflow an int.
    int value = 0;
    for (const char c : text.substr(position, digits)) {
        // Unlike ReadWhole this takes no sign, so "-5" is not a two-character month.
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

// Everything in which latitude and longitude differ when read, so that ReadAngle can serve both;
// `Expected` is the text of its error.
template <typename TDirection>
struct THemispheres {
    char PositiveLetter;
    TDirection Positive;
    char NegativeLetter;
    TDirection Negative;
    const char* Expected;
};

constexpr THemispheres<TLatDirection> LatitudeHemispheres{
    'N', TLatDirection::North, 'S', TLatDirection::South,
    "D:M:S followed by N or S, or decimal degrees"};
constexpr THemispheres<TLongDirection> LongitudeHemispheres{
    'E', TLongDirection::East, 'W', TLongDirection::West,
    "D:M:S followed by E or W, or decimal degrees"};

// "48:07:02.5N", or decimal degrees: "48.1172", "-11.5", "11.5E". The values are not range-tested
// here: the simulator's setters do that, so 91.5 arrives as degree 91 and gets its message.
template <typename TAngle, typename TDirection>
TAngle ReadAngle(std::string_view text, const THemispheres<TDirection>& hemispheres) {
    const TValueError malformed(hemispheres.Expected);
    if (text.empty()) {
        throw malformed;
    }
    // Only the two letters of this axis count. In "48N" read as a longitude the N stays among the
    // numbers and makes them unreadable.
    const bool lettered = text.back() == hemispheres.PositiveLetter || text.back() == hemispheres.NegativeLetter;
    const std::string_view numbers = lettered ? text.substr(0, text.size() - 1) : text;
    TAngle angle;
    // North or east unless the letter says otherwise; a minus sign in decimal degrees may still
    // change it below.
    angle.Direction = lettered && text.back() == hemispheres.NegativeLetter ? hemispheres.Negative : hemispheres.Positive;
    const std::size_t first = numbers.find(':');
    if (first == std::string_view::npos) {
        // Decimal degrees: a sign, or a letter, never both.
        const std::optional<double> degrees = ReadReal(numbers, std::chars_format::fixed);
        // `degrees` is tested first because a lone letter leaves `numbers` empty, and front()
        // needs a character. "-11.5W" is refused for giving both sign and letter.
        if (!degrees || numbers.front() == '+' || (lettered && numbers.front() == '-')) {
            throw malformed;
        }
        // The sign moves into the direction, and the fields below are cut from the magnitude.
        // "-0.0" is not below zero and keeps the positive hemisphere.
        if (*degrees < 0.0) {
            angle.Direction = hemispheres.Negative;
        }
        // For 48.1172 the whole degrees are 48, the rest gives 7.032 minutes, so minute 7, and
        // 0.032 of a minute gives 1.92 seconds.
        const double magnitude = std::fabs(*degrees);
        const double wholeDegrees = std::floor(magnitude);
        const double minutes = (magnitude - wholeDegrees) * MinutesPerDegree;
        const double wholeMinutes = std::floor(minutes);
        // A huge number is capped first, since converting a double beyond the range of int32 is
        // undefined behaviour.
        angle.Degree = static_cast<std::int32_t>(std::min(wholeDegrees, static_cast<double>(INT32_MAX)));
        angle.Minute = static_cast<std::int32_t>(wholeMinutes);
        // Rounding may bring a fraction of a minute just short of one to 60 seconds.
        angle.Second = std::min((minutes - wholeMinutes) * SecondsPerMinute, std::nextafter(SecondsPerMinute, 0.0));
        return angle;
    }
    // The form with colons names its hemisphere by letter alone; there is no default for it.
    if (!lettered) {
        throw malformed;
    }
    const std::size_t second = numbers.find(':', first + 1);
    // Exactly two colons are required: "48:07N" and "48:07:02:5N" both fail here.
    if (second == std::string_view::npos || numbers.find(':', second + 1) != std::string_view::npos) {
        throw malformed;
    }
    // Sizes pass untested, so 48:75:00N gives minute 75. An empty part, as in "48::02N", is
    // unreadable and ends as malformed.
    const auto degree = ReadWhole(numbers.substr(0, first));
    const auto minute = ReadWhole(numbers.substr(first + 1, second - first - 1));
    const auto seconds = ReadReal(numbers.substr(second + 1), std::chars_format::fixed);
    if (!degree || !minute || !seconds) {
        throw malformed;
    }
    angle.Degree = *degree;
    angle.Minute = *minute;
    angle.Second = *seconds;
    return angle;
}

// Whether a date and time of the right form that does not exist is refused with TValueRefusal,
// or answered as no date and time.
enum class TNonexistent : std::uint8_t { Refuse, Nothing };

// "2004-03-23T12:35:19" at the start of `text` (a space may stand for the T when `spaceForT`),
// then what follows it; nothing when it is not of that form, or not a real date and time of day.
std::optional<TDateTime> ReadDateAndTime(std::string_view text, bool spaceForT, TNonexistent nonexistent) {
    constexpr std::string_view Layout = "0000-00-00T00:00:00";
    // The length is tested first, because the indexes that follow reach up to 16. Text after the
    // nineteenth character is left to the caller.
    if (text.size() < Layout.size() || text[4] != '-' || text[7] != '-' ||
        !(text[10] == 'T' || (spaceForT && text[10] == ' ')) || text[13] != ':' || text[16] != ':') {
        return std::nullopt;
    }
    const auto year = ReadFixedDigits(text, 0, 4);
    const auto month = ReadFixedDigits(text, 5, 2);
    const auto day = ReadFixedDigits(text, 8, 2);
    const auto hour = ReadFixedDigits(text, 11, 2);
    const auto minute = ReadFixedDigits(text, 14, 2);
    const auto second = ReadFixedDigits(text, 17, 2);
    // Year 0000 counts as the wrong form and gives nothing, even under Refuse; the calendar type
    // itself would accept it.
    if (!year || !month || !day || !hour || !minute || !second || *year < 1) {
        return std::nullopt;
    }
    const std::chrono::year_month_day date{std::chrono::year{*year}, std::chrono::month{static_cast<unsigned>(*month)},
                                           std::chrono::day{static_cast<unsigned>(*day)}};
    constexpr std::size_t DateLength = 10;       // "YYYY-MM-DD"
    constexpr std::size_t TimeOfDayLength = 8;   // "HH:MM:SS"
    const bool refuse = nonexistent == TNonexistent::Refuse;
    // ok() knows month lengths and leap years: 2024-02-29 passes and 2023-02-29 does not.
    if (!date.ok()) {
        if (refuse) {
            throw TValueRefusal(": the date " + std::string(text.substr(0, DateLength)) + " does not exist");
        }
        return std::nullopt;
    }
    // Hour 24 and second 60 are refused, so a leap second cannot be written.
    if (*hour >= HoursPerDay || *minute >= MinutesPerHour || *second >= SecondsPerMinuteWhole) {
        if (refuse) {
            throw TValueRefusal(": the time of day " + std::string(text.substr(DateLength + 1, TimeOfDayLength)) +
                                " does not exist");
        }
        return std::nullopt;
    }
    // The milliseconds stay 0 here; callers read any fraction themselves.
    return TDateTime{*year, *month, *day, *hour, *minute, *second, 0};
}

} // namespace

TLatitudeOption ReadLatitude(std::string_view text) { return ReadAngle<TLatitudeOption>(text, LatitudeHemispheres); }

TLongitudeOption ReadLongitude(std::string_view text) { return ReadAngle<TLongitudeOption>(text, LongitudeHemispheres); }

// Starts with every sentence off and turns on those named, so the answer is a full list and not a
// change to an earlier one. Names must match exactly, and a space after a comma counts as part of
// the name.
std::vector<bool> ReadSentenceList(std::string_view text) {
    const std::vector<std::string_view> names = SentenceNames();
    std::vector<bool> enabled(names.size(), false);
    std::string_view rest = text;
    for (;;) {
        const std::size_t comma = rest.find(',');
        // Without a comma the count is npos, and substr then takes all that remains.
        const std::string_view item = rest.substr(0, comma);
        std::size_t index = 0;
        while (index < names.size() && names[index] != item) {
            ++index;
        }
        if (index == names.size()) {
            std::string expected = "a comma-separated list of";
            for (const std::string_view name : names) {
                expected += (name == names.front() ? " " : ", ") + std::string(name);
            }
            throw TValueError(expected);
        }
        // Naming a sentence twice sets the same flag again and does no harm.
        enabled[index] = true;
        if (comma == std::string_view::npos) {
            return enabled;
        }
        // After a trailing comma `rest` is empty, and the next round looks that up as an item
        // instead of dropping it.
        rest.remove_prefix(comma + 1);
    }
}

// Uses the general format, so "1e3" is read as 1000, while angles and durations use the fixed
// format and refuse exponents.
double ReadNumber(std::string_view text) {
    const std::optional<double> number = ReadReal(text);
    if (!number) {
        throw TValueError("a number (with \".\" as the decimal separator)");
    }
    return *number;
}

TDateTime ReadClockReading(std::string_view text) {
    const TValueError malformed("a date and time of the form YYYY-MM-DDTHH:MM:SS.mmm");
    constexpr std::size_t WholeSeconds = 19;
    // The whole form first, so that only a text of the right form is told its date does not exist.
    const bool millis = text.size() == WholeSeconds + 1 + MillisDigits;
    // Only 19 or 23 characters pass. "2023-02-30T00:00:00.5" has 21, so it gets the message about
    // the form and not the one about the date.
    if ((text.size() != WholeSeconds && !millis) || (millis && text[WholeSeconds] != '.')) {
        throw malformed;
    }
    const auto millisecond = millis ? ReadFixedDigits(text, WholeSeconds + 1, MillisDigits) : std::optional<int>(0);
    if (!millisecond) {
        throw malformed;
    }
    // Takes only a T between date and time. With Refuse, a date that does not exist leaves as
    // TValueRefusal from inside this call.
    std::optional<TDateTime> reading = ReadDateAndTime(text, false, TNonexistent::Refuse);
    if (!reading) {
        throw malformed;
    }
    reading->Millisecond = *millisecond;
    return *reading;
}

// A final Z only sets `Utc` and is cut off before reading; the fields are not converted, and
// without it the reading is marked as not UTC.
TStartTime ReadStartTime(std::string_view text) {
    TStartTime start;
    start.Utc = !text.empty() && text.back() == 'Z';
    try {
        start.Reading = ReadClockReading(start.Utc ? text.substr(0, text.size() - 1) : text);
    } catch (const TValueRefusal&) {
        // This clause stands first so that the message about a date that does not exist reaches
        // the user. Other errors are reworded below, since this form also allows the Z.
        throw;
    } catch (const TValueError&) {
        throw TValueError("a date and time of the form YYYY-MM-DDTHH:MM:SS[.mmm][Z]");
    }
    return start;
}

// Text without a zone is taken as UTC. A date that does not exist gets the same error as a wrong
// form, because the reader is asked for Nothing.
TSimMillis ReadIsoInstant(std::string_view text) {
    const TValueError malformed("an ISO 8601 date and time such as 2024-05-01T12:00:00Z");
    constexpr std::size_t WholeSeconds = 19;
    const std::optional<TDateTime> reading = ReadDateAndTime(text, true, TNonexistent::Nothing);
    if (!reading) {
        throw malformed;
    }
    TSimMillis instant = InstantOf(*reading);
    std::size_t at = WholeSeconds;
    if (at < text.size() && (text[at] == '.' || text[at] == ',')) {
        ++at;
        const std::size_t digitsStart = at;
        TSimMillis scale = MillisPerSecond;
        TSimMillis fraction = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            // Each digit is worth a tenth of the one before: ".1234" adds 100 + 20 + 3, and by the
            // fourth digit the scale is 0. Digits past milliseconds are thus cut, not rounded, and
            // any number of them is harmless.
            scale /= 10;
            fraction += (text[at] - '0') * scale;
            ++at;
        }
        if (at == digitsStart) {
            throw malformed;
        }
        instant += fraction;
    }
    const std::string_view zone = text.substr(at);
    if (zone.empty() || zone == "Z") {
        return instant;
    }
    // "+hh:mm", "+hhmm" or "+hh": the local time is ahead of UTC by that much.
    if ((zone.front() != '+' && zone.front() != '-') || !(zone.size() == 3 || zone.size() == 5 || zone.size() == 6)) {
        throw malformed;
    }
    const auto hours = ReadFixedDigits(zone, 1, 2);
    // The minutes follow the colon in "+05:30", at index 4, and come at index 3 in "+0530".
    const std::size_t minutesAt = zone.size() == 6 ? 4 : 3;
    if (zone.size() == 6 && zone[3] != ':') {
        throw malformed;
    }
    const auto minutes = zone.size() == 3 ? std::optional<int>(0) : ReadFixedDigits(zone, minutesAt, 2);
    if (!hours || !minutes || *hours >= HoursPerDay || *minutes >= MinutesPerHour) {
        throw malformed;
    }
    const TSimMillis offset = *hours * MillisPerHour + *minutes * MillisPerMinute;
    // Local time ahead of UTC is brought back: 12:00:00+05:30 loses 19,800,000 ms and becomes
    // 06:30:00 UTC.
    return zone.front() == '+' ? instant - offset : instant + offset;
}

// Takes one positive amount and one lower-case unit, with fractions allowed: "1.5h" gives
// 5,400,000 ms. Combined forms such as "1h30m" are refused, as the part before the last letter
// must be a number.
TSimMillis ReadDuration(std::string_view text) {
    struct TUnit {
        char Letter;
        TSimMillis Millis;
    };
    constexpr TUnit Units[] = {{'s', MillisPerSecond}, {'m', MillisPerMinute}, {'h', MillisPerHour}, {'d', MillisPerDay}};
    const TValueError malformed("a duration such as 90s, 15m, 2h or 1d");
    // Longer than this many days would overflow nothing, but no run is meant to last it.
    constexpr double MaximumDays = 1e6;
    if (text.size() < 2) {
        throw malformed;
    }
    for (const TUnit& unit : Units) {
        if (text.back() != unit.Letter) {
            continue;
        }
        const std::optional<double> amount = ReadReal(text.substr(0, text.size() - 1), std::chars_format::fixed);
        // The limit is compared in double before rounding, so the conversion to an integer cannot
        // overflow. Zero and negative amounts are refused here too.
        if (!amount || *amount <= 0.0 || text.front() == '+' ||
            *amount * static_cast<double>(unit.Millis) > MaximumDays * static_cast<double>(MillisPerDay)) {
            throw malformed;
        }
        const auto millis = static_cast<TSimMillis>(std::llround(*amount * static_cast<double>(unit.Millis)));
        // A tiny amount may round to nothing: "0.0001s" is 0.1 ms and becomes 0. Refusing it keeps
        // each result at 1 ms or more.
        if (millis < 1) {
            throw malformed;
        }
        return millis;
    }
    // Reached when the last character is no known unit, as in a bare "90".
    throw malformed;
}

} // namespace norvgps
