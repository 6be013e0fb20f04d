/*
 * Converts between a millisecond count and calendar fields by splitting off whole days, which
 * std::chrono turns into a date and back. The two functions undo each other for real dates and
 * times of day.
 */
#include "model/SimTime.h"

#include <chrono>

namespace norvgps {
namespace {

// Floor division, so that instants before 1970 still fall on the right day.
constexpr TSimMillis FloorDiv(TSimMillis value, TSimMillis divisor) {
    // Plain division rounds towards zero. For -1 ms it gives day 0; the correction makes it day
    // -1, leaving 86,399,999 ms, which reads 1969-12-31T23:59:59.999.
    return value / divisor - ((value % divisor != 0) && ((value < 0) != (divisor < 0)) ? 1 : 0);
}

} // namespace

TDateTime CalendarOf(TSimMillis instant) {
    const TSimMillis days = FloorDiv(instant, MillisPerDay);
    TSimMillis rest = instant - days * MillisPerDay;
    const std::chrono::year_month_day date{std::chrono::sys_days{std::chrono::days{days}}};
    TDateTime reading;
    reading.Year = static_cast<int>(date.year());
    reading.Month = static_cast<int>(static_cast<unsigned>(date.month()));
    reading.Day = static_cast<int>(static_cast<unsigned>(date.day()));
    // The rest is never negative here, so each unit is taken off in turn, largest first.
    reading.Hour = static_cast<int>(rest / MillisPerHour);
    rest %= MillisPerHour;
    reading.Minute = static_cast<int>(rest / MillisPerMinute);
    rest %= MillisPerMinute;
    reading.Second = static_cast<int>(rest / MillisPerSecond);
    reading.Millisecond = static_cast<int>(rest % MillisPerSecond);
    return reading;
}

TSimMillis InstantOf(const TDateTime& reading) {
    const std::chrono::year_month_day date{std::chrono::year{reading.Year}, std::chrono::month{static_cast<unsigned>(reading.Month)},
                                           std::chrono::day{static_cast<unsigned>(reading.Day)}};
    // The fields are not checked: the date must exist for the day count to mean anything.
    const TSimMillis days = std::chrono::sys_days{date}.time_since_epoch().count();
    return days * MillisPerDay + reading.Hour * MillisPerHour + reading.Minute * MillisPerMinute +
           reading.Second * MillisPerSecond + reading.Millisecond;
}

} // namespace norvgps
