// Units of time and their whole factors. Every layer converts through these; none writes a
// factor of its own.
#pragma once

#include <cstdint>

namespace norvgps::units {

inline constexpr std::int64_t MillisPerSecond = 1000;
inline constexpr std::int64_t SecondsPerMinute = 60;
inline constexpr std::int64_t MinutesPerHour = 60;
inline constexpr std::int64_t HoursPerDay = 24;
inline constexpr std::int64_t DaysPerWeek = 7;
inline constexpr std::int64_t SecondsPerHour = SecondsPerMinute * MinutesPerHour;
inline constexpr std::int64_t SecondsPerDay = SecondsPerHour * HoursPerDay;
inline constexpr std::int64_t SecondsPerWeek = SecondsPerDay * DaysPerWeek;

// Seconds in a count of milliseconds, and the nearest count of milliseconds in seconds.
constexpr double SecondsOfMillis(double millis) { return millis / static_cast<double>(MillisPerSecond); }
constexpr double MillisOfSeconds(double seconds) { return seconds * static_cast<double>(MillisPerSecond); }

} // namespace norvgps::units
