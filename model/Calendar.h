// The calendar every date is written in: years 1 to 9999, from 0001-01-01T00:00:00.000 up to and
// not including 10000-01-01T00:00:00.000. No burst is dated outside it.
#pragma once

#include "model/SimTime.h"

namespace norvgps {

inline constexpr TSimMillis CalendarFirstInstant = -62'135'596'800'000;
inline constexpr TSimMillis CalendarEndInstant = 253'402'300'800'000;

inline constexpr bool InCalendar(TSimMillis instant) {
    return instant >= CalendarFirstInstant && instant < CalendarEndInstant;
}

} // namespace norvgps
