// Simulated time: one count of milliseconds on the UTC time scale, and its calendar form.
#pragma once

#include <cstdint>

#include "port/Platform.h"
#include "units/Time.h"

namespace norvgps {

// Milliseconds since 1970-01-01T00:00:00.000 on the proleptic Gregorian calendar, leap seconds
// not counted (as POSIX time). Every layer below the front ends speaks of instants in this unit.
using TSimMillis = std::int64_t;

using units::MillisPerSecond;
inline constexpr TSimMillis MillisPerMinute = units::SecondsPerMinute * MillisPerSecond;
inline constexpr TSimMillis MillisPerHour = units::MinutesPerHour * MillisPerMinute;
inline constexpr TSimMillis MillisPerDay = units::HoursPerDay * MillisPerHour;

// The calendar date and time of day of an instant; valid for years 1 to 9999.
TDateTime CalendarOf(TSimMillis instant);

// The instant of a calendar reading; the reading must be a real date and time of day.
TSimMillis InstantOf(const TDateTime& reading);

} // namespace norvgps
