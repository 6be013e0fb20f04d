// The texts the front ends read: decimal and D:M:S coordinates, instants and durations.
#include <gtest/gtest.h>

#include "scenario/Values.h"

namespace norvgps {
namespace {

// Feeds texts to the coordinate, duration and instant readers and compares the parsed parts, or
// expects TValueError for a text outside the accepted form. Reading and range checking are
// separate: a latitude of 91.5 is read without complaint. Durations and instants are compared in
// milliseconds.
TEST(Values, CoordinatesInDecimalDegreesBecomeTheStatesDegreesMinutesAndSeconds) {
    struct TCase {
        const char* Text;
        int Degree, Minute;
        double Second;
        TLatDirection Direction;
    };
    // For 48.1172 the fraction 0.1172 * 60 gives 7.032 minutes, and 0.032 * 60 gives 1.92 seconds.
    // A minus sign means South, except that -0 stays North.
    const TCase cases[] = {
        {"48.1172", 48, 7, 1.92, TLatDirection::North},
        {"-11.5", 11, 30, 0.0, TLatDirection::South},
        {"11.5S", 11, 30, 0.0, TLatDirection::South},
        {"0.0001N", 0, 0, 0.36, TLatDirection::North},
        {"-0", 0, 0, 0.0, TLatDirection::North},
        {"91.5", 91, 30, 0.0, TLatDirection::North},  // out of range: for the simulator to refuse
        {"48:07:02.25N", 48, 7, 2.25, TLatDirection::North},
    };
    for (const TCase& c : cases) {
        const TLatitudeOption latitude = ReadLatitude(c.Text);
        EXPECT_EQ(latitude.Degree, c.Degree) << c.Text;
        EXPECT_EQ(latitude.Minute, c.Minute) << c.Text;
        EXPECT_NEAR(latitude.Second, c.Second, 1e-9) << c.Text;
        EXPECT_EQ(latitude.Direction, c.Direction) << c.Text;
    }
    const TLongitudeOption east = ReadLongitude("11.5E");
    EXPECT_EQ(east.Direction, TLongDirection::East);
    EXPECT_NEAR(DegreesOf(ReadLongitude("-179.25")), -179.25, 1e-12);
    // A sign and a letter together are refused, and so is a D:M:S text that lacks its seconds or
    // its letter.
    for (const char* bad : {"", "N", "-11.5S", "+11.5", "11.5W", "1e2", "nan", "11,5", "48:07N", "48:07:02"}) {
        EXPECT_THROW(ReadLatitude(bad), TValueError) << bad;
    }
}

TEST(Values, DurationsTakeTheirUnit) {
    EXPECT_EQ(ReadDuration("90s"), 90'000);
    EXPECT_EQ(ReadDuration("15m"), 900'000);
    EXPECT_EQ(ReadDuration("2h"), 7'200'000);
    EXPECT_EQ(ReadDuration("1d"), 86'400'000);
    EXPECT_EQ(ReadDuration("0.5s"), 500);
    // 0.0001s is a tenth of a millisecond and is refused like 0s.
    for (const char* bad : {"", "90", "s", "0s", "-5m", "+5m", "1w", "5 m", "1e3s", "0.0001s"}) {
        EXPECT_THROW(ReadDuration(bad), TValueError) << bad;
    }
}

TEST(Values, InstantsOfFilesAndTheStartOfARun) {
    constexpr TSimMillis Noon = 1714564800000;  // 2024-05-01T12:00:00Z
    EXPECT_EQ(ReadIsoInstant("2024-05-01T12:00:00Z"), Noon);
    EXPECT_EQ(ReadIsoInstant("2024-05-01T12:00:00"), Noon);
    // 14:30 at two and a half hours ahead is 12:00 UTC. The fraction .1239 is cut to 123
    // milliseconds, not rounded to 124.
    EXPECT_EQ(ReadIsoInstant("2024-05-01 14:30:00.1239+02:30"), Noon + 123);
    EXPECT_EQ(ReadIsoInstant("2024-05-01T07:00:00-0500"), Noon);
    EXPECT_EQ(ReadIsoInstant("2024-05-01T13:00:00+01"), Noon);
    for (const char* bad : {"2024-05-01", "2024-02-30T00:00:00Z", "2024-05-01T12:00:00.Z", "2024-05-01T12:00:00+1:00",
                            "2024-05-01T12:00:00 UTC"}) {
        EXPECT_THROW(ReadIsoInstant(bad), TValueError) << bad;
    }
    const TStartTime utc = ReadStartTime("2030-01-02T03:04:05.678Z");
    EXPECT_TRUE(utc.Utc);
    EXPECT_EQ(InstantOf(utc.Reading), InstantOf(TDateTime{2030, 1, 2, 3, 4, 5, 678}));
    EXPECT_FALSE(ReadStartTime("2030-01-02T03:04:05").Utc);
    // A start time takes Z or no zone; an offset, which ReadIsoInstant accepts, is refused here.
    EXPECT_THROW(ReadStartTime("2030-01-02T03:04:05+01:00"), TValueError);
}

} // namespace
} // namespace norvgps
