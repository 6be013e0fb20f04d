#include <gtest/gtest.h>

#include "model/SimTime.h"

namespace norvgps {
namespace {

struct TInstantCase {
    const char* Name;
    TSimMillis Instant;
    TDateTime Reading;
};

// Instants whose calendar form is known from outside: the epoch, a leap day, a millisecond
// before midnight, the GPS epoch and an instant before 1970.
// Shown by its name in the test list and in failures.
void PrintTo(const TInstantCase& instant, std::ostream* out) { *out << instant.Name; }

const TInstantCase kInstants[] = {
    {"Epoch", 0, {1970, 1, 1, 0, 0, 0, 0}},
    {"LeapDay2024", 1709208000123, {2024, 2, 29, 12, 0, 0, 123}},
    {"LastMillisecondOf2021", 1640995199999, {2021, 12, 31, 23, 59, 59, 999}},
    {"GpsEpoch", 315964800000, {1980, 1, 6, 0, 0, 0, 0}},
    {"Before1970", -1, {1969, 12, 31, 23, 59, 59, 999}},
};

class SimTimeTest : public ::testing::TestWithParam<TInstantCase> {};

TEST_P(SimTimeTest, CalendarAndInstantAgree) {
    const TInstantCase& c = GetParam();
    const TDateTime reading = CalendarOf(c.Instant);
    EXPECT_EQ(reading.Year, c.Reading.Year);
    EXPECT_EQ(reading.Month, c.Reading.Month);
    EXPECT_EQ(reading.Day, c.Reading.Day);
    EXPECT_EQ(reading.Hour, c.Reading.Hour);
    EXPECT_EQ(reading.Minute, c.Reading.Minute);
    EXPECT_EQ(reading.Second, c.Reading.Second);
    EXPECT_EQ(reading.Millisecond, c.Reading.Millisecond);
    EXPECT_EQ(InstantOf(c.Reading), c.Instant);
}

INSTANTIATE_TEST_SUITE_P(Instants, SimTimeTest, ::testing::ValuesIn(kInstants),
                         [](const ::testing::TestParamInfo<TInstantCase>& param) { return std::string(param.param.Name); });

} // namespace
} // namespace norvgps
