// The texts a front end reads into values: coordinates, sentence lists, instants and durations.
// Each reader takes the whole text and throws TValueError when it is malformed.
#pragma once

#include <charconv>
#include <cstdint>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "model/InputError.h"
#include "model/SimTime.h"
#include "scenario/StateOptions.h"

namespace norvgps {

// A text that is not of the expected form; what() says what was expected ("a number", ...).
class TValueError : public TInputError {
public:
    using TInputError::TInputError;
};

// A text of the expected form whose value cannot be; what() says why, to follow the value
// (": the date 2024-02-30 does not exist").
class TValueRefusal : public TValueError {
public:
    using TValueError::TValueError;
};

// "48:07:02.5N" (degrees and minutes whole, seconds with decimals), or decimal degrees signed
// ("-11.5") or with the hemisphere letter ("11.5E"). Ranges are the simulator's to check.
TLatitudeOption ReadLatitude(std::string_view text);
TLongitudeOption ReadLongitude(std::string_view text);

// "GGA,RMC": one flag per SentenceNames() entry.
std::vector<bool> ReadSentenceList(std::string_view text);

// A plain number written with "." (never the locale's separator), finite.
double ReadNumber(std::string_view text);

// A whole number in decimal digits, with a "-" where the type takes one.
template <typename TWhole = std::int64_t>
TWhole ReadWholeNumber(std::string_view text) {
    TWhole value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc{} || stop != end) {
        throw TValueError("a whole number");
    }
    return value;
}

// "2004-03-23T12:35:19[.mmm]"; TValueRefusal when the date or the time of day does not exist.
TDateTime ReadClockReading(std::string_view text);

// The start of a run: a clock reading with an optional trailing "Z" (which says it is UTC).
struct TStartTime {
    TDateTime Reading;
    bool Utc = false;
};
TStartTime ReadStartTime(std::string_view text);

// An ISO 8601 instant as files write it: "2024-05-01T12:00:00Z", with optional fractions of a
// second (kept to the millisecond) and an optional "Z" or "+hh:mm"/"-hh:mm" offset from UTC
// (none: UTC). A space may stand for the "T".
TSimMillis ReadIsoInstant(std::string_view text);

// "90s", "15m", "2h", "1d" (a whole or decimal number and its unit), more than zero.
TSimMillis ReadDuration(std::string_view text);

} // namespace norvgps
