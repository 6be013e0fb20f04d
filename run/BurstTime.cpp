/*
 * Finds a burst's time by reading it line by line, stopping at the first sentence that has a time
 * of day.
 */
#include "run/BurstTime.h"

#include <algorithm>
#include <optional>

#include "scenario/NmeaLog.h"

namespace norvgps {

TSimMillis BurstTime(std::string_view burst, TSimMillis clock)
{
    for (std::size_t start = 0; start < burst.size();) {
        const std::size_t end = std::min(burst.find('\n', start), burst.size());
        std::string_view line = burst.substr(start, end - start);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        if (const std::optional<TSimMillis> day = SentenceTimeOfDay(line)) {
            const TSimMillis time = clock - clock % MillisPerDay + *day;
            // A clock of 00:00:01 and a sentence of 23:59:59 lie almost a day apart on the clock's
            // day, so one day is taken off.
            if (time - clock > MillisPerDay / 2)
                return time - MillisPerDay;
            if (clock - time > MillisPerDay / 2)
                return time + MillisPerDay;
            return time;
        }
        start = end + 1;
    }
    return clock;
}

} // namespace norvgps
