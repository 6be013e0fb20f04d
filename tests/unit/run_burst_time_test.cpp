// The time a burst carries: its first timed sentence's time of day on the day nearest the clock
// read as it went out, across midnight both ways.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "run/BurstTime.h"

namespace norvgps::testing {
namespace {

// Feeds BurstTime the text of a burst and an instant of the clock, and compares the answer with an
// expected instant. Each row of the table gives all three, and its name serves both as the test's
// suffix and as what a failure prints.
struct TBurstTimeCase {
    const char* Name;
    std::string Burst;
    TDateTime Clock;
    TDateTime Expected;
};

void PrintTo(const TBurstTimeCase& test, std::ostream* out) { *out << test.Name; }

class BurstTimeTest : public ::testing::TestWithParam<TBurstTimeCase> {};

TEST_P(BurstTimeTest, IsTheTimeOfDayItsSentencesCarry)
{
    const TBurstTimeCase& test = GetParam();
    EXPECT_EQ(BurstTime(test.Burst, InstantOf(test.Clock)), InstantOf(test.Expected));
}

// GGA gives a time of day and no date, so the day has to come from the clock.
const std::string kGga = "$GPGGA,235959.90,4807.0000,N,01131.0000,E,1,04,0.9,545.0,M,47.0,M,,*60\r\n";

// With the clock at 00:00:00.100 on the 16th, 23:59:59.900 lies 200 ms back on the 15th but almost
// a day ahead on the 16th, so the 15th is expected. The row before midnight mirrors it, 150 ms
// ahead. A burst with no timed sentence gives the clock back unchanged.
INSTANTIATE_TEST_SUITE_P(
    Bursts, BurstTimeTest,
    ::testing::Values(
        TBurstTimeCase{"SameDay", "$GPZDA,104512.250,151226,00,00*53\r\n", {2026, 12, 15, 10, 45, 13, 0},
                       {2026, 12, 15, 10, 45, 12, 250}},
        TBurstTimeCase{"ClockPastMidnight", kGga, {2026, 12, 16, 0, 0, 0, 100}, {2026, 12, 15, 23, 59, 59, 900}},
        TBurstTimeCase{"ClockBeforeMidnight", "$GPRMC,000000.10,A,4807.0000,N,01131.0000,E,0.0,0.0,161226,,,A*6C\r\n",
                       {2026, 12, 15, 23, 59, 59, 950}, {2026, 12, 16, 0, 0, 0, 100}},
        TBurstTimeCase{"FirstTimedSentenceAfterUntimedOnes",
                       "$GPGSA,A,3,13,01,16,24,,,,,,,,,0.0,0.0,0.0*30\r\n$GPZDA,120000.00,15,12,2026,00,00*62\r\n",
                       {2026, 12, 15, 12, 0, 1, 0}, {2026, 12, 15, 12, 0, 0, 0}},
        TBurstTimeCase{"NoTimeKeepsTheClock", "$GPGSA,A,3,13,01,16,24,,,,,,,,,0.0,0.0,0.0*30\r\n",
                       {2026, 12, 15, 12, 0, 1, 500}, {2026, 12, 15, 12, 0, 1, 500}}),
    [](const ::testing::TestParamInfo<TBurstTimeCase>& p) { return std::string(p.param.Name); });

} // namespace
} // namespace norvgps::testing
