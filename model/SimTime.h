// Simulated time: one count of milliseconds on the UTC time scale, and its calendar form.
#pragma once

#include <cstdint>

#include "port/Platform.h"

namespace norvgps {

// Milliseconds since 1970-01-01T00:00:00.000 on the proleptic Gregorian calendar, leap seconds
// not counted (as POSIX time). Every layer below the front ends speaks of instants in this unit.
using TSimMillis = std::int64_t;

inline constexpr TSimMillis MillisPerSecond = 1000;
inline constexpr TSimMillis MillisPerMinute = 60 * MillisPerSecond;
inline constexpr TSimMillis MillisPerHour = 60 * MillisPerMinute;
inline constexpr TSimMillis MillisPerDay = 24 * MillisPerHour;

// The calendar date and time of day of an instant; valid for years 1 to 9999.
TDateTime CalendarOf(TSimMillis instant);

// The instant of a calendar reading; the reading must be a real date and time of day.
TSimMillis InstantOf(const TDateTime& reading);

} // namespace norvgps
